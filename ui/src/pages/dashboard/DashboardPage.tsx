// The start page: figures over the connected sites and the pending opportunities, shortcuts,
// the most recent sites, and the first steps while no site is connected.
import { Activity, ArrowRight, FileText, Globe, Link2, Puzzle, Settings, type LucideIcon } from "lucide-react";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/ui/card";
import { PageHeader } from "../../components/ui/page-header";
import { SkeletonRows } from "../../components/ui/skeleton";
import { StatCard } from "../../components/common/StatCard";
import { useRefreshOnOpportunitiesCreated } from "../../hooks/events";
import { usePendingOpportunitiesCount } from "../../hooks/opportunities";
import { useSites } from "../../hooks/sites";
import { localDate } from "../../lib/format";
import { useNavigation } from "../../lib/navigation";
import type { SiteResponse } from "../../lib/types";
import { siteFigures } from "./siteFigures";

const RECENT_SITES_SHOWN = 5;

const QUICK_ACTIONS: Array<{ icon: LucideIcon; title: string; description: string; page: string }> = [
  { icon: Globe, title: "Add a WordPress Site", description: "Connect a new site to analyze", page: "sites" },
  { icon: Settings, title: "Configure AI Provider", description: "Required for content analysis", page: "settings" },
  { icon: Link2, title: "View Link Opportunities", description: "See suggested internal links", page: "opportunities" },
  {
    icon: Puzzle,
    title: "Install Tavrin Helper Plugin",
    description: "Free plugin for page builders and native integrations",
    page: "sites",
  },
];

const FIRST_STEPS: Array<{ title: string; description: string }> = [
  {
    title: "Add your WordPress site",
    description: "Connect using an application password (Users → Profile → Application Passwords)",
  },
  {
    title: "Configure your AI provider",
    description: "Required for generating embeddings and analyzing content similarity",
  },
  { title: "Crawl your site", description: "Fetch all posts and pages to index your content" },
  { title: "Run analysis", description: "Find internal linking opportunities based on semantic similarity" },
];

export function DashboardPage() {
  const { navigate } = useNavigation();
  const sites = useSites();
  const pending = usePendingOpportunitiesCount();
  useRefreshOnOpportunitiesCreated();

  const list = sites.data ?? [];
  const figures = siteFigures(list, Date.now());
  const pendingCount = pending.data ?? 0;

  return (
    <div className="space-y-6">
      <PageHeader title="Dashboard" description="Overview of your WordPress internal linking" />

      <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
        <StatCard
          icon={Globe}
          value={figures.connected}
          caption="Connected Sites"
          trend={figures.needCrawl > 0 ? `${figures.needCrawl} need crawling` : undefined}
          tone="warning"
        />
        <StatCard icon={FileText} value={figures.totalContent} caption="Total Content" trend="Posts & pages indexed" />
        <StatCard
          icon={Link2}
          value={pendingCount}
          caption="Link Opportunities"
          trend={pendingCount > 0 ? "Pending review" : "Analyze sites to find"}
          tone={pendingCount > 0 ? "success" : "neutral"}
        />
        <StatCard
          icon={Activity}
          value={figures.recentlyActive}
          caption="Recently Active"
          trend="Crawled in last 24h"
          tone={figures.recentlyActive > 0 ? "success" : "neutral"}
        />
      </div>

      <div className="grid gap-6 lg:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Quick Actions</CardTitle>
            <CardDescription>Common tasks to get started</CardDescription>
          </CardHeader>
          <CardContent className="space-y-2">
            {QUICK_ACTIONS.map((action) => (
              <button
                key={action.title}
                type="button"
                onClick={() => navigate(action.page)}
                className="flex w-full items-center gap-3 rounded-md border p-3 text-left transition-colors hover:bg-accent"
              >
                <action.icon className="h-5 w-5 shrink-0 text-primary" aria-hidden="true" />
                <span className="min-w-0 flex-1">
                  <span className="block text-sm font-medium">{action.title}</span>
                  <span className="block text-xs text-muted-foreground">{action.description}</span>
                </span>
                <ArrowRight className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
              </button>
            ))}
          </CardContent>
        </Card>

        <Card>
          <CardHeader className="flex-row items-start justify-between">
            <div className="flex flex-col gap-1.5">
              <CardTitle>Recent Sites</CardTitle>
              <CardDescription>Connected WordPress sites</CardDescription>
            </div>
            {list.length > 0 && (
              <Button variant="ghost" size="sm" onClick={() => navigate("sites")}>
                View all
              </Button>
            )}
          </CardHeader>
          <CardContent>
            <RecentSites loading={sites.isPending} sites={list} onOpen={() => navigate("sites")} />
          </CardContent>
        </Card>
      </div>

      {list.length === 0 && (
        <Card className="border-2 border-dashed shadow-none">
          <CardHeader>
            <CardTitle>Getting Started</CardTitle>
            <CardDescription>Steps to find internal linking opportunities</CardDescription>
          </CardHeader>
          <CardContent>
            <ol className="space-y-4">
              {FIRST_STEPS.map((step, index) => (
                <li key={step.title} className="flex items-start gap-3">
                  <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-muted text-sm font-medium text-muted-foreground">
                    {index + 1}
                  </span>
                  <span>
                    <span className="block text-sm font-medium">{step.title}</span>
                    <span className="block text-sm text-muted-foreground">{step.description}</span>
                  </span>
                </li>
              ))}
            </ol>
          </CardContent>
        </Card>
      )}
    </div>
  );
}

function RecentSites({ loading, sites, onOpen }: { loading: boolean; sites: SiteResponse[]; onOpen: () => void }) {
  const { navigate } = useNavigation();
  if (loading) {
    return (
      <div className="space-y-3" data-testid="recent-sites-loading">
        <SkeletonRows count={3} />
      </div>
    );
  }
  if (sites.length === 0) {
    return (
      <div className="flex flex-col items-center gap-3 py-6 text-center">
        <Globe className="h-8 w-8 text-muted-foreground" aria-hidden="true" />
        <p className="text-sm text-muted-foreground">No sites connected yet</p>
        <Button size="sm" onClick={() => navigate("sites")}>
          Add site
        </Button>
      </div>
    );
  }
  return (
    <ul className="space-y-2">
      {sites.slice(0, RECENT_SITES_SHOWN).map((site) => {
        const crawled = localDate(site.last_crawl_at);
        return (
          <li key={site.id}>
            <button
              type="button"
              onClick={onOpen}
              className="flex w-full items-center gap-3 rounded-md border p-3 text-left transition-colors hover:bg-accent"
            >
              <Globe className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm font-medium">{site.name}</span>
                <span className="block text-xs text-muted-foreground">{site.post_count} posts</span>
              </span>
              {crawled ? <Badge variant="success">{crawled}</Badge> : <Badge variant="warning">Not crawled</Badge>}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
