import { PlaceholderPage } from "./PlaceholderPage";

export function OpportunitiesPage() {
  return <PlaceholderPage title="Link Opportunities" />;
}
