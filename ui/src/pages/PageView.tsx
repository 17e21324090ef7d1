// Shows the page of the current navigation record.
import { resolvePage, useNavigation } from "../lib/navigation";
import { AiProviderPage } from "./AiProviderPage";
import { ApplicationPage } from "./ApplicationPage";
import { DashboardPage } from "./DashboardPage";
import { DiagnosticsPage } from "./DiagnosticsPage";
import { LogsPage } from "./LogsPage";
import { OpportunitiesPage } from "./OpportunitiesPage";
import { SitePostsPage } from "./SitePostsPage";
import { SitesPage } from "./SitesPage";

export function PageView() {
  const { navigation } = useNavigation();
  const siteId = navigation.params?.siteId;
  switch (resolvePage(navigation)) {
    case "sites":
      return <SitesPage />;
    case "posts":
      return <SitePostsPage siteId={siteId!} />;
    case "opportunities":
      return <OpportunitiesPage key={siteId ?? ""} />;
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
