// An icon button that closes the panel it sits in; its label is for assistive technology.
import { X } from "lucide-react";
import { cn } from "../../lib/utils";

export function CloseButton({
  onClick,
  label = "Close",
  className,
}: {
  onClick: () => void;
  label?: string;
  className?: string;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn("rounded-sm p-0.5 text-muted-foreground hover:text-foreground", className)}
    >
      <X className="h-4 w-4" aria-hidden="true" />
      <span className="sr-only">{label}</span>
    </button>
  );
}
