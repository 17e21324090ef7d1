// Review of one site's link opportunities, ten at a time: filter, approve or reject,
// preview, apply one or every approved one of the page.
import { useIsMutating } from "@tanstack/react-query";
import { ChevronLeft, ChevronRight, Filter, Link2, Puzzle, Search } from "lucide-react";
import { useEffect, useState } from "react";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Card, CardContent } from "../../components/ui/card";
import { EmptyState } from "../../components/ui/empty-state";
import { PageHeader } from "../../components/ui/page-header";
import { Select } from "../../components/ui/select";
import { SkeletonRows } from "../../components/ui/skeleton";
import { Table, TableBody, TableHead, TableHeader, TableRow } from "../../components/ui/table";
import { useRefreshOnOpportunitiesCreated } from "../../hooks/events";
import {
  OPPORTUNITIES_PAGE_SIZE,
  useApplyingOpportunityIds,
  useApplyOpportunitiesBatch,
  useApplyOpportunity,
  useOpportunities,
  usePreviewOpportunityApply,
  useUpdateOpportunityStatus,
  type OpportunityStatusFilter,
} from "../../hooks/opportunities";
import { usePluginStatus, useSites } from "../../hooks/sites";
import { pluginSearchUrl, webHref } from "../../lib/links";
import { mutationKeys } from "../../lib/queryKeys";
import { toastError } from "../../lib/toast";
import type { OpportunityResponse, SiteResponse } from "../../lib/types";
import { OpportunityRow, type RowActions } from "./OpportunityRow";
import { PreviewSheet } from "./PreviewSheet";

const STATUS_OPTIONS: Array<{ value: OpportunityStatusFilter | ""; label: string }> = [
  { value: "", label: "All Status" },
  { value: "pending", label: "Pending" },
  { value: "approved", label: "Approved" },
  { value: "rejected", label: "Rejected" },
  { value: "applied", label: "Applied" },
];

