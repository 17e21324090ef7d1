import { PlaceholderPage } from "./PlaceholderPage";

export function ApplicationPage() {
  return <PlaceholderPage title="Application" />;
}
