// A site's opportunities one page at a time, the pending count, and the review actions.
import { useMutation, useMutationState, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  applyOpportunitiesBatch,
  applyOpportunity,
  getOpportunities,
  getTotalOpportunitiesCount,
  previewOpportunityApply,
  updateOpportunityStatus,
} from "../lib/commands";
import { invalidateOpportunities, mutationKeys, queryKeys } from "../lib/queryKeys";
import { toastError, toastSuccess } from "../lib/toast";
import { errorText } from "../lib/utils";

export const OPPORTUNITIES_PAGE_SIZE = 10;

export type OpportunityStatusFilter = "pending" | "approved" | "rejected" | "applied";

// One page of the chosen site's opportunities; the native side does the paging.
export function useOpportunities(siteId: string | undefined, status: OpportunityStatusFilter | undefined, page: number) {
  return useQuery({
    queryKey: queryKeys.opportunities(siteId ?? "", status ?? "all", page, OPPORTUNITIES_PAGE_SIZE),
    queryFn: () => getOpportunities(siteId!, status, page, OPPORTUNITIES_PAGE_SIZE),
    enabled: siteId !== undefined,
  });
}

export function usePendingOpportunitiesCount() {
  return useQuery({ queryKey: queryKeys.totalOpportunities, queryFn: () => getTotalOpportunitiesCount("pending") });
}

export function useUpdateOpportunityStatus() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ id, status }: { id: string; status: "approved" | "rejected" }) => updateOpportunityStatus(id, status),
    onSuccess: () => void invalidateOpportunities(queryClient),
    onError: (error) => toastError("Update Failed", errorText(error)),
  });
}

// The toasts belong to the action, so they appear even when the page was left meanwhile.
export function useApplyOpportunity() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: mutationKeys.applyOpportunity,
    mutationFn: (opportunityId: string) => applyOpportunity(opportunityId),
    onSuccess: (result) => {
      void invalidateOpportunities(queryClient);
      if (result.success) toastSuccess("Link Applied", "The internal link has been added to the post");
      else toastError("Apply Failed", result.message || "Unknown error");
    },
    onError: (error) => toastError("Apply Failed", errorText(error)),
  });
}

export function useApplyOpportunitiesBatch() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: mutationKeys.applyOpportunitiesBatch,
    mutationFn: (opportunityIds: string[]) => applyOpportunitiesBatch(opportunityIds),
    onSuccess: (result) => {
      void invalidateOpportunities(queryClient);
      toastSuccess("Batch Apply Complete", `${result.succeeded} applied, ${result.failed} failed`);
    },
    onError: (error) => toastError("Batch Apply Failed", errorText(error)),
  });
}

// The ids of every opportunity an apply is running for, alone or in a batch. A second apply
// of one of them would write a second link into the post.
export function useApplyingOpportunityIds(): ReadonlySet<string> {
  const single = useMutationState({
    filters: { mutationKey: mutationKeys.applyOpportunity, status: "pending" },
    select: (mutation) => mutation.state.variables as string,
  });
  const batches = useMutationState({
    filters: { mutationKey: mutationKeys.applyOpportunitiesBatch, status: "pending" },
    select: (mutation) => mutation.state.variables as string[],
  });
  return new Set([...single, ...batches.flat()]);
}

// A click-time read that bypasses the cache: the preview sheet shows its answer.
export function usePreviewOpportunityApply() {
  return useMutation({
    mutationFn: (opportunityId: string) => previewOpportunityApply(opportunityId),
    onError: (error) => toastError("Preview Failed", errorText(error)),
  });
}
