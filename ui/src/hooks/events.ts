// Subscriptions to the shell's events for as long as a screen is shown.
import { useEffect, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { onOpportunitiesCreated, onSyncProgress } from "../lib/commands";
import { invalidateOpportunities } from "../lib/queryKeys";
import type { Unlisten } from "../lib/bridge";
import type { SyncStepInfo } from "../lib/types";

function useSubscription<T>(subscribe: (callback: (payload: T) => void) => Unlisten, callback: (payload: T) => void) {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => subscribe((payload) => latest.current(payload)), [subscribe]);
}

export function useSyncProgress(callback: (payload: SyncStepInfo) => void): void {
  useSubscription(onSyncProgress, callback);
}

// Any analysis that stores opportunities refreshes the opportunity counts and lists shown.
export function useRefreshOnOpportunitiesCreated(): void {
  const queryClient = useQueryClient();
  useSubscription(onOpportunitiesCreated, () => void invalidateOpportunities(queryClient));
}
