// Labels of the sync's steps as the Sites page shows them; other steps show as sent.
const STEP_LABELS: Record<string, string> = {
  crawling: "Crawling",
  processing: "Processing",
  embedding: "Embedding",
  indexing: "Indexing",
  analyzing: "Analyzing",
  complete: "Complete",
};

export function stepLabel(step: string): string {
  return STEP_LABELS[step] ?? step;
}
