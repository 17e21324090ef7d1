// The crawled posts and pages of one site, with their word and link counts, a title search
// and a type filter.
import { ArrowLeft, ExternalLink, FileText, Link2, Search, Type, Unlink } from "lucide-react";
import { useState } from "react";
import { ExternalAnchor } from "../../components/common/ExternalAnchor";
import { StatCard } from "../../components/common/StatCard";
import { Badge, type BadgeVariant } from "../../components/ui/badge";
import { Card, CardContent } from "../../components/ui/card";
import { EmptyState } from "../../components/ui/empty-state";
import { PageHeader } from "../../components/ui/page-header";
import { Select } from "../../components/ui/select";
import { SkeletonRows } from "../../components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "../../components/ui/table";
import { useSite, useSitePosts } from "../../hooks/sites";
import { capitalize } from "../../lib/format";
import { useNavigation } from "../../lib/navigation";
import { cn } from "../../lib/utils";
import { filterPosts, postFigures } from "./postFilter";

const TYPE_BADGES: Record<string, BadgeVariant> = { post: "default", page: "secondary", product: "info" };

export function SitePostsPage({ siteId }: { siteId: string }) {
  const { navigate } = useNavigation();
  const site = useSite(siteId);
  const posts = useSitePosts(siteId);
  const [search, setSearch] = useState("");
  const [type, setType] = useState("all");

  const all = posts.data ?? [];
  const figures = postFigures(all);
  const shown = filterPosts(all, search, type);
  const filtering = search !== "" || type !== "all";

  return (
    <div className="space-y-6">
      <PageHeader
        title={
          <>
            <button
              type="button"
              aria-label="Back to sites"
              onClick={() => navigate("sites")}
              className="rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
            >
              <ArrowLeft className="h-5 w-5" aria-hidden="true" />
            </button>
            {(site.data?.name ?? "Site") + " Posts"}
          </>
        }
        description={site.data ? `${all.length} posts and pages from ${site.data.base_url}` : "Loading..."}
      />

      <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
        <StatCard icon={FileText} value={figures.count} caption="Total Content" />
        <StatCard icon={Type} value={figures.words.toLocaleString()} caption="Total Words" />
        <StatCard icon={Link2} value={figures.internalLinks} caption="Internal Links" />
        <StatCard icon={Unlink} value={figures.externalLinks} caption="External Links" />
      </div>

      <Card>
        <CardContent className="space-y-4 pt-5">
          <div className="flex flex-wrap items-center gap-3">
            <div className="relative min-w-56 flex-1">
              <Search
                className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground"
                aria-hidden="true"
              />
              <input
                type="search"
                aria-label="Search posts"
                placeholder="Search posts..."
                value={search}
                onChange={(event) => setSearch(event.target.value)}
                className="h-9 w-full rounded-md border border-input bg-background pl-9 pr-3 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              />
            </div>
            <div className="w-40">
              <Select aria-label="Type" value={type} onChange={(event) => setType(event.target.value)}>
                <option value="all">All Types</option>
                {figures.types.map((postType) => (
                  <option key={postType} value={postType}>
                    {capitalize(postType)}
                  </option>
                ))}
              </Select>
            </div>
            <p className="ml-auto text-sm text-muted-foreground">
              {shown.length} of {all.length} posts
            </p>
          </div>

          {posts.isPending ? (
            <div className="space-y-2" data-testid="posts-loading">
              <SkeletonRows count={5} className="h-10" />
            </div>
          ) : shown.length === 0 ? (
            <EmptyState
              icon={FileText}
              title={filtering ? "No matching posts" : "No posts crawled"}
              description={filtering ? "Try adjusting your search or filters" : "Crawl the site first to fetch content"}
            />
          ) : (
            <Table>
              <TableHeader>
                <TableRow>
                  <TableHead className="w-1/2">Title</TableHead>
                  <TableHead>Type</TableHead>
                  <TableHead>Words</TableHead>
                  <TableHead>Internal</TableHead>
                  <TableHead>External</TableHead>
                  <TableHead className="w-10" />
                </TableRow>
              </TableHeader>
              <TableBody>
                {shown.map((post) => (
                  <TableRow key={post.id}>
                    <TableCell className="max-w-0">
                      <div className="flex items-center gap-2">
                        <FileText className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                        <span className="truncate" title={post.title || undefined}>
                          {post.title || "(No title)"}
                        </span>
                      </div>
                    </TableCell>
                    <TableCell>
                      <Badge variant={TYPE_BADGES[post.post_type] ?? "secondary"}>{post.post_type}</Badge>
                    </TableCell>
                    <TableCell>{post.word_count.toLocaleString()}</TableCell>
                    <TableCell className={cn(post.internal_link_count > 0 ? "text-success" : "text-muted-foreground")}>
                      {post.internal_link_count}
                    </TableCell>
                    <TableCell>{post.external_link_count}</TableCell>
                    <TableCell>
                      <ExternalAnchor href={post.permalink} label="Open post" className="text-muted-foreground">
                        <ExternalLink className="h-4 w-4" aria-hidden="true" />
                      </ExternalAnchor>
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
