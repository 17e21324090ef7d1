// Follows one running sync on the Sites page: the site whose "Analyze" was clicked, or the
// first sync the 2-second job poll finds running, with the last progress report of that
// site. Leaving the page drops the tracking; the sync itself runs on.
import { useEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useSyncProgress } from "../../hooks/events";
import { useActiveJobs, useSyncAndAnalyzeSite } from "../../hooks/sites";
import { invalidateSites } from "../../lib/queryKeys";
import type { ActiveJob, SyncStepInfo } from "../../lib/types";

export interface TrackedSync {
  siteId: string;
  payload: SyncStepInfo | null;
}

function isSync(job: ActiveJob): boolean {
  return job.job_type === "Syncing";
}

// The sync to follow according to a poll answer: the first one of a site other than `other`.
function syncToFollow(jobs: ActiveJob[] | undefined, other: string | undefined): TrackedSync | null {
  const job = jobs?.find((candidate) => isSync(candidate) && candidate.site_id !== other);
  return job ? { siteId: job.site_id, payload: null } : null;
}

export function useSyncTracking({ onComplete }: { onComplete: (siteId: string) => void }) {
  const queryClient = useQueryClient();
  const jobs = useActiveJobs();
  const sync = useSyncAndAnalyzeSite();
  const [tracked, setTracked] = useState<TrackedSync | null>(null);
  const lastAnswer = useRef<ActiveJob[] | undefined>(undefined);

  // When the followed sync ends, the last poll answer is read again, without that site
  // (the answer still lists its job), so another running sync is followed at once.
  const stopFollowing = (siteId: string) =>
    setTracked((current) => (current?.siteId === siteId ? syncToFollow(lastAnswer.current, siteId) : current));

  // Runs only when the answer changed: an equal answer keeps its identity.
  useEffect(() => {
    const answer = jobs.data;
    if (!answer) return;
    lastAnswer.current = answer;
    setTracked((current) => {
      const other = syncToFollow(answer, current?.siteId);
      if (other) return other;
      if (current && !answer.some(isSync)) return null;
      return current;
    });
  }, [jobs.data]);

  useSyncProgress((event) => {
    if (event.phase === "complete") {
      stopFollowing(event.site_id);
      void invalidateSites(queryClient);
      onComplete(event.site_id);
      return;
    }
    // A report of another site's sync never shows in the followed site's row.
    setTracked((current) => (current?.siteId === event.site_id ? { siteId: current.siteId, payload: event } : current));
  });

  const analyze = (siteId: string) => {
    setTracked({ siteId, payload: null });
    sync.mutateAsync(siteId).catch(() => stopFollowing(siteId));
  };

  return { tracked, analyze };
}
