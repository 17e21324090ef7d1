import { afterEach, expect, it } from "vitest";
import * as commands from "./commands";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";

afterEach(() => removeFakeBridge());

// Each wrapper sends its exact command name and argument object.
it.each([
  ["testWpConnection", () => commands.testWpConnection("https://a", "u", "p"), "test_wp_connection", { url: "https://a", username: "u", appPassword: "p" }],
  ["addSite", () => commands.addSite({ name: "n", url: "u", username: "x", app_password: "p" }), "add_site", { request: { name: "n", url: "u", username: "x", app_password: "p" } }],
  ["getSite", () => commands.getSite("s1"), "get_site", { id: "s1" }],
  ["deleteSite", () => commands.deleteSite("s1"), "delete_site", { id: "s1" }],
  ["resetSiteData", () => commands.resetSiteData("s1"), "reset_site_data", { siteId: "s1" }],
  ["getOpportunities (all)", () => commands.getOpportunities("s1", undefined, 1, 10), "get_opportunities", { siteId: "s1", page: 1, perPage: 10 }],
  ["getOpportunities (status)", () => commands.getOpportunities("s1", "pending", 2, 10), "get_opportunities", { siteId: "s1", status: "pending", page: 2, perPage: 10 }],
  ["updateOpportunityStatus", () => commands.updateOpportunityStatus("o1", "approved"), "update_opportunity_status", { id: "o1", status: "approved" }],
  ["getTotalOpportunitiesCount", () => commands.getTotalOpportunitiesCount("pending"), "get_total_opportunities_count", { status: "pending" }],
  ["applyOpportunity", () => commands.applyOpportunity("o1"), "apply_opportunity", { opportunityId: "o1" }],
  ["applyOpportunitiesBatch", () => commands.applyOpportunitiesBatch(["a", "b"]), "apply_opportunities_batch", { opportunityIds: ["a", "b"] }],
  ["saveAiSettings (no models)", () => commands.saveAiSettings("ollama"), "save_ai_settings", { provider: "ollama" }],
  ["saveAiSettings (models)", () => commands.saveAiSettings("openai", "e", "c"), "save_ai_settings", { provider: "openai", embeddingModel: "e", chatModel: "c" }],
  ["saveApiKey", () => commands.saveApiKey("voyage", "k"), "save_api_key", { provider: "voyage", apiKey: "k" }],
  ["getLogs", () => commands.getLogs(200), "get_logs", { count: 200 }],
  ["getAiSettings", () => commands.getAiSettings(), "get_ai_settings", {}],
  ["checkWhatsNew", () => commands.checkWhatsNew(), "check_whats_new", {}],
])("%s", async (_name, call, cmd, args) => {
  const bridge = installFakeBridge(Object.fromEntries([[cmd, () => null]]));
  await call();
  expect(bridge.calls).toEqual([{ cmd, args }]);
});
