// Asks for the companion plugin on the sites that have posts but lack it, with a link to
// each site's own plugin search.
import { useQueries } from "@tanstack/react-query";
import { ExternalAnchor } from "../../components/common/ExternalAnchor";
import { Card, CardContent } from "../../components/ui/card";
import { pluginStatusQuery } from "../../hooks/sites";
import { pluginSearchUrl } from "../../lib/links";
import type { SiteResponse } from "../../lib/types";

const BUILDERS = "likely using a page builder (Bricks, Elementor, WPBakery, or Beaver Builder).";

export function PluginBanner({ sites }: { sites: SiteResponse[] }) {
  const withPosts = sites.filter((site) => site.post_count > 0);
  const statuses = useQueries({ queries: withPosts.map((site) => pluginStatusQuery(site.id, true)) });
  const needing = withPosts.filter((_, index) => statuses[index]?.data?.installed === false);
  if (needing.length === 0) return null;

  const one = needing.length === 1;
  return (
    <Card className="mb-6 border-warning/50">
      <CardContent className="flex flex-wrap items-center gap-4 pt-5">
        <div className="min-w-0 flex-1 text-sm">
          <p className="font-semibold">Install the free Tavrin Helper plugin</p>
          <p className="mt-1 text-muted-foreground">
            {one
              ? `${needing[0].name} has posts with no content - ${BUILDERS}`
              : `${needing.length} sites have posts with no content - ${BUILDERS}`}{" "}
            The plugin unlocks native content access and link insertion.
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          {needing.map((site) => (
            <ExternalAnchor
              key={site.id}
              href={pluginSearchUrl(site.base_url)}
              className="inline-flex h-8 items-center rounded-md border border-input bg-background px-3 text-xs font-medium hover:bg-accent"
            >
              {one ? "Install Plugin" : site.name}
            </ExternalAnchor>
          ))}
        </div>
      </CardContent>
    </Card>
  );
}
