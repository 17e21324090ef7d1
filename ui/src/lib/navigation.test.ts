import { expect, it } from "vitest";
import { resolvePage, type Navigation } from "./navigation";

it.each<[Navigation, string]>([
  [{ page: "dashboard" }, "dashboard"],
  [{ page: "sites" }, "sites"],
  [{ page: "posts", params: { siteId: "s1" } }, "posts"],
  [{ page: "posts" }, "sites"],
  [{ page: "posts", params: {} }, "sites"],
  [{ page: "opportunities", params: { siteId: "s1" } }, "opportunities"],
  [{ page: "settings" }, "settings-ai"],
  [{ page: "settings-ai" }, "settings-ai"],
  [{ page: "settings-app" }, "settings-app"],
  [{ page: "settings-logs" }, "settings-logs"],
  [{ page: "settings-diagnostics" }, "settings-diagnostics"],
  [{ page: "settings-unknown" }, "dashboard"],
  [{ page: "nowhere" }, "dashboard"],
  [{ page: "" }, "dashboard"],
])("%j shows %s", (navigation, page) => {
  expect(resolvePage(navigation)).toBe(page);
});
