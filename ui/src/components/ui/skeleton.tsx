import type { HTMLAttributes } from "react";
import { cn } from "../../lib/utils";

export function Skeleton({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div aria-hidden="true" className={cn("animate-shimmer rounded-md bg-muted", className)} {...props} />;
}

// A stack of row placeholders shown while a list loads.
export function SkeletonRows({ count, className = "h-12" }: { count: number; className?: string }) {
  return (
    <>
      {Array.from({ length: count }, (_, row) => (
        <Skeleton key={row} className={cn("w-full", className)} />
      ))}
    </>
  );
}