export function OpportunitiesPage({ initialSiteId }: { initialSiteId?: string }) {
  const sites = useSites();
  const [siteId, setSiteId] = useState(initialSiteId);
  const [status, setStatus] = useState<OpportunityStatusFilter | undefined>(undefined);
  const [page, setPage] = useState(1);
  const [previewItem, setPreviewItem] = useState<OpportunityResponse | null>(null);

  const opportunities = useOpportunities(siteId, status, page);
  const plugin = usePluginStatus(siteId);
  const updateStatus = useUpdateOpportunityStatus();
  const applyOne = useApplyOpportunity();
  const applyBatch = useApplyOpportunitiesBatch();
  const preview = usePreviewOpportunityApply();
  const applying = useApplyingOpportunityIds();
  const batchRunning = useIsMutating({ mutationKey: mutationKeys.applyOpportunitiesBatch }) > 0;
  useRefreshOnOpportunitiesCreated();

  // Without a site in the navigation, the first site once the list arrives; later
  // refreshes of the list never change the choice.
  const firstSiteId = sites.data?.[0]?.id;
  useEffect(() => {
    if (siteId === undefined && firstSiteId !== undefined) setSiteId(firstSiteId);
  }, [siteId, firstSiteId]);

  const data = opportunities.data;
  const items = data?.items ?? [];
  const total = data?.total ?? 0;
  const totalPages = data?.total_pages ?? 1;

  // Applying or re-filtering can leave the current page past the end.
  useEffect(() => {
    if (data && page > Math.max(1, totalPages)) setPage(Math.max(1, totalPages));
  }, [data, page, totalPages]);

  const list = sites.data ?? [];
  if (list.length === 0) {
    return (
      <div>
        <Header />
        <Card>
          <EmptyState
            icon={Link2}
            title="No sites connected"
            description="Add a WordPress site first to discover internal linking opportunities"
          />
        </Card>
      </div>
    );
  }

  const site = list.find((candidate) => candidate.id === siteId);
  const pluginInstalled = plugin.data?.installed === true;
  const approvedOnPage = items.filter((item) => item.status === "approved");
  const applicable = approvedOnPage.filter((item) => !applying.has(item.id)).map((item) => item.id);

  const closePreview = () => {
    setPreviewItem(null);
    preview.reset();
  };

  const apply = (item: OpportunityResponse) => {
    applyOne.mutateAsync(item.id).then(
      () => setPreviewItem((current) => (current?.id === item.id ? null : current)),
      () => {}, // the toast says why; an open preview stays for another try
    );
  };

  const actions: RowActions = {
    approve: (item) => updateStatus.mutate({ id: item.id, status: "approved" }),
    reject: (item) => updateStatus.mutate({ id: item.id, status: "rejected" }),
    preview: (item) => {
      setPreviewItem(item);
      preview.reset();
      preview.mutate(item.id, { onError: closePreview });
    },
    apply,
  };

  const applyPage = () => {
    if (applicable.length === 0) toastError("No Approved Opportunities", "Approve some opportunities first");
    else applyBatch.mutate(applicable);
  };

  return (
    <div className="space-y-6">
      <Header />

      {plugin.data?.installed === false && site && (
        <PluginBanner site={site} builderPosts={plugin.data.builder_post_count} />
      )}

      <Card>
        <CardContent className="flex flex-wrap items-center gap-3 pt-5">
          <div className="w-56">
            <Select
              aria-label="Site"
              value={siteId ?? ""}
              onChange={(event) => {
                setSiteId(event.target.value);
                setPage(1);
              }}
            >
              {list.map((candidate) => (
                <option key={candidate.id} value={candidate.id}>
                  {candidate.name}
                </option>
              ))}
            </Select>
          </div>
          <Filter className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
          <div className="w-40">
            <Select
              aria-label="Status"
              value={status ?? ""}
              onChange={(event) => {
                setStatus((event.target.value || undefined) as OpportunityStatusFilter | undefined);
                setPage(1);
              }}
            >
              {STATUS_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </Select>
          </div>
          <div className="ml-auto flex items-center gap-3">
            <Badge variant="secondary">{total} total</Badge>
            {approvedOnPage.length > 0 && (
              <Button variant="outline" size="sm" loading={batchRunning} onClick={applyPage}>
                Apply Page ({applicable.length})
              </Button>
            )}
          </div>
        </CardContent>
      </Card>

      {opportunities.isPending ? (
        <Card className="space-y-3 p-5" data-testid="opportunities-loading">
          <SkeletonRows count={3} />
        </Card>
      ) : items.length === 0 ? (
        <Card>
          <EmptyState
            icon={Search}
            title="No opportunities found"
            description="Run analysis from the Sites page to find internal linking opportunities"
          />
        </Card>
      ) : (
        <Card>
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead className="w-[28%]">Source</TableHead>
                <TableHead className="w-[28%]">Target</TableHead>
                <TableHead className="w-[18%]">Anchor Text</TableHead>
                <TableHead>Score</TableHead>
                <TableHead>Status</TableHead>
                <TableHead>Actions</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {items.map((item) => (
                <OpportunityRow
                  key={item.id}
                  item={item}
                  pluginInstalled={pluginInstalled}
                  applying={applying.has(item.id)}
                  actions={actions}
                />
              ))}
            </TableBody>
          </Table>
          {totalPages > 1 && <Pager page={page} totalPages={totalPages} total={total} onPage={setPage} />}
        </Card>
      )}

      <PreviewSheet
        item={previewItem}
        preview={preview.data}
        applyRunning={applying.size > 0}
        onApply={() => previewItem && apply(previewItem)}
        onClose={closePreview}
      />
    </div>
  );
}

function Header() {
  return (
    <PageHeader title="Link Opportunities" description="Review and apply AI-detected internal linking suggestions" />
  );
}

function PluginBanner({ site, builderPosts }: { site: SiteResponse; builderPosts: number }) {
  const url = webHref(site.base_url) ? pluginSearchUrl(site.base_url) : undefined;
  return (
    <Card className="border-warning/50">
      <CardContent className="flex flex-wrap items-center gap-4 pt-5">
        <Puzzle className="h-5 w-5 shrink-0 text-warning" aria-hidden="true" />
        <div className="min-w-0 flex-1 text-sm">
          <p className="font-medium">
            {builderPosts} page{builderPosts === 1 ? "" : "s"} on this site use a page builder (Bricks, Elementor,
            WPBakery, or Beaver Builder)
          </p>
          <p className="mt-1 text-muted-foreground">
            Install the free <strong>Tavrin Helper</strong> WordPress plugin to automatically apply links to page
            builder content. Without it, builder pages show as link targets but can't be auto-applied.
          </p>
        </div>
        <Button
          variant="outline"
          size="sm"
          disabled={!url}
          onClick={() => url && window.open(url, "_blank", "noopener,noreferrer")}
        >
          Install Plugin
        </Button>
      </CardContent>
    </Card>
  );
}

function Pager({
  page,
  totalPages,
  total,
  onPage,
}: {
  page: number;
  totalPages: number;
  total: number;
  onPage: (page: number) => void;
}) {
  const first = (page - 1) * OPPORTUNITIES_PAGE_SIZE + 1;
  const last = Math.min(page * OPPORTUNITIES_PAGE_SIZE, total);
  return (
    <div className="flex items-center justify-between border-t px-4 py-3 text-sm">
      <span className="text-muted-foreground">
        Showing {first}-{last} of {total}
      </span>
      <div className="flex items-center gap-2">
        <Button variant="outline" size="sm" aria-label="Previous page" disabled={page <= 1} onClick={() => onPage(page - 1)}>
          <ChevronLeft className="h-4 w-4" aria-hidden="true" />
        </Button>
        <span>
          {page} / {totalPages}
        </span>
        <Button
          variant="outline"
          size="sm"
          aria-label="Next page"
          disabled={page >= totalPages}
          onClick={() => onPage(page + 1)}
        >
          <ChevronRight className="h-4 w-4" aria-hidden="true" />
        </Button>
      </div>
    </div>
  );
}
