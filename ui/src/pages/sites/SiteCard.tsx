// One site in the card view; a card reads only its site's processing status.
import { FileText, Play } from "lucide-react";
import { Hint } from "../../components/common/Hint";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Card, CardContent } from "../../components/ui/card";
import { useProcessingStatus } from "../../hooks/sites";
import { localDate } from "../../lib/format";
import { cn } from "../../lib/utils";
import { SiteMenu, SiteName, StepProgress, type SiteViewProps } from "./siteParts";
import { stepLabel } from "./syncSteps";

export function SiteCard({ site, tracked, actions }: SiteViewProps) {
  const hasPosts = site.post_count > 0;
  const processing = useProcessingStatus(site.id, hasPosts);
  const status = processing.data;
  const ready = status ? status.is_fully_processed && status.is_fully_embedded : false;
  const isTracked = tracked !== null;
  const payload = tracked?.payload;
  const crawled = localDate(site.last_crawl_at);

  return (
    <Card className={cn(isTracked && "border-primary")} data-testid="site-card">
      <CardContent className="space-y-3 pt-5">
        <div className="flex items-start justify-between gap-2">
          <SiteName site={site} />
          {ready && !isTracked && <Badge variant="success">Ready</Badge>}
        </div>
        {payload ? (
          <div className="space-y-1.5">
            <p className="text-sm font-medium">
              Step {payload.step_num}/{payload.total_steps}: {stepLabel(payload.step)}
            </p>
            <StepProgress payload={payload} />
            <p className="truncate text-xs text-muted-foreground">{payload.message}</p>
          </div>
        ) : (
          <div className="flex flex-wrap gap-x-3 gap-y-1 text-sm text-muted-foreground">
            <span>{site.post_count} posts</span>
            {status && (
              <span>
                {status.embedded_chunks}/{status.total_chunks} embedded
              </span>
            )}
            {crawled && <span>Last analyzed {crawled}</span>}
          </div>
        )}
        <div className="flex items-center justify-end gap-1">
          {hasPosts && (
            <Hint text="View posts">
              <Button variant="ghost" size="sm" aria-label="View posts" onClick={() => actions.viewPosts(site)}>
                <FileText className="h-4 w-4" aria-hidden="true" />
              </Button>
            </Hint>
          )}
          <Hint text="Analyze site">
            <Button
              variant="ghost"
              size="sm"
              aria-label="Analyze site"
              loading={isTracked}
              onClick={() => actions.analyze(site)}
            >
              {!isTracked && <Play className="h-4 w-4" aria-hidden="true" />}
            </Button>
          </Hint>
          <SiteMenu site={site} actions={actions} showOpportunities={ready} tracked={isTracked} size="sm" />
        </div>
      </CardContent>
    </Card>
  );
}
