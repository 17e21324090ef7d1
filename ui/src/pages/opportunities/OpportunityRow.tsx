// One opportunity in the review table: source and target, the anchor with its context, the
// score, the status and the actions its status allows.
import { Check, ExternalLink, Eye, Info, Play, X } from "lucide-react";
import { ExternalAnchor } from "../../components/common/ExternalAnchor";
import { Hint } from "../../components/common/Hint";
import { HoverCard } from "../../components/common/HoverCard";
import { Badge, type BadgeVariant } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { TableCell, TableRow } from "../../components/ui/table";
import { localDate, urlPath } from "../../lib/format";
import { cleanContext, highlightFirst, scoreText, scoreTone } from "../../lib/opportunityText";
import type { OpportunityResponse } from "../../lib/types";
import { cn } from "../../lib/utils";

const STATUS_BADGES: Record<string, { variant: BadgeVariant; label: string }> = {
  pending: { variant: "warning", label: "Pending" },
  approved: { variant: "success", label: "Approved" },
  rejected: { variant: "destructive", label: "Rejected" },
  applied: { variant: "info", label: "Applied" },
  deleted: { variant: "secondary", label: "Deleted" },
};

const SCORE_CLASSES = { success: "text-success", warning: "text-warning", muted: "text-muted-foreground" };

export interface RowActions {
  approve: (item: OpportunityResponse) => void;
  reject: (item: OpportunityResponse) => void;
  preview: (item: OpportunityResponse) => void;
  apply: (item: OpportunityResponse) => void;
}

interface RowProps {
  item: OpportunityResponse;
  // Whether the chosen site's helper plugin is known to be installed.
  pluginInstalled: boolean;
  // Whether an apply of this item is running, alone or in a batch.
  applying: boolean;
  actions: RowActions;
}

export function OpportunityRow({ item, pluginInstalled, applying, actions }: RowProps) {
  const badge = STATUS_BADGES[item.status];
  return (
    <TableRow>
      <TableCell className="w-[28%] max-w-0">
        <PostCell title={item.source_title} url={item.source_url} builder={item.source_builder_type} hint="This post is built with" />
      </TableCell>
      <TableCell className="w-[28%] max-w-0">
        <PostCell title={item.target_title} url={item.target_url} builder={item.target_builder_type} hint="Target is built with" />
      </TableCell>
      <TableCell className="w-[18%] max-w-0">
        <div className="flex items-center gap-1.5">
          <code className="truncate rounded bg-muted px-1.5 py-0.5 text-xs" title={item.keyword}>
            {item.keyword}
          </code>
          {item.context && <ContextHover context={item.context} keyword={item.keyword} />}
        </div>
      </TableCell>
      <TableCell className={cn("whitespace-nowrap font-medium", SCORE_CLASSES[scoreTone(item.score)])}>
        {scoreText(item.score)}
      </TableCell>
      <TableCell className="whitespace-nowrap">{badge ? <Badge variant={badge.variant}>{badge.label}</Badge> : <Badge variant="secondary">{item.status}</Badge>}</TableCell>
      <TableCell className="whitespace-nowrap">
        <RowButtons item={item} pluginInstalled={pluginInstalled} applying={applying} actions={actions} />
      </TableCell>
    </TableRow>
  );
}

function PostCell({
  title,
  url,
  builder,
  hint,
}: {
  title: string;
  url: string;
  builder: string | null;
  hint: string;
}) {
  return (
    <div className="min-w-0">
      <div className="flex min-w-0 items-center gap-1.5">
        <ExternalAnchor href={url} className="inline-flex min-w-0 items-center gap-1 font-medium hover:underline">
          <span className="truncate">{title}</span>
          <ExternalLink className="h-3 w-3 shrink-0 text-muted-foreground" aria-hidden="true" />
        </ExternalAnchor>
        {builder && (
          <Badge variant="secondary" className="shrink-0 px-1.5 text-[10px] uppercase" title={`${hint} ${builder}`}>
            {builder}
          </Badge>
        )}
      </div>
      <p className="truncate text-xs text-muted-foreground">{urlPath(url)}</p>
    </div>
  );
}

// The context around the anchor, cleaned of its Markdown marks, with the keyword's first
// occurrence highlighted.
function ContextHover({ context, keyword }: { context: string; keyword: string }) {
  const text = cleanContext(context);
  const parts = highlightFirst(text, keyword);
  return (
    <HoverCard
      className="inline-flex"
      width={320}
      content={
        <>
          <p className="leading-relaxed">
            {'"...'}
            {parts ? (
              <>
                {parts.before}
                <mark className="rounded bg-warning/30 px-0.5">{parts.match}</mark>
                {parts.after}
              </>
            ) : (
              text
            )}
            {'..."'}
          </p>
          <p className="mt-2 text-muted-foreground">
            Anchor: <strong className="text-foreground">{keyword}</strong>
          </p>
        </>
      }
    >
      <button type="button" aria-label="Context" className="text-muted-foreground hover:text-foreground">
        <Info className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
    </HoverCard>
  );
}

function RowButtons({ item, pluginInstalled, applying, actions }: RowProps) {
  if (item.status === "pending") {
    return (
      <div className="flex gap-1">
        <IconAction label="Approve" onClick={() => actions.approve(item)}>
          <Check className="h-4 w-4 text-success" aria-hidden="true" />
        </IconAction>
        <IconAction label="Reject" onClick={() => actions.reject(item)}>
          <X className="h-4 w-4 text-destructive" aria-hidden="true" />
        </IconAction>
      </div>
    );
  }
  if (item.status === "approved") {
    const builder = item.source_builder_type;
    const blocked = Boolean(builder) && !pluginInstalled;
    const previewHint = blocked ? `Preview is not available for ${builder} pages. Links are applied directly by the plugin.` : "Preview";
    const applyHint = !builder
      ? "Apply"
      : pluginInstalled
        ? `Preview is not available for ${builder} pages - the link is inserted directly by the plugin at apply time.`
        : `Install the Tavrin Helper plugin to apply links to ${builder} pages.`;
    return (
      <div className="flex gap-1">
        <IconAction label="Preview" hint={previewHint} disabled={blocked} onClick={() => actions.preview(item)}>
          <Eye className="h-4 w-4" aria-hidden="true" />
        </IconAction>
        <IconAction label="Apply" hint={applyHint} disabled={blocked || applying} onClick={() => actions.apply(item)}>
          <Play className="h-4 w-4 text-success" aria-hidden="true" />
        </IconAction>
      </div>
    );
  }
  if (item.status === "applied") {
    const date = localDate(item.applied_at);
    return date ? <span className="text-xs text-muted-foreground">{date}</span> : null;
  }
  return null;
}

function IconAction({
  label,
  hint = label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  hint?: string;
  disabled?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <Hint text={hint}>
      <Button variant="ghost" size="sm" className="w-8 shrink-0 px-0 [&_svg]:shrink-0" aria-label={label} disabled={disabled} onClick={onClick}>
        {children}
      </Button>
    </Hint>
  );
}
