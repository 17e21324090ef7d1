// A figure card: an icon, a large value, a caption and an optional trend line coloured by
// its kind.
import type { LucideIcon } from "lucide-react";
import { cn } from "../../lib/utils";
import { Card, CardContent } from "../ui/card";

export type TrendTone = "success" | "warning" | "neutral";

const toneClass: Record<TrendTone, string> = {
  success: "text-success",
  warning: "text-warning",
  neutral: "text-muted-foreground",
};

export function StatCard({
  icon: Icon,
  value,
  caption,
  trend,
  tone = "neutral",
}: {
  icon: LucideIcon;
  value: string | number;
  caption: string;
  trend?: string;
  tone?: TrendTone;
}) {
  return (
    <Card>
      <CardContent className="flex items-start gap-4 pt-5">
        <div className="rounded-lg bg-primary/10 p-2.5">
          <Icon className="h-5 w-5 text-primary" aria-hidden="true" />
        </div>
        <div className="min-w-0">
          <p className="text-2xl font-semibold leading-tight">{value}</p>
          <p className="text-sm text-muted-foreground">{caption}</p>
          {trend && <p className={cn("mt-1 text-xs font-medium", toneClass[tone])}>{trend}</p>}
        </div>
      </CardContent>
    </Card>
  );
}
