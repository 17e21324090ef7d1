import { PlaceholderPage } from "./PlaceholderPage";

export function AiProviderPage() {
  return <PlaceholderPage title="AI Provider" />;
}
