// The maker's web addresses shown in the sidebar footer, set by the build's configuration.
export const WEBSITE_URL: string = import.meta.env.VITE_TAVRIN_WEBSITE_URL || "https://tavrin.app";
export const DISCORD_URL: string = import.meta.env.VITE_TAVRIN_DISCORD_URL || "https://discord.gg/tavrin";
export const DOCS_URL: string = import.meta.env.VITE_TAVRIN_DOCS_URL || "https://tavrin.app/docs";

// Addresses that come from outside (a site's base URL, a post's permalink) become links only
// when they are web addresses; anything else is shown as text.
export function webHref(url: string | null | undefined): string | undefined {
  if (!url) return undefined;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? url : undefined;
  } catch {
    return undefined;
  }
}

// The companion plugin's page in the site's own plugin search.
export const PLUGIN_SEARCH_PATH = "/wp-admin/plugin-install.php?tab=search&s=kovra-ai-internal-linking";

export function pluginSearchUrl(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, "") + PLUGIN_SEARCH_PATH;
}
