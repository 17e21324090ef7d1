// The sites and what the pages read about each of them, and the site actions.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  addSite,
  deleteSite,
  getAllActiveJobs,
  getPluginStatus,
  getProcessingStatus,
  getOpportunities,
  getSite,
  getSitePosts,
  getSiteProfile,
  getSites,
  resetSiteData,
  syncAndAnalyzeSite,
  testWpConnection,
} from "../lib/commands";
import { invalidateAll, queryKeys } from "../lib/queryKeys";
import { toastError, toastSuccess } from "../lib/toast";
import type { ActiveJob, AddSiteRequest } from "../lib/types";
import { errorText } from "../lib/utils";

export const ACTIVE_JOBS_POLL_MS = 2000;
export const PLUGIN_STATUS_STALE_MS = 60_000;

export function useSites() {
  return useQuery({ queryKey: queryKeys.sites, queryFn: getSites });
}

export function useSite(id: string) {
  return useQuery({ queryKey: queryKeys.site(id), queryFn: () => getSite(id) });
}

export function useSitePosts(siteId: string) {
  return useQuery({ queryKey: queryKeys.sitePosts(siteId), queryFn: () => getSitePosts(siteId) });
}

// The registry answers in no particular order; a fixed order keeps an unchanged set of jobs
// an unchanged answer.
function inStartOrder(jobs: ActiveJob[]): ActiveJob[] {
  return [...jobs].sort(
    (a, b) => a.started_at.localeCompare(b.started_at) || a.site_id.localeCompare(b.site_id),
  );
}

export function useActiveJobs() {
  return useQuery({
    queryKey: queryKeys.activeJobs,
    queryFn: getAllActiveJobs,
    refetchInterval: ACTIVE_JOBS_POLL_MS,
    select: inStartOrder,
  });
}

export function pluginStatusQuery(siteId: string, enabled: boolean) {
  return {
    queryKey: queryKeys.pluginStatus(siteId),
    queryFn: () => getPluginStatus(siteId),
    staleTime: PLUGIN_STATUS_STALE_MS,
    enabled,
  };
}

export function usePluginStatus(siteId: string | undefined, enabled = true) {
  return useQuery(pluginStatusQuery(siteId ?? "", enabled && siteId !== undefined));
}

export function useProcessingStatus(siteId: string, enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.processingStatus(siteId),
    queryFn: () => getProcessingStatus(siteId),
    enabled,
  });
}

// The number of the site's opportunities of every status (one item of page 1 is fetched).
export function useOpportunitiesCount(siteId: string, enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.opportunitiesCount(siteId),
    queryFn: () => getOpportunities(siteId, undefined, 1, 1),
    select: (page) => page.total,
    enabled,
  });
}

export function useSiteProfile(siteId: string, enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.siteProfile(siteId),
    queryFn: () => getSiteProfile(siteId),
    enabled,
  });
}

// The outcome is reported wherever the user is when the sync ends, so it is announced by
// the mutation itself rather than by the page that started it.
export function useSyncAndAnalyzeSite() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: syncAndAnalyzeSite,
    onSuccess: (result) => {
      void invalidateAll(queryClient);
      toastSuccess("Analysis Complete", `Found ${result.opportunities_found} link opportunities`);
    },
    onError: (error) => toastError("Analysis Failed", errorText(error)),
  });
}

export function useResetSiteData() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: resetSiteData,
    onSuccess: () => {
      void invalidateAll(queryClient);
      toastSuccess("Data Reset", "Site data has been cleared.");
    },
    onError: (error) => toastError("Reset Failed", errorText(error)),
  });
}

export function useDeleteSite() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: deleteSite,
    onSuccess: () => {
      void invalidateAll(queryClient);
      toastSuccess("Site Deleted", "The site has been removed");
    },
    onError: (error) => toastError("Delete Failed", errorText(error)),
  });
}

export function useAddSite() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (request: AddSiteRequest) => addSite(request),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: queryKeys.sites });
      toastSuccess("Site Added", "WordPress site connected");
    },
    onError: (error) => toastError("Failed", errorText(error)),
  });
}

// A click-time check that bypasses the cache; its answer is shown inline by the caller.
export function useTestWpConnection() {
  return useMutation({
    mutationFn: ({ url, username, appPassword }: { url: string; username: string; appPassword: string }) =>
      testWpConnection(url, username, appPassword),
  });
}
