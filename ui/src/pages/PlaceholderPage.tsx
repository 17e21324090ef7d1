// Stands in for a page that is not built yet.
import { Construction } from "lucide-react";
import { EmptyState } from "../components/ui/empty-state";
import { PageHeader } from "../components/ui/page-header";

export function PlaceholderPage({ title }: { title: string }) {
  return (
    <div>
      <PageHeader title={title} />
      <EmptyState icon={Construction} title="Coming soon" description="This page is not available yet." />
    </div>
  );
}
