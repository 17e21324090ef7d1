// Turns the Markdown-like release notes into a small piece of HTML. Everything is escaped
// first, so nothing in the notes can form markup of its own; only https links become links.

const ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#039;",
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => ESCAPES[ch]);
}

export function renderReleaseNotes(notes: string): string {
  let html = escapeHtml(notes.replace(/\r\n?/g, "\n"));
  html = html.replace(/^### (.*)$/gm, "<h4>$1</h4>");
  html = html.replace(/^## (.*)$/gm, "<h3>$1</h3>");
  html = html.replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>");
  html = html.replace(/^- (.*)$/gm, "<li>$1</li>");
  html = html.replace(/<li>.*<\/li>(?:\n<li>.*<\/li>)*/g, (run) => `<ul>${run.replace(/\n/g, "")}</ul>`);
  html = html.replace(
    /\[([^\]\n]+)\]\((https:\/\/[^\s)]+)\)/g,
    '<a href="$2" target="_blank" rel="noreferrer noopener">$1</a>',
  );
  html = html.replace(/\n\n/g, "</p><p>");
  html = html.replace(/\n/g, "<br>");
  return `<p>${html}</p>`;
}
