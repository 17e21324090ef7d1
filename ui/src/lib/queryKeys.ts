// Query keys of the cache and the invalidation groups the pages use after actions.
// Keys are arrays whose first element names the resource; invalidating a key invalidates
// every key that starts with it.
import type { QueryClient } from "@tanstack/react-query";

export const queryKeys = {
  aiSettings: ["ai-settings"] as const,
  appVersion: ["app-version"] as const,
  sites: ["sites"] as const,
  site: (siteId: string) => ["site", siteId] as const,
  sitePosts: (siteId: string) => ["sitePosts", siteId] as const,
  activeJobs: ["activeJobs"] as const,
  pluginStatus: (siteId: string) => ["plugin-status", siteId] as const,
  processingStatus: (siteId: string) => ["processingStatus", siteId] as const,
  opportunitiesCount: (siteId: string) => ["opportunities-count", siteId] as const,
  siteProfile: (siteId: string) => ["site-profile", siteId] as const,
  opportunities: (siteId: string, status: string, page: number, perPage: number) =>
    ["opportunities", siteId, status, page, perPage] as const,
  totalOpportunities: ["total-opportunities"] as const,
  logs: ["logs"] as const,
  whatsNew: ["whats-new"] as const,
  updateCheck: ["update-check"] as const,
};

// Keys of the actions whose running state more than one screen looks at.
export const mutationKeys = {
  applyOpportunity: ["apply-opportunity"] as const,
  applyOpportunitiesBatch: ["apply-opportunities-batch"] as const,
};

// Freshness of the frame's own reads.
export const AI_SETTINGS_FRAME_STALE_TIME_MS = 300_000;

export function invalidateOpportunities(client: QueryClient): Promise<void> {
  return Promise.all([
    client.invalidateQueries({ queryKey: ["opportunities"] }),
    client.invalidateQueries({ queryKey: ["opportunities-count"] }),
    client.invalidateQueries({ queryKey: ["total-opportunities"] }),
  ]).then(() => undefined);
}

export function invalidateSites(client: QueryClient): Promise<void> {
  return Promise.all([
    client.invalidateQueries({ queryKey: ["sites"] }),
    client.invalidateQueries({ queryKey: ["processingStatus"] }),
    client.invalidateQueries({ queryKey: ["site-profile"] }),
  ]).then(() => undefined);
}

export function invalidateAll(client: QueryClient): Promise<void> {
  return Promise.all([invalidateOpportunities(client), invalidateSites(client)]).then(() => undefined);
}
