// The navigation state: which page shows, with its optional site. It is the only
// application state outside the query cache; navigating replaces the whole record.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

export interface NavigationParams {
  siteId?: string;
}

export interface Navigation {
  page: string;
  params?: NavigationParams;
}

export const START_NAVIGATION: Navigation = { page: "dashboard" };

export type PageKind =
  | "dashboard"
  | "sites"
  | "posts"
  | "opportunities"
  | "settings-ai"
  | "settings-app"
  | "settings-logs"
  | "settings-diagnostics";

// The screen a navigation record shows. A posts page needs a site; an unknown page id
// shows the dashboard.
export function resolvePage(navigation: Navigation): PageKind {
  switch (navigation.page) {
    case "sites":
      return "sites";
    case "posts":
      return navigation.params?.siteId ? "posts" : "sites";
    case "opportunities":
      return "opportunities";
    case "settings":
    case "settings-ai":
      return "settings-ai";
    case "settings-app":
      return "settings-app";
    case "settings-logs":
      return "settings-logs";
    case "settings-diagnostics":
      return "settings-diagnostics";
    default:
      return "dashboard";
  }
}

interface NavigationContextValue {
  navigation: Navigation;
  navigate: (page: string, params?: NavigationParams) => void;
}

const NavigationContext = createContext<NavigationContextValue | null>(null);

export function NavigationProvider({ children, initial = START_NAVIGATION }: { children: ReactNode; initial?: Navigation }) {
  const [navigation, setNavigation] = useState<Navigation>(initial);
  const navigate = useCallback((page: string, params?: NavigationParams) => {
    setNavigation(params ? { page, params } : { page });
  }, []);
  const value = useMemo(() => ({ navigation, navigate }), [navigation, navigate]);
  return <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>;
}

export function useNavigation(): NavigationContextValue {
  const value = useContext(NavigationContext);
  if (!value) throw new Error("useNavigation must be used inside NavigationProvider");
  return value;
}
