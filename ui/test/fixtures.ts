// Records as the native commands answer them, with defaults a test overrides field by field.
import { act } from "@testing-library/react";
import { receive } from "../src/lib/bridge";
import type {
  ActiveJob,
  OpportunityResponse,
  PaginatedOpportunities,
  PluginStatus,
  PostSummary,
  ProcessingStatus,
  SiteProfileResponse,
  SiteResponse,
  SyncStepInfo,
} from "../src/lib/types";

export function site(id: string, fields: Partial<SiteResponse> = {}): SiteResponse {
  return {
    id,
    name: `Site ${id}`,
    base_url: `https://${id}.example`,
    username: "admin",
    last_crawl_at: null,
    created_at: "2025-01-01T00:00:00+00:00",
    post_count: 0,
    ...fields,
  };
}

export function post(id: number, fields: Partial<PostSummary> = {}): PostSummary {
  return {
    id,
    title: `Post ${id}`,
    permalink: `https://blog.example/post-${id}/`,
    post_type: "post",
    word_count: 100,
    internal_link_count: 0,
    external_link_count: 0,
    ...fields,
  };
}

export function pluginStatus(installed: boolean, fields: Partial<PluginStatus> = {}): PluginStatus {
  return {
    installed,
    plugin_version: installed ? "1.2.0" : null,
    supports_bricks: installed,
    supports_elementor: installed,
    supports_wpbakery: installed,
    supports_beaver: installed,
    bricks_detected: false,
    elementor_detected: false,
    wpbakery_detected: false,
    beaver_detected: false,
    checked_at: "2025-01-01T00:00:00+00:00",
    builder_post_count: 0,
    ...fields,
  };
}

export function processingStatus(siteId: string, fields: Partial<ProcessingStatus> = {}): ProcessingStatus {
  return {
    site_id: siteId,
    total_posts: 10,
    posts_with_markdown: 10,
    posts_with_clean: 10,
    total_chunks: 40,
    embedded_chunks: 40,
    is_fully_processed: true,
    is_fully_embedded: true,
    ...fields,
  };
}

export function profile(siteId: string, fields: Partial<SiteProfileResponse> = {}): SiteProfileResponse {
  return {
    site_id: siteId,
    detected_type: "blog",
    niche: null,
    audience: null,
    tone: null,
    themes: null,
    ai_confidence: null,
    analyzed_at: "2025-01-01T00:00:00+00:00",
    ...fields,
  };
}

export function syncJob(siteId: string, fields: Partial<ActiveJob> = {}): ActiveJob {
  return { id: `job-${siteId}`, site_id: siteId, job_type: "Syncing", started_at: "2025-01-01T10:00:00+00:00", ...fields };
}

export function opportunity(id: string, fields: Partial<OpportunityResponse> = {}): OpportunityResponse {
  return {
    id,
    source_post_id: 1,
    source_title: `Source ${id}`,
    source_url: `https://blog.example/source-${id}/`,
    source_builder_type: null,
    target_post_id: 2,
    target_title: `Target ${id}`,
    target_url: `https://blog.example/target-${id}/`,
    target_builder_type: null,
    keyword: `anchor ${id}`,
    context: null,
    score: 0.75,
    ai_reasoning: null,
    status: "pending",
    created_at: "2025-01-01T00:00:00+00:00",
    ...fields,
  };
}

// One page of a listing of `total` items.
export function page(items: OpportunityResponse[], total = items.length, pageNumber = 1): PaginatedOpportunities {
  return { items, total, page: pageNumber, per_page: 10, total_pages: Math.ceil(total / 10) };
}

export function progress(siteId: string, step: string, fields: Partial<SyncStepInfo> = {}): SyncStepInfo {
  return {
    site_id: siteId,
    phase: step,
    step,
    step_num: 1,
    total_steps: 4,
    current: 0,
    total: 0,
    message: "Fetching content from WordPress...",
    ...fields,
  };
}

// Delivers an event from the shell as its event pump would.
export function emit(name: string, payload: unknown): void {
  act(() => receive([[name, payload]]));
}

// A promise the test settles when it chooses.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export const failing = (text: string) => () => {
  throw text;
};
