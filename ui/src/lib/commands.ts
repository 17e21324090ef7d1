// One wrapper per native command the interface invokes. Each passes its exact argument
// object to the bridge and returns the bridge's promise unchanged: it resolves with the
// command's result and rejects with the command's error string.
import { invoke, listen, type Unlisten } from "./bridge";
import type {
  ActiveJob,
  AddSiteRequest,
  AISettings,
  ApplyPreview,
  ApplyResult,
  BatchApplyResult,
  ConnectionTestResult,
  DiagnosticsResult,
  KeyTestResult,
  LogsResponse,
  ModelsResponse,
  OpportunityCreatedPayload,
  PaginatedOpportunities,
  PluginStatus,
  PostSummary,
  ProcessingStatus,
  SendLogsResult,
  SiteProfileResponse,
  SiteResponse,
  SyncResult,
  SyncStepInfo,
  UpdateInfo,
  WhatsNewInfo,
} from "./types";

// Sites (connection, management, profile, plugin).
export const testWpConnection = (url: string, username: string, appPassword: string) =>
  invoke<ConnectionTestResult>("test_wp_connection", { url, username, appPassword });
export const addSite = (request: AddSiteRequest) => invoke<SiteResponse>("add_site", { request });
export const getSites = () => invoke<SiteResponse[]>("get_sites");
export const getSite = (id: string) => invoke<SiteResponse | null>("get_site", { id });
export const deleteSite = (id: string) => invoke<null>("delete_site", { id });
export const resetSiteData = (siteId: string) => invoke<null>("reset_site_data", { siteId });
export const getAllActiveJobs = () => invoke<ActiveJob[]>("get_all_active_jobs");
export const getSiteProfile = (siteId: string) => invoke<SiteProfileResponse | null>("get_site_profile", { siteId });
export const getPluginStatus = (siteId: string) => invoke<PluginStatus>("get_plugin_status", { siteId });
export const getSitePosts = (siteId: string) => invoke<PostSummary[]>("get_site_posts", { siteId });
export const getProcessingStatus = (siteId: string) =>
  invoke<ProcessingStatus>("get_processing_status", { siteId });
export const syncAndAnalyzeSite = (siteId: string) => invoke<SyncResult>("sync_and_analyze_site", { siteId });

// Opportunities. A status of undefined ("all") is left out of the argument object.
export const getOpportunities = (siteId: string, status: string | undefined, page: number, perPage: number) =>
  invoke<PaginatedOpportunities>("get_opportunities", {
    siteId,
    ...(status === undefined ? {} : { status }),
    page,
    perPage,
  });
export const updateOpportunityStatus = (id: string, status: string) =>
  invoke<null>("update_opportunity_status", { id, status });
export const getTotalOpportunitiesCount = (status: string) =>
  invoke<number>("get_total_opportunities_count", { status });
export const applyOpportunity = (opportunityId: string) => invoke<ApplyResult>("apply_opportunity", { opportunityId });
export const applyOpportunitiesBatch = (opportunityIds: string[]) =>
  invoke<BatchApplyResult>("apply_opportunities_batch", { opportunityIds });
export const previewOpportunityApply = (opportunityId: string) =>
  invoke<ApplyPreview>("preview_opportunity_apply", { opportunityId });

// AI provider settings. Models left undefined are left out.
export const getAiSettings = () => invoke<AISettings>("get_ai_settings");
export const saveAiSettings = (provider: string, embeddingModel?: string, chatModel?: string) =>
  invoke<string | null>("save_ai_settings", {
    provider,
    ...(embeddingModel === undefined ? {} : { embeddingModel }),
    ...(chatModel === undefined ? {} : { chatModel }),
  });
export const saveApiKey = (provider: string, apiKey: string) => invoke<null>("save_api_key", { provider, apiKey });
export const testApiKey = (provider: string, apiKey: string) =>
  invoke<KeyTestResult>("test_api_key", { provider, apiKey });
export const fetchModels = (provider: string) => invoke<ModelsResponse>("fetch_models", { provider });

// Logs and diagnostics.
export const getLogs = (count: number) => invoke<LogsResponse>("get_logs", { count });
export const clearLogs = () => invoke<null>("clear_logs");
export const sendDiagnosticLogs = () => invoke<SendLogsResult>("send_diagnostic_logs");
export const runDiagnostics = () => invoke<DiagnosticsResult>("run_diagnostics");

// Version, updates and the what's-new notice.
export const getAppVersion = () => invoke<string>("get_app_version");
export const checkForUpdates = () => invoke<UpdateInfo>("check_for_updates");
export const installUpdate = () => invoke<null>("install_update");
export const checkWhatsNew = () => invoke<WhatsNewInfo>("check_whats_new");
export const dismissWhatsNew = () => invoke<null>("dismiss_whats_new");

// Events the interface listens to.
export const onSyncProgress = (callback: (payload: SyncStepInfo) => void): Unlisten =>
  listen<SyncStepInfo>("sync_progress", callback);
export const onOpportunitiesCreated = (callback: (payload: OpportunityCreatedPayload) => void): Unlisten =>
  listen<OpportunityCreatedPayload>("opportunities_created", callback);
