// The dashboard's figures over the connected sites.
import type { SiteResponse } from "../../lib/types";

export const RECENT_WINDOW_MS = 24 * 60 * 60 * 1000;

export interface SiteFigures {
  connected: number;
  totalContent: number;
  needCrawl: number;
  recentlyActive: number;
}

export function siteFigures(sites: SiteResponse[], now: number): SiteFigures {
  const since = now - RECENT_WINDOW_MS;
  return {
    connected: sites.length,
    totalContent: sites.reduce((sum, site) => sum + site.post_count, 0),
    needCrawl: sites.filter((site) => !site.last_crawl_at).length,
    recentlyActive: sites.filter((site) => site.last_crawl_at && Date.parse(site.last_crawl_at) > since).length,
  };
}
