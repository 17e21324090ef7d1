// Shows the page of the current navigation record.
import { resolvePage, useNavigation } from "../lib/navigation";
import { AiProviderPage } from "./settings/AiProviderPage";
import { ApplicationPage } from "./settings/ApplicationPage";
import { DashboardPage } from "./dashboard/DashboardPage";
import { DiagnosticsPage } from "./settings/DiagnosticsPage";
import { LogsPage } from "./settings/LogsPage";
import { OpportunitiesPage } from "./opportunities/OpportunitiesPage";
import { SitePostsPage } from "./posts/SitePostsPage";
import { SitesPage } from "./sites/SitesPage";

export function PageView() {
  const { navigation } = useNavigation();
  const siteId = navigation.params?.siteId;
  switch (resolvePage(navigation)) {
    case "sites":
      return <SitesPage />;
    case "posts":
      return <SitePostsPage key={siteId} siteId={siteId!} />;
    case "opportunities":
      return <OpportunitiesPage key={siteId ?? ""} initialSiteId={siteId} />;
    case "settings-ai":
      return <AiProviderPage />;
    case "settings-app":
      return <ApplicationPage />;
    case "settings-logs":
      return <LogsPage />;
    case "settings-diagnostics":
      return <DiagnosticsPage />;
    case "dashboard":
      return <DashboardPage />;
  }
}
