// The newest entries of the in-memory log, optionally followed every 2 s, with clearing and
// the upload of a diagnostic report to support.
import { CheckCircle2, Loader2, RefreshCw, Send, Trash2 } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/ui/button";
import { Card, CardContent } from "../../components/ui/card";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../../components/ui/dialog";
import { Switch } from "../../components/ui/switch";
import { useClearLogs, useLogs, useSendDiagnosticLogs } from "../../hooks/logs";
import { shortTarget } from "../../lib/format";
import type { LogEntry } from "../../lib/types";
import { cn } from "../../lib/utils";

const LEVEL_CLASSES: Record<string, string> = {
  ERROR: "text-destructive",
  WARN: "text-warning",
  INFO: "text-primary",
};

// What the report holds; the log part must match what the upload sends (the whole buffer).
const SHARED_ITEMS = [
  "Application logs: every entry in the log buffer, up to 5000",
  "App version and operating system",
  "AI provider name and number of sites",
];

export function LogsPage() {
  const [auto, setAuto] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const logs = useLogs(auto);
  const clear = useClearLogs();
  const send = useSendDiagnosticLogs();

  const entries = logs.data?.entries ?? [];

  return (
    <div>
      <Card>
        <CardContent className="space-y-4 pt-5">
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium">{logs.data?.total_count ?? 0} entries</span>
            <div className="flex items-center gap-2">
              <Switch label="Auto" checked={auto} onCheckedChange={setAuto} />
              <Button variant="ghost" size="sm" aria-label="Refresh logs" onClick={() => void logs.refetch()}>
                <RefreshCw className={cn("h-4 w-4", logs.isFetching && "animate-spin")} aria-hidden="true" />
              </Button>
              <Button variant="ghost" size="sm" aria-label="Clear logs" onClick={() => clear.mutate()}>
                <Trash2 className="h-4 w-4" aria-hidden="true" />
              </Button>
            </div>
          </div>

          <div className="rounded-lg border bg-muted/30 font-mono text-xs">
            {logs.isPending ? (
              <div className="flex justify-center py-10" data-testid="logs-loading">
                <Loader2 className="h-5 w-5 animate-spin text-muted-foreground" aria-hidden="true" />
              </div>
            ) : entries.length === 0 ? (
              <p className="py-10 text-center text-muted-foreground">No logs</p>
            ) : (
              <ul className="max-h-[500px] overflow-y-auto p-2" aria-label="Log entries">
                {entries.map((entry, index) => (
                  <LogLine key={index} entry={entry} />
                ))}
              </ul>
            )}
          </div>

          <div className="flex justify-end">
            <Button
              variant="outline"
              loading={send.isPending}
              disabled={entries.length === 0}
              onClick={() => setConfirming(true)}
            >
              {!send.isPending && <Send className="h-4 w-4" aria-hidden="true" />}
              Send to Support
            </Button>
          </div>
        </CardContent>
      </Card>

      <Dialog open={confirming} onOpenChange={setConfirming}>
        <DialogHeader>
          <DialogTitle>Send Diagnostic Logs</DialogTitle>
          <DialogDescription>This will share the following with Tavrin support:</DialogDescription>
        </DialogHeader>
        <ul className="space-y-2 text-sm">
          {SHARED_ITEMS.map((item) => (
            <li key={item} className="flex items-center gap-2">
              <CheckCircle2 className="h-4 w-4 shrink-0 text-success" aria-hidden="true" />
              {item}
            </li>
          ))}
        </ul>
        <p className="mt-4 text-sm text-muted-foreground">No API keys, passwords, or site content will be shared.</p>
        <DialogFooter>
          <Button variant="outline" onClick={() => setConfirming(false)}>
            Cancel
          </Button>
          <Button
            onClick={() => {
              setConfirming(false);
              send.mutate();
            }}
          >
            <Send className="h-4 w-4" aria-hidden="true" />
            Send Logs
          </Button>
        </DialogFooter>
      </Dialog>
    </div>
  );
}

function LogLine({ entry }: { entry: LogEntry }) {
  return (
    <li className="flex gap-2 px-1 py-0.5 leading-5">
      <span className="shrink-0 text-muted-foreground">{new Date(entry.timestamp).toLocaleTimeString()}</span>
      <span className={cn("w-7 shrink-0 font-semibold", LEVEL_CLASSES[entry.level] ?? "text-muted-foreground")}>
        {entry.level.slice(0, 3)}
      </span>
      <span className="shrink-0 text-muted-foreground">{shortTarget(entry.target)}</span>
      <span className="min-w-0 flex-1 truncate">{entry.message}</span>
    </li>
  );
}
