// Shown once after an update: the release notes of the running version. Closing it in any
// way records the version as seen.
import { Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useDismissWhatsNew, useWhatsNew } from "../../hooks/updates";
import { renderReleaseNotes } from "../../lib/releaseNotes";
import { Button } from "../ui/button";
import { Dialog, DialogFooter, DialogHeader, DialogTitle } from "../ui/dialog";

export const DEFAULT_NOTES_TEXT = "This version includes performance improvements and bug fixes.";

export function WhatsNewDialog() {
  const whatsNew = useWhatsNew();
  const dismiss = useDismissWhatsNew();
  const [open, setOpen] = useState(false);
  const opened = useRef(false);
  const dismissing = useRef(false);

  useEffect(() => {
    if (whatsNew.data?.show_dialog && !opened.current) {
      opened.current = true;
      setOpen(true);
    }
  }, [whatsNew.data]);

  const close = () => {
    if (dismissing.current) return;
    dismissing.current = true;
    dismiss.mutate(undefined, { onSettled: () => setOpen(false) });
  };

  const info = whatsNew.data;
  if (!info) return null;
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? setOpen(true) : close())} className="max-w-md">
      <DialogHeader>
        <div className="flex items-center gap-2">
          <Sparkles className="h-5 w-5 text-primary" aria-hidden="true" />
          <DialogTitle>What's New in v{info.version}</DialogTitle>
        </div>
        <p className="text-sm text-muted-foreground">Thanks for updating Tavrin!</p>
      </DialogHeader>
      <div className="release-notes max-h-80 space-y-2 overflow-y-auto text-sm">
        {info.release_notes ? (
          <div dangerouslySetInnerHTML={{ __html: renderReleaseNotes(info.release_notes) }} />
        ) : (
          <p>{DEFAULT_NOTES_TEXT}</p>
        )}
      </div>
      <DialogFooter>
        <Button onClick={close}>Got it!</Button>
      </DialogFooter>
    </Dialog>
  );
}
