import { PlaceholderPage } from "./PlaceholderPage";

export function SitesPage() {
  return <PlaceholderPage title="Sites" />;
}
