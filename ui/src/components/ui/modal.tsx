// What Dialog and Sheet share: a panel over a dimmed backdrop, rendered into the body.
// Escape or a click on the backdrop closes it, the page behind does not scroll while it is
// open, and a close button sits at the panel's top right.
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cn } from "../../lib/utils";
import { CloseButton } from "./close-button";

export interface ModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
  className?: string;
}

let scrollLocks = 0;
let savedOverflow = "";

function lockScroll(): () => void {
  if (scrollLocks++ === 0) {
    savedOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
  }
  return () => {
    if (--scrollLocks === 0) document.body.style.overflow = savedOverflow;
  };
}

export function Modal({ open, onOpenChange, children, className, layout }: ModalProps & { layout: string }) {
  const onOpenChangeRef = useRef(onOpenChange);
  onOpenChangeRef.current = onOpenChange;

  // Registered as the panel appears, so an Escape pressed right away is not lost.
  useLayoutEffect(() => {
    if (!open) return;
    const unlock = lockScroll();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onOpenChangeRef.current(false);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      unlock();
    };
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className={cn("fixed inset-0 z-50 flex", layout)}>
      <div
        data-testid="modal-backdrop"
        className="absolute inset-0 animate-fade-in bg-black/50"
        onClick={() => onOpenChange(false)}
      />
      <div role="dialog" aria-modal="true" className={cn("relative z-10 bg-background shadow-xl", className)}>
        {children}
        <CloseButton onClick={() => onOpenChange(false)} className="absolute right-3 top-3 p-1" />
      </div>
    </div>,
    document.body,
  );
}
