// One site in the table view. A site with posts reads its processing status, opportunity
// count, profile and plugin status.
import { ExternalAnchor } from "../../components/common/ExternalAnchor";
import { HoverCard } from "../../components/common/HoverCard";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Progress } from "../../components/ui/progress";
import { TableCell, TableRow } from "../../components/ui/table";
import {
  useOpportunitiesCount,
  usePluginStatus,
  useProcessingStatus,
  useSiteProfile,
} from "../../hooks/sites";
import { percent } from "../../lib/format";
import { pluginSearchUrl } from "../../lib/links";
import type { PluginStatus, SiteProfileResponse, SiteResponse } from "../../lib/types";
import { SiteMenu, SiteName, StepProgress, type SiteViewProps } from "./siteParts";
import { stepLabel } from "./syncSteps";

export function SiteTableRow({ site, tracked, actions }: SiteViewProps) {
  const hasPosts = site.post_count > 0;
  const processing = useProcessingStatus(site.id, hasPosts);
  const opportunities = useOpportunitiesCount(site.id, hasPosts);
  const profile = useSiteProfile(site.id, hasPosts);
  const plugin = usePluginStatus(site.id, hasPosts);

  const status = processing.data;
  const ready = status ? status.is_fully_processed && status.is_fully_embedded : false;
  const total = opportunities.data ?? 0;
  const isTracked = tracked !== null;

  return (
    <TableRow>
      <TableCell className="max-w-72">
        <ProfileHover profile={profile.data ?? null}>
          <div className="flex min-w-0 items-center gap-2">
            <SiteName site={site} />
            <PluginMark site={site} plugin={plugin.data} />
          </div>
          <p className="truncate text-xs text-muted-foreground">{profile.data?.niche || site.base_url}</p>
        </ProfileHover>
      </TableCell>
      <TableCell>{site.post_count}</TableCell>
      <TableCell>{status ? status.total_chunks : "-"}</TableCell>
      <TableCell>
        {total > 0 ? (
          <button
            type="button"
            onClick={() => actions.viewOpportunities(site)}
            className="font-medium text-primary hover:underline"
          >
            {total}
          </button>
        ) : (
          "-"
        )}
      </TableCell>
      <TableCell className="w-44">
        {tracked?.payload ? (
          <div className="space-y-1">
            <p className="text-xs font-medium">{stepLabel(tracked.payload.step)}</p>
            <StepProgress payload={tracked.payload} />
          </div>
        ) : isTracked ? (
          <div className="space-y-1">
            <p className="text-xs font-medium">Starting...</p>
            <Progress value={0} className="h-1.5 animate-pulse" />
          </div>
        ) : ready ? (
          <Badge variant="success">Ready</Badge>
        ) : hasPosts && status && !status.is_fully_embedded ? (
          <Badge variant="warning">Processing</Badge>
        ) : !hasPosts ? (
          <Badge variant="secondary">New</Badge>
        ) : null}
      </TableCell>
      <TableCell>
        <div className="flex items-center justify-end gap-2">
          {hasPosts && (
            <Button variant="outline" size="sm" onClick={() => actions.viewPosts(site)}>
              Posts
            </Button>
          )}
          <Button size="sm" loading={isTracked} onClick={() => actions.analyze(site)}>
            Analyze
          </Button>
          <SiteMenu site={site} actions={actions} showOpportunities={total > 0} tracked={isTracked} size="sm" />
        </div>
      </TableCell>
    </TableRow>
  );
}

function PluginMark({ site, plugin }: { site: SiteResponse; plugin: PluginStatus | undefined }) {
  if (!plugin) return null;
  if (plugin.installed) {
    return (
      <span
        title={`Tavrin Helper v${plugin.plugin_version ?? ""} installed`}
        className="shrink-0 rounded bg-success/10 px-1.5 py-0.5 text-[10px] font-medium text-success"
      >
        Helper
      </span>
    );
  }
  return (
    <ExternalAnchor
      href={pluginSearchUrl(site.base_url)}
      title="Some posts have no content - install Tavrin Helper plugin for page builder support"
      className="shrink-0 rounded bg-warning/15 px-1.5 py-0.5 text-[10px] font-medium text-warning-foreground"
    >
      Install Helper
    </ExternalAnchor>
  );
}

// The site's profile in a card under the name block, open while the pointer is over the
// block or the card.
function ProfileHover({ profile, children }: { profile: SiteProfileResponse | null; children: React.ReactNode }) {
  return (
    <HoverCard
      testId="site-name-block"
      content={
        profile && (
          <div className="space-y-1.5">
            <ProfileLine label="Type" value={profile.detected_type} />
            {profile.niche && <ProfileLine label="Niche" value={profile.niche} />}
            {profile.audience && <ProfileLine label="Audience" value={profile.audience} />}
            {profile.tone && <ProfileLine label="Tone" value={profile.tone} />}
            {profile.ai_confidence ? <ProfileLine label="AI Confidence" value={percent(profile.ai_confidence)} /> : null}
          </div>
        )
      }
    >
      {children}
    </HoverCard>
  );
}

function ProfileLine({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex gap-2">
      <span className="w-24 shrink-0 text-muted-foreground">{label}</span>
      <span className="font-medium">{value}</span>
    </div>
  );
}
