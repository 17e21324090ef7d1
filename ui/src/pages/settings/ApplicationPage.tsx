// The application's version with the update check and installation, and where its data lives.
import { Database, Download, KeyRound, Layers, Link2 } from "lucide-react";
import { useState } from "react";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/ui/card";
import { PageHeader } from "../../components/ui/page-header";
import { Skeleton } from "../../components/ui/skeleton";
import { useAppVersion, useCheckForUpdates, useInstallUpdate } from "../../hooks/updates";
import type { UpdateInfo } from "../../lib/types";

const STORAGE = [
  { icon: Database, label: "Database", description: "Sites & opportunities", badge: "SQLite" },
  { icon: Layers, label: "Vectors", description: "Semantic embeddings", badge: "Corvane" },
  { icon: KeyRound, label: "Secrets", description: "API credentials", badge: "Keychain" },
];

export function ApplicationPage() {
  const version = useAppVersion();
  const check = useCheckForUpdates();
  const install = useInstallUpdate({ announce: true });
  // The last answer stays shown when a later check fails.
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const checking = check.isPending;
  const installing = install.isPending;

  return (
    <div className="space-y-6">
      <PageHeader title="Application" description="Version, updates and where your data is stored" />

      <Card>
        <CardContent className="space-y-4 pt-5">
          <div className="flex items-center gap-4">
            <div className="flex h-11 w-11 items-center justify-center rounded-lg bg-primary">
              <Link2 className="h-6 w-6 text-primary-foreground" aria-hidden="true" />
            </div>
            <div className="flex-1">
              <p className="font-semibold">Tavrin</p>
              {version.isPending ? (
                <Skeleton className="mt-1 h-4 w-16" />
              ) : (
                <p className="text-sm text-muted-foreground">v{version.data || "?"}</p>
              )}
            </div>
            <Button
              variant="outline"
              loading={checking}
              disabled={installing}
              onClick={() => check.mutate(undefined, { onSuccess: setInfo })}
            >
              {!checking && <Download className="h-4 w-4" aria-hidden="true" />}
              Check Updates
            </Button>
          </div>

          {info &&
            (info.available ? (
              <div className="space-y-3 rounded-lg border border-success/40 bg-success/10 p-4">
                <p className="text-sm font-medium">Update available: v{info.latest_version}</p>
                {info.release_notes && (
                  <p className="whitespace-pre-wrap text-sm text-muted-foreground">{info.release_notes}</p>
                )}
                <Button size="sm" loading={installing} onClick={() => install.mutate()}>
                  {installing ? "Installing..." : "Install & Restart"}
                </Button>
              </div>
            ) : (
              <div className="rounded-lg bg-muted p-4 text-sm text-muted-foreground">You have the latest version</div>
            ))}
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Storage</CardTitle>
        </CardHeader>
        <CardContent className="divide-y">
          {STORAGE.map((row) => (
            <div key={row.label} className="flex items-center gap-3 py-3 first:pt-0 last:pb-0">
              <row.icon className="h-5 w-5 text-muted-foreground" aria-hidden="true" />
              <div className="flex-1">
                <p className="text-sm font-medium">{row.label}</p>
                <p className="text-xs text-muted-foreground">{row.description}</p>
              </div>
              <Badge variant="secondary">{row.badge}</Badge>
            </div>
          ))}
        </CardContent>
      </Card>
    </div>
  );
}
