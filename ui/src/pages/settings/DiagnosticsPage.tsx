// Runs the self-test of the AI provider, the vector store and the WordPress connections and
// lists each check.
import { CheckCircle2, Clock, MinusCircle, Play, XCircle } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/ui/card";
import { PageHeader } from "../../components/ui/page-header";
import { useRunDiagnostics } from "../../hooks/diagnostics";
import { formatDuration } from "../../lib/format";
import type { DiagnosticCheck } from "../../lib/types";
import { cn } from "../../lib/utils";

const STATUS_LOOK = {
  pass: { icon: CheckCircle2, className: "text-success", row: "bg-success/10" },
  fail: { icon: XCircle, className: "text-destructive", row: "bg-destructive/10" },
  skip: { icon: MinusCircle, className: "text-muted-foreground", row: "bg-muted" },
};

export function DiagnosticsPage() {
  const run = useRunDiagnostics();
  const result = run.data;

  return (
    <div className="space-y-6">
      <PageHeader title="Diagnostics" description="Test your AI provider, vector store, and WordPress connections" />

      <Card>
        <CardHeader className="flex-row items-center justify-between gap-4">
          <div className="flex flex-col gap-1.5">
            <CardTitle>System Health Check</CardTitle>
            <CardDescription>Tests all configured services. Uses a small amount of API credits for AI checks.</CardDescription>
          </div>
          <Button loading={run.isPending} onClick={() => run.mutate()}>
            {!run.isPending && <Play className="h-4 w-4" aria-hidden="true" />}
            {run.isPending ? "Running..." : "Run Diagnostics"}
          </Button>
        </CardHeader>
      </Card>

      {result && (
        <Card>
          <CardContent className="space-y-3 pt-5">
            <div className="flex gap-4 text-sm font-medium">
              {result.passed > 0 && <span className="text-success">{result.passed} passed</span>}
              {result.failed > 0 && <span className="text-destructive">{result.failed} failed</span>}
              {result.skipped > 0 && <span className="text-muted-foreground">{result.skipped} skipped</span>}
            </div>
            <ul className="space-y-2">
              {result.checks.map((check, index) => (
                <CheckRow key={index} check={check} />
              ))}
            </ul>
          </CardContent>
        </Card>
      )}
    </div>
  );
}

function CheckRow({ check }: { check: DiagnosticCheck }) {
  const look = STATUS_LOOK[check.status] ?? STATUS_LOOK.skip;
  const Icon = look.icon;
  return (
    <li className={cn("flex items-start gap-3 rounded-lg p-3", look.row)} data-status={check.status}>
      <Icon className={cn("mt-0.5 h-5 w-5 shrink-0", look.className)} aria-label={check.status} />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium">{check.name}</p>
        <p className="break-words text-sm text-muted-foreground">{check.message}</p>
      </div>
      {check.duration_ms > 0 && (
        <span className="flex shrink-0 items-center gap-1 text-xs text-muted-foreground">
          <Clock className="h-3.5 w-3.5" aria-hidden="true" />
          {formatDuration(check.duration_ms)}
        </span>
      )}
    </li>
  );
}
