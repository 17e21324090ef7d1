// The connected WordPress sites: add one after testing the connection, analyse one and
// follow its sync, reset or delete one, open its posts or opportunities.
import { Globe, LayoutGrid, Plus, Table as TableIcon } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "../../components/ui/button";
import { Card } from "../../components/ui/card";
import { EmptyState } from "../../components/ui/empty-state";
import { PageHeader } from "../../components/ui/page-header";
import { SkeletonRows } from "../../components/ui/skeleton";
import { Table, TableBody, TableHead, TableHeader, TableRow } from "../../components/ui/table";
import { useDeleteSite, useResetSiteData, useSites } from "../../hooks/sites";
import { useNavigation } from "../../lib/navigation";
import type { SiteResponse } from "../../lib/types";
import { cn } from "../../lib/utils";
import { AddSiteSheet } from "./AddSiteSheet";
import { ConfirmDialog } from "./ConfirmDialog";
import { PluginBanner } from "./PluginBanner";
import { SiteCard } from "./SiteCard";
import type { SiteActions } from "./siteParts";
import { SiteTableRow } from "./SiteTableRow";
import { useSyncTracking } from "./useSyncTracking";

type View = "table" | "cards";
type Confirmation = { kind: "reset" | "delete"; site: SiteResponse } | null;

export function SitesPage() {
  const { navigate } = useNavigation();
  const sites = useSites();
  const reset = useResetSiteData();
  const remove = useDeleteSite();
  const [view, setView] = useState<View>("table");
  const [sheetOpen, setSheetOpen] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation>(null);

  // A finished sync opens its opportunities, except over an open add-site sheet, whose
  // typed input would be lost.
  const sheetOpenRef = useRef(sheetOpen);
  sheetOpenRef.current = sheetOpen;
  const { tracked, analyze } = useSyncTracking({
    onComplete: (siteId) => {
      if (!sheetOpenRef.current) navigate("opportunities", { siteId });
    },
  });

  const actions: SiteActions = {
    analyze: (site) => analyze(site.id),
    viewPosts: (site) => navigate("posts", { siteId: site.id }),
    viewOpportunities: (site) => navigate("opportunities", { siteId: site.id }),
    confirmReset: (site) => setConfirmation({ kind: "reset", site }),
    confirmDelete: (site) => setConfirmation({ kind: "delete", site }),
  };

  const list = sites.data ?? [];
  const trackedFor = (site: SiteResponse) => (tracked?.siteId === site.id ? tracked : null);
  const openSheet = () => setSheetOpen(true);

  return (
    <div>
      <PageHeader
        title="Sites"
        description="Manage your WordPress connections"
        actions={
          <>
            {list.length > 0 && (
              <div className="flex rounded-md border p-0.5">
                <ViewButton label="Table view" active={view === "table"} onClick={() => setView("table")}>
                  <TableIcon className="h-4 w-4" aria-hidden="true" />
                </ViewButton>
                <ViewButton label="Card view" active={view === "cards"} onClick={() => setView("cards")}>
                  <LayoutGrid className="h-4 w-4" aria-hidden="true" />
                </ViewButton>
              </div>
            )}
            <Button onClick={openSheet}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              Add Site
            </Button>
          </>
        }
      />

      <PluginBanner sites={list} />

      {sites.isPending ? (
        <Card className="space-y-3 p-5" data-testid="sites-loading">
          <SkeletonRows count={2} />
        </Card>
      ) : list.length === 0 ? (
        <Card>
          <EmptyState
            icon={Globe}
            title="No sites connected"
            description="Add your first WordPress site to start discovering linking opportunities"
            action={
              <Button onClick={openSheet}>
                <Plus className="h-4 w-4" aria-hidden="true" />
                Add Site
              </Button>
            }
          />
        </Card>
      ) : view === "table" ? (
        <Card>
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>Site</TableHead>
                <TableHead>Posts</TableHead>
                <TableHead>Chunks</TableHead>
                <TableHead>Opportunities</TableHead>
                <TableHead>Status</TableHead>
                <TableHead className="text-right">Actions</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {list.map((site) => (
                <SiteTableRow key={site.id} site={site} tracked={trackedFor(site)} actions={actions} />
              ))}
            </TableBody>
          </Table>
        </Card>
      ) : (
        <div className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
          {list.map((site) => (
            <SiteCard key={site.id} site={site} tracked={trackedFor(site)} actions={actions} />
          ))}
        </div>
      )}

      <ConfirmDialog
        open={confirmation?.kind === "delete"}
        title="Delete Site"
        text={`Delete "${confirmation?.site.name}"? All crawled data will be removed.`}
        confirmLabel="Delete"
        onConfirm={() => confirmation && remove.mutate(confirmation.site.id)}
        onClose={() => setConfirmation(null)}
      />
      <ConfirmDialog
        open={confirmation?.kind === "reset"}
        title="Reset Site Data"
        text={`Reset "${confirmation?.site.name}"? This will clear all crawled posts, embeddings, and analysis data. The site connection will be preserved.`}
        confirmLabel="Reset Data"
        onConfirm={() => confirmation && reset.mutate(confirmation.site.id)}
        onClose={() => setConfirmation(null)}
      />
      <AddSiteSheet open={sheetOpen} onOpenChange={setSheetOpen} />
    </div>
  );
}

function ViewButton({
  label,
  active,
  onClick,
  children,
}: {
  label: string;
  active: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        "rounded p-1.5 text-muted-foreground transition-colors",
        active ? "bg-primary text-primary-foreground" : "hover:bg-accent",
      )}
    >
      {children}
    </button>
  );
}
