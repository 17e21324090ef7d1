import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetToasts } from "../../lib/toast";
import { installFakeBridge, removeFakeBridge } from "../../../test/fakeBridge";
import { renderApp } from "../../../test/renderApp";
import { isMainEntryActive, isSubEntryActive } from "./navItems";

const settings = (provider: string, has_api_key: boolean) => () => ({
  provider,
  embedding_model: null,
  chat_model: null,
  has_api_key,
});

const pageHeading = () => screen.getByRole("main").querySelector("h1")?.textContent;
const sidebar = () => within(screen.getByRole("complementary"));
const current = () =>
  sidebar()
    .queryAllByRole("button")
    .filter((b) => b.getAttribute("aria-current") === "page")
    .map((b) => b.textContent);

beforeEach(() => resetToasts());
afterEach(() => removeFakeBridge());

describe("frame with commands that do not exist yet", () => {
  it("stays quiet: no banner, no notices, no toasts, version still loading", async () => {
    const bridge = installFakeBridge({});
    renderApp();
    // Each of the frame's reads was tried and retried once, then left empty.
    await waitFor(() => {
      for (const cmd of ["get_ai_settings", "get_app_version", "check_whats_new"]) {
        expect(bridge.callsOf(cmd)).toHaveLength(2);
      }
      expect(bridge.callsOf("check_for_updates")).toHaveLength(1); // never retried
    });
    await bridge.settled();
    expect(screen.queryByText("AI provider not configured")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("region", { name: "Update" })).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("v...")).toBeInTheDocument();
    expect(pageHeading()).toBe("Dashboard");
  });
});

describe("sidebar", () => {
  it("shows the product, the entries, the footer links and the version", async () => {
    installFakeBridge({ get_app_version: () => "0.4.0", get_ai_settings: settings("openai", true) });
    renderApp();
    expect(await screen.findByText("v0.4.0")).toBeInTheDocument();
    for (const text of ["Tavrin", "AI Internal Linking", "Dashboard", "Sites", "Opportunities", "Settings"]) {
      expect(sidebar().getByText(text)).toBeInTheDocument();
    }
    for (const name of ["Website", "Discord", "Documentation"]) {
      const link = sidebar().getByRole("link", { name: new RegExp(name) });
      expect(link).toHaveAttribute("target", "_blank");
      expect(link.getAttribute("rel")).toContain("noreferrer");
      expect(link.getAttribute("href")).toMatch(/^https:\/\//);
    }
  });

  it("opens the AI Provider page from Settings and keeps Settings highlighted on every settings page", () => {
    installFakeBridge({});
    renderApp();
    expect(current()).toEqual(["Dashboard"]);
    fireEvent.click(sidebar().getByText("Settings"));
    expect(pageHeading()).toBe("AI Provider");
    expect(current()).toEqual(["Settings", "AI Provider"]);
    for (const [entry, heading] of [
      ["Application", "Application"],
      ["Logs", undefined], // the log page has no header; its "Auto" switch tells it apart
      ["Diagnostics", "Diagnostics"],
      ["AI Provider", "AI Provider"],
    ]) {
      fireEvent.click(sidebar().getByText(entry!));
      expect(pageHeading()).toBe(heading);
      if (entry === "Logs") expect(screen.getByRole("switch")).toBeInTheDocument();
      expect(current()).toEqual(["Settings", entry]);
    }
    fireEvent.click(sidebar().getByText("Sites"));
    expect(current()).toEqual(["Sites"]);
    fireEvent.click(sidebar().getByText("Opportunities"));
    expect(pageHeading()).toBe("Link Opportunities");
  });

  it.each([
    ["settings", "settings-ai", true],
    ["settings", "settings-diagnostics", true],
    ["sites", "sites", true],
    ["sites", "posts", false],
    ["dashboard", "posts", false],
    ["opportunities", "opportunities", true],
  ])("main entry %s on page %s highlighted: %s", (entry, page, active) => {
    expect(isMainEntryActive(entry, page)).toBe(active);
  });

  it("highlights a sub-entry only on its own page", () => {
    expect(isSubEntryActive("settings-ai", "settings-ai")).toBe(true);
    expect(isSubEntryActive("settings-ai", "settings")).toBe(false);
    expect(isSubEntryActive("settings-logs", "settings-ai")).toBe(false);
  });

  it("shows the Sites page for posts without a site", () => {
    installFakeBridge({});
    renderApp({ page: "posts" });
    expect(pageHeading()).toBe("Sites");
    expect(current()).toEqual([]); // "posts" is not a sidebar entry

  });
});

describe("missing-provider banner", () => {
  it("shows while no API key is stored and leads to the settings", async () => {
    installFakeBridge({ get_ai_settings: settings("openai", false) });
    renderApp();
    const banner = await screen.findByText("AI provider not configured");
    expect(screen.getByText("— Add your API key to start analyzing")).toBeInTheDocument();
    expect(screen.getByText("Configure")).toBeInTheDocument();
    fireEvent.click(banner);
    expect(pageHeading()).toBe("AI Provider");
  });

  it("never shows for Ollama, which needs no key", async () => {
    const bridge = installFakeBridge({ get_ai_settings: settings("ollama", true) });
    renderApp();
    await waitFor(() => expect(bridge.callsOf("get_ai_settings")).toHaveLength(1));
    await bridge.settled();
    expect(screen.queryByText("AI provider not configured")).toBeNull();
  });

  it("does not show when reading the settings fails", async () => {
    const bridge = installFakeBridge({
      get_ai_settings: () => {
        throw "Database error: disk I/O error";
      },
    });
    renderApp();
    await waitFor(() => expect(bridge.callsOf("get_ai_settings")).toHaveLength(2));
    await bridge.settled();
    expect(screen.queryByText("AI provider not configured")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });
});
