// The toast list: a stack in the bottom-right corner, oldest on top.
import { AlertCircle, CheckCircle2, Info } from "lucide-react";
import { dismissToast, useToasts, type Toast } from "../lib/toast";
import { cn } from "../lib/utils";
import { CloseButton } from "./ui/close-button";

function ToastIcon({ variant }: { variant: Toast["variant"] }) {
  if (variant === "success") return <CheckCircle2 className="h-5 w-5 shrink-0 text-success" aria-label="success" />;
  if (variant === "destructive") return <AlertCircle className="h-5 w-5 shrink-0 text-destructive" aria-label="error" />;
  return <Info className="h-5 w-5 shrink-0 text-primary" aria-label="information" />;
}

export function Toaster() {
  const toasts = useToasts();
  return (
    <div aria-live="polite" style={{ bottom: "calc(1rem + var(--notice-offset, 0px))" }}
      className="pointer-events-none fixed right-4 z-[60] flex w-96 max-w-[calc(100vw-2rem)] flex-col gap-2">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="status"
          className={cn(
            "pointer-events-auto flex animate-fade-in items-start gap-3 rounded-lg border bg-card p-4 shadow-lg",
            toast.variant === "destructive" && "border-destructive/40",
            toast.variant === "success" && "border-success/40",
          )}
        >
          <ToastIcon variant={toast.variant} />
          <div className="min-w-0 flex-1">
            <p className="text-sm font-semibold">{toast.title}</p>
            {toast.description && <p className="mt-1 break-words text-sm text-muted-foreground">{toast.description}</p>}
          </div>
          <CloseButton onClick={() => dismissToast(toast.id)} />
        </div>
      ))}
    </div>
  );
}
