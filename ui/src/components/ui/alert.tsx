import { Info } from "lucide-react";
import type { HTMLAttributes } from "react";
import { cn } from "../../lib/utils";

export function Alert({ className, children, ...props }: HTMLAttributes<HTMLDivElement> & { variant?: "info" }) {
  return (
    <div
      role="alert"
      className={cn("flex gap-3 rounded-lg border border-info/30 bg-info/10 p-4 text-sm", className)}
      {...props}
    >
      <Info className="mt-0.5 h-4 w-4 shrink-0 text-info" aria-hidden="true" />
      <div className="flex-1">{children}</div>
    </div>
  );
}

export function AlertDescription({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("text-sm leading-relaxed", className)} {...props} />;
}
