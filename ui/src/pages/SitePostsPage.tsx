import { PlaceholderPage } from "./PlaceholderPage";

export function SitePostsPage({ siteId }: { siteId: string }) {
  return <PlaceholderPage title={`Posts of site ${siteId}`} />;
}
