// Pieces the table rows and the cards of the Sites page share.
import { ExternalLink } from "lucide-react";
import { ExternalAnchor } from "../../components/common/ExternalAnchor";
import { DropdownMenu, DropdownMenuItem, DropdownMenuSeparator } from "../../components/ui/dropdown-menu";
import { Progress } from "../../components/ui/progress";
import type { SiteResponse, SyncStepInfo } from "../../lib/types";
import type { TrackedSync } from "./useSyncTracking";

// What a row or card can ask the page to do with its site.
export interface SiteActions {
  analyze: (site: SiteResponse) => void;
  viewPosts: (site: SiteResponse) => void;
  viewOpportunities: (site: SiteResponse) => void;
  confirmReset: (site: SiteResponse) => void;
  confirmDelete: (site: SiteResponse) => void;
}

// What a table row or a card of one site gets from the page.
export interface SiteViewProps {
  site: SiteResponse;
  // The followed sync when it is this site's, else null.
  tracked: TrackedSync | null;
  actions: SiteActions;
}

export function SiteName({ site }: { site: SiteResponse }) {
  return (
    <span className="inline-flex min-w-0 items-center gap-1.5">
      <span className="truncate font-medium">{site.name}</span>
      <ExternalAnchor href={site.base_url} label={`Open ${site.name}`} className="text-muted-foreground">
        <ExternalLink className="h-3.5 w-3.5" aria-hidden="true" />
      </ExternalAnchor>
    </span>
  );
}

// The progress bar of a step: current out of total, or out of 1 while the total is 0.
export function StepProgress({ payload }: { payload: SyncStepInfo }) {
  return <Progress value={payload.current} max={payload.total || 1} className="h-1.5" />;
}

export function SiteMenu({
  site,
  actions,
  showOpportunities,
  tracked,
  size,
}: {
  site: SiteResponse;
  actions: SiteActions;
  showOpportunities: boolean;
  tracked: boolean;
  size?: "default" | "sm";
}) {
  return (
    <DropdownMenu size={size} label={`Actions for ${site.name}`}>
      {showOpportunities && (
        <DropdownMenuItem onSelect={() => actions.viewOpportunities(site)}>View Opportunities</DropdownMenuItem>
      )}
      <DropdownMenuItem disabled={tracked || site.post_count <= 0} onSelect={() => actions.confirmReset(site)}>
        Reset Data
      </DropdownMenuItem>
      <DropdownMenuSeparator />
      <DropdownMenuItem destructive disabled={tracked} onSelect={() => actions.confirmDelete(site)}>
        Delete Site
      </DropdownMenuItem>
    </DropdownMenu>
  );
}
