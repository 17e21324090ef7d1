// The maker's web addresses shown in the sidebar footer, set by the build's configuration.
export const WEBSITE_URL: string = import.meta.env.VITE_TAVRIN_WEBSITE_URL || "https://tavrin.app";
export const DISCORD_URL: string = import.meta.env.VITE_TAVRIN_DISCORD_URL || "https://discord.gg/tavrin";
export const DOCS_URL: string = import.meta.env.VITE_TAVRIN_DOCS_URL || "https://tavrin.app/docs";
