import { ExternalLink, Link2 } from "lucide-react";
import { useAppVersion } from "../../hooks/updates";
import { DISCORD_URL, DOCS_URL, WEBSITE_URL } from "../../lib/links";
import { useNavigation } from "../../lib/navigation";
import { cn } from "../../lib/utils";
import { DiscordLogo } from "./DiscordLogo";
import { NAV_ITEMS, isMainEntryActive, isSubEntryActive, targetOf } from "./navItems";

function FooterLink({ href, label, logo }: { href: string; label: string; logo?: React.ReactNode }) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noreferrer noopener"
      className="flex items-center gap-2 rounded-md px-2 py-1.5 text-xs text-sidebar-muted-foreground hover:bg-sidebar-muted hover:text-sidebar-foreground"
    >
      {logo}
      <span className="flex-1">{label}</span>
      <ExternalLink className="h-3 w-3" aria-hidden="true" />
    </a>
  );
}

export function Sidebar() {
  const { navigation, navigate } = useNavigation();
  const version = useAppVersion();
  const page = navigation.page;

  return (
    <aside className="flex w-60 shrink-0 flex-col bg-sidebar text-sidebar-foreground">
      <div className="flex items-center gap-3 px-5 py-5">
        <div className="flex h-9 w-9 items-center justify-center rounded-lg bg-sidebar-accent">
          <Link2 className="h-5 w-5 text-white" aria-hidden="true" />
        </div>
        <div>
          <p className="text-base font-semibold leading-tight">Tavrin</p>
          <p className="text-xs text-sidebar-muted-foreground">AI Internal Linking</p>
        </div>
      </div>

      <nav className="flex-1 space-y-1 overflow-y-auto px-3" aria-label="Main">
        {NAV_ITEMS.map((item) => {
          const Icon = item.icon;
          const active = isMainEntryActive(item.id, page);
          return (
            <div key={item.id}>
              <button
                type="button"
                aria-current={active ? "page" : undefined}
                onClick={() => navigate(targetOf(item))}
                className={cn(
                  "flex w-full items-center gap-3 rounded-md px-3 py-2 text-sm font-medium transition-colors",
                  active
                    ? "bg-sidebar-accent text-white"
                    : "text-sidebar-muted-foreground hover:bg-sidebar-muted hover:text-sidebar-foreground",
                )}
              >
                {Icon && <Icon className="h-4 w-4" aria-hidden="true" />}
                {item.label}
              </button>
              {item.children && (
                <div className="mt-1 space-y-0.5 pl-7">
                  {item.children.map((child) => {
                    const childActive = isSubEntryActive(child.id, page);
                    return (
                      <button
                        key={child.id}
                        type="button"
                        aria-current={childActive ? "page" : undefined}
                        onClick={() => navigate(child.id)}
                        className={cn(
                          "block w-full rounded-md px-3 py-1.5 text-left text-sm transition-colors",
                          childActive
                            ? "bg-sidebar-muted font-medium text-sidebar-foreground"
                            : "text-sidebar-muted-foreground hover:bg-sidebar-muted hover:text-sidebar-foreground",
                        )}
                      >
                        {child.label}
                      </button>
                    );
                  })}
                </div>
              )}
            </div>
          );
        })}
      </nav>

      <div className="space-y-0.5 border-t border-sidebar-muted px-3 py-3">
        <FooterLink href={WEBSITE_URL} label="Website" />
        <FooterLink href={DISCORD_URL} label="Discord" logo={<DiscordLogo className="h-3.5 w-3.5" />} />
        <FooterLink href={DOCS_URL} label="Documentation" />
        <p className="px-2 pt-2 text-xs text-sidebar-muted-foreground">v{version.data ?? "..."}</p>
      </div>
    </aside>
  );
}
