// The records the native commands answer with and the events carry (snake_case keys as
// the shell sends them).

export type JobType = "Crawling" | "Processing" | "Embedding" | "Analyzing" | "Syncing";

export interface ActiveJob {
  id: string;
  site_id: string;
  job_type: JobType;
  started_at: string;
}

export interface SiteResponse {
  id: string;
  name: string;
  base_url: string;
  username: string;
  last_crawl_at: string | null;
  created_at: string;
  post_count: number;
}

export interface AddSiteRequest {
  name: string;
  url: string;
  username: string;
  app_password: string;
}

export interface ConnectionTestResult {
  success: boolean;
  user_name: string | null;
  error: string | null;
}

export interface PluginStatus {
  installed: boolean;
  plugin_version: string | null;
  supports_bricks: boolean;
  supports_elementor: boolean;
  supports_wpbakery: boolean;
  supports_beaver: boolean;
  bricks_detected: boolean;
  elementor_detected: boolean;
  wpbakery_detected: boolean;
  beaver_detected: boolean;
  checked_at: string | null;
  builder_post_count: number;
}

export interface PostSummary {
  id: number;
  title: string;
  permalink: string;
  post_type: string;
  word_count: number;
  internal_link_count: number;
  external_link_count: number;
}

export interface ProcessingStatus {
  site_id: string;
  total_posts: number;
  posts_with_markdown: number;
  posts_with_clean: number;
  total_chunks: number;
  embedded_chunks: number;
  is_fully_processed: boolean;
  is_fully_embedded: boolean;
}

export interface OpportunityResponse {
  id: string;
  source_post_id: number;
  source_title: string;
  source_url: string;
  source_builder_type: string | null;
  target_post_id: number;
  target_title: string;
  target_url: string;
  target_builder_type: string | null;
  keyword: string;
  context: string | null;
  score: number | null;
  ai_reasoning: string | null;
  status: string;
  created_at: string;
  // Not sent by the listing today; shown for an applied item when present.
  applied_at?: string | null;
}

export interface PaginatedOpportunities {
  items: OpportunityResponse[];
  total: number;
  page: number;
  per_page: number;
  total_pages: number;
}

export interface ApplyResult {
  opportunity_id: string;
  success: boolean;
  message: string;
  applied_at: string | null;
}

export interface BatchApplyResult {
  total: number;
  succeeded: number;
  failed: number;
  results: ApplyResult[];
}

export interface ApplyPreview {
  opportunity_id: string;
  source_post_id: number;
  source_post_title: string;
  target_url: string;
  keyword: string;
  original_excerpt: string;
  modified_excerpt: string;
  can_apply: boolean;
  error: string | null;
}

export interface SiteProfileResponse {
  site_id: string;
  detected_type: string;
  niche: string | null;
  audience: string | null;
  tone: string | null;
  themes: string | null;
  ai_confidence: number | null;
  analyzed_at: string;
}

export interface SiteProfileInfo {
  detected_type: string;
  niche: string | null;
  audience: string | null;
  tone: string | null;
  themes: string | null;
}

export interface SyncResult {
  site_id: string;
  posts_crawled: number;
  posts_processed: number;
  chunks_embedded: number;
  opportunities_found: number;
  site_profile: SiteProfileInfo | null;
}

export interface AISettings {
  provider: string;
  embedding_model: string | null;
  chat_model: string | null;
  has_api_key: boolean;
}

export interface KeyTestResult {
  success: boolean;
  error: string | null;
}

export interface ModelsResponse {
  embedding_models: string[];
  chat_models: string[];
}

export interface LogEntry {
  timestamp: string;
  level: string;
  target: string;
  message: string;
}

export interface LogsResponse {
  entries: LogEntry[];
  total_count: number;
}

export interface SendLogsResult {
  success: boolean;
  id: string | null;
  error: string | null;
}

export interface DiagnosticCheck {
  name: string;
  status: "pass" | "fail" | "skip";
  message: string;
  duration_ms: number;
}

export interface DiagnosticsResult {
  checks: DiagnosticCheck[];
  passed: number;
  failed: number;
  skipped: number;
}

export interface UpdateInfo {
  available: boolean;
  current_version: string;
  latest_version: string | null;
  release_notes: string | null;
  download_url: string | null;
}

export interface WhatsNewInfo {
  show_dialog: boolean;
  version: string;
  release_notes: string | null;
}

// Events.
export interface SyncStepInfo {
  site_id: string;
  phase: string;
  step: string;
  step_num: number;
  total_steps: number;
  current: number;
  total: number;
  message: string;
}

export interface OpportunityCreatedPayload {
  site_id: string;
  count: number;
}
