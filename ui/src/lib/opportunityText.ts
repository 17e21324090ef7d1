// Text rules of the opportunities page: the cleaned context with its highlighted keyword,
// and the preview's "after" excerpt cut into plain text and link elements. Everything here
// produces text pieces; nothing is ever interpreted as HTML.
import { percent } from "./format";

// Strips the Markdown marks a chunk's context may carry and folds white space.
export function cleanContext(context: string | null | undefined): string {
  if (!context) return "";
  return context
    .replace(/#+\s*/g, "")
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/\*(.+?)\*/g, "$1")
    .replace(/`([^`]*)`/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[\r\n]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export interface HighlightParts {
  before: string;
  match: string;
  after: string;
}

// Splits the text around the first case-insensitive occurrence of the keyword, keeping the
// text's own letters; null when the keyword is empty or absent. The keyword is matched
// literally: "C++" or "(beta)" are text, not patterns.
export function highlightFirst(text: string, keyword: string | null | undefined): HighlightParts | null {
  if (!keyword) return null;
  const found = new RegExp(keyword.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "i").exec(text);
  if (!found) return null;
  const end = found.index + found[0].length;
  return { before: text.slice(0, found.index), match: found[0], after: text.slice(end) };
}

export interface ExcerptPiece {
  text: string;
  link: boolean;
}

// Cuts an excerpt into plain text and link elements, each link running from an opening
// tag beginning "<a href=" to the next "</a>".
export function splitLinks(excerpt: string): ExcerptPiece[] {
  return excerpt
    .split(/(<a href=[\s\S]*?<\/a>)/)
    .filter((part) => part !== "")
    .map((part) => ({ text: part, link: part.startsWith("<a href=") && part.endsWith("</a>") }));
}

// The score as a percentage and the colour of its band: above 0.6 success, above 0.4
// warning, else muted. A missing or zero score shows "-".
export function scoreText(score: number | null | undefined): string {
  return score ? percent(score) : "-";
}

export function scoreTone(score: number | null | undefined): "success" | "warning" | "muted" {
  if (score && score > 0.6) return "success";
  if (score && score > 0.4) return "warning";
  return "muted";
}
