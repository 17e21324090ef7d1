// The sidebar's navigation entries and its highlighting rules.
import { LayoutDashboard, Link2, Settings, Globe, type LucideIcon } from "lucide-react";

export interface NavItem {
  id: string;
  label: string;
  icon?: LucideIcon;
  children?: NavItem[];
}

export const NAV_ITEMS: NavItem[] = [
  { id: "dashboard", label: "Dashboard", icon: LayoutDashboard },
  { id: "sites", label: "Sites", icon: Globe },
  { id: "opportunities", label: "Opportunities", icon: Link2 },
  {
    id: "settings",
    label: "Settings",
    icon: Settings,
    children: [
      { id: "settings-ai", label: "AI Provider" },
      { id: "settings-app", label: "Application" },
      { id: "settings-logs", label: "Logs" },
      { id: "settings-diagnostics", label: "Diagnostics" },
    ],
  },
];

// A main entry is highlighted when the page id equals its id or begins with it.
export function isMainEntryActive(entryId: string, page: string): boolean {
  return page === entryId || page.startsWith(entryId);
}

// A sub-entry is highlighted only on its own page.
export function isSubEntryActive(entryId: string, page: string): boolean {
  return page === entryId;
}

// Clicking an entry with sub-entries opens its first sub-entry.
export function targetOf(item: NavItem): string {
  return item.children?.[0]?.id ?? item.id;
}
