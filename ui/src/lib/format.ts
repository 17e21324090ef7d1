// Small formatting rules the pages share.

// A 0-1 ratio as a whole percentage: 0.456 -> "46%".
export function percent(ratio: number): string {
  return `${Math.round(ratio * 100)}%`;
}

// A check's duration: milliseconds below one second, else seconds with one decimal.
export function formatDuration(ms: number): string {
  return ms < 1000 ? `${ms}ms` : `${(ms / 1000).toFixed(1)}s`;
}

// An RFC 3339 time as a date of the local format, or undefined when it cannot be read.
export function localDate(time: string | null | undefined): string | undefined {
  if (!time) return undefined;
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? undefined : date.toLocaleDateString();
}

// The path of a URL without one trailing "/" ("/" when nothing remains); text that is not
// a URL is returned unchanged.
export function urlPath(url: string): string {
  try {
    const path = new URL(url).pathname.replace(/\/$/, "");
    return path === "" ? "/" : path;
  } catch {
    return url;
  }
}

// The last part of a log target after its final "::".
export function shortTarget(target: string): string {
  const at = target.lastIndexOf("::");
  return at < 0 ? target : target.slice(at + 2);
}

// Upper-cases the first letter: "page" -> "Page".
export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
