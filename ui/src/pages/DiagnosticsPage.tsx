import { PlaceholderPage } from "./PlaceholderPage";

export function DiagnosticsPage() {
  return <PlaceholderPage title="Diagnostics" />;
}
