// How the source post would read with the link, before anything is written. The excerpts
// are post HTML from WordPress and are only ever shown as text.
import { Loader2, Play } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Sheet, SheetBody, SheetDescription, SheetFooter, SheetHeader, SheetTitle } from "../../components/ui/sheet";
import { splitLinks } from "../../lib/opportunityText";
import type { ApplyPreview, OpportunityResponse } from "../../lib/types";

export function PreviewSheet({
  item,
  preview,
  applyRunning,
  onApply,
  onClose,
}: {
  item: OpportunityResponse | null;
  preview: ApplyPreview | undefined;
  applyRunning: boolean;
  onApply: () => void;
  onClose: () => void;
}) {
  return (
    <Sheet open={item !== null} onOpenChange={(open) => !open && onClose()}>
      <SheetHeader>
        <SheetTitle>Preview Link Insertion</SheetTitle>
        <SheetDescription>Review the changes before applying to WordPress</SheetDescription>
      </SheetHeader>
      <SheetBody className="space-y-4">
        {!item || !preview ? (
          <div className="flex justify-center py-12" data-testid="preview-loading">
            <Loader2 className="h-6 w-6 animate-spin text-muted-foreground" aria-hidden="true" />
          </div>
        ) : (
          <>
            <dl className="space-y-1.5 text-sm">
              <Line label="Source:">{item.source_title}</Line>
              <Line label="Target:">{item.target_title}</Line>
              <Line label="Anchor:">
                <code className="rounded bg-muted px-1.5 py-0.5 text-xs">{item.keyword}</code>
              </Line>
            </dl>
            {preview.error ? (
              <div className="rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive">
                {preview.error}
              </div>
            ) : (
              <>
                <Excerpt label="Before" dot="bg-muted-foreground">
                  {preview.original_excerpt}
                </Excerpt>
                <Excerpt label="After" dot="bg-success">
                  {splitLinks(preview.modified_excerpt).map((piece, index) =>
                    piece.link ? (
                      <span key={index} className="font-bold text-success">
                        {piece.text}
                      </span>
                    ) : (
                      piece.text
                    ),
                  )}
                </Excerpt>
              </>
            )}
          </>
        )}
      </SheetBody>
      <SheetFooter>
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button
          variant="success"
          disabled={!preview || !preview.can_apply}
          loading={applyRunning}
          onClick={onApply}
        >
          {!applyRunning && <Play className="h-4 w-4" aria-hidden="true" />}
          Apply Link
        </Button>
      </SheetFooter>
    </Sheet>
  );
}

function Line({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex gap-2">
      <dt className="w-16 shrink-0 text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words font-medium">{children}</dd>
    </div>
  );
}

function Excerpt({ label, dot, children }: { label: string; dot: string; children: React.ReactNode }) {
  return (
    <div>
      <p className="mb-1.5 flex items-center gap-2 text-sm font-medium">
        <span className={`h-2 w-2 rounded-full ${dot}`} aria-hidden="true" />
        {label}
      </p>
      <div className="whitespace-pre-wrap break-words rounded-lg border bg-muted/50 p-3 font-mono text-xs">{children}</div>
    </div>
  );
}
