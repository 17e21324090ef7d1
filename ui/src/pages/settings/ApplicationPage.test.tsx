import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetToasts } from "../../lib/toast";
import type { UpdateInfo } from "../../lib/types";
import { installFakeBridge, removeFakeBridge } from "../../../test/fakeBridge";
import { deferred, failing } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const toast = (title: string) => screen.findByText(title, { selector: "[role=status] p" });
const checkButton = () => screen.getByRole("button", { name: "Check Updates" });
const update = (available: boolean, notes: string | null = null): UpdateInfo => ({
  available,
  current_version: "0.4.0",
  latest_version: available ? "0.5.0" : null,
  release_notes: notes,
  download_url: null,
});

beforeEach(() => resetToasts());
afterEach(() => removeFakeBridge());

describe("ApplicationPage", () => {
  it("shows the version and the storage", async () => {
    installFakeBridge({ get_app_version: () => "0.4.0" });
    renderApp({ page: "settings-app" });
    expect(await screen.findByText("v0.4.0", { selector: "main p" })).toBeInTheDocument();
    for (const [label, description, badge] of [
      ["Database", "Sites & opportunities", "SQLite"],
      ["Vectors", "Semantic embeddings", "Corvane"],
      ["Secrets", "API credentials", "Keychain"],
    ]) {
      expect(screen.getByText(label)).toBeInTheDocument();
      expect(screen.getByText(description)).toBeInTheDocument();
      expect(screen.getByText(badge)).toBeInTheDocument();
    }
    expect(screen.getByText("Storage")).toBeInTheDocument();
  });

  it("shows v? when the version cannot be read", async () => {
    installFakeBridge({ get_app_version: failing("Internal error") });
    renderApp({ page: "settings-app" });
    expect(await screen.findByText("v?")).toBeInTheDocument();
  });

  it("checks for updates on request and shows the notes as text", async () => {
    const bridge = installFakeBridge({
      check_for_updates: () => update(true, "## Fixes\n<b>faster</b> crawl"),
      get_app_version: () => "0.4.0",
    });
    renderApp({ page: "settings-app" });
    // The start-up check and the page's are separate calls.
    await waitFor(() => expect(bridge.callsOf("check_for_updates")).toHaveLength(1));
    fireEvent.click(checkButton());
    expect(await toast("Update Available")).toBeInTheDocument();
    expect(screen.getByText("Version 0.5.0 is available")).toBeInTheDocument();
    expect(screen.getByText("Update available: v0.5.0")).toBeInTheDocument();
    expect(screen.getByText(/<b>faster<\/b> crawl/)).toBeInTheDocument();
    expect(document.querySelector("main b")).toBeNull();
    expect(bridge.callsOf("check_for_updates")).toHaveLength(2);
  });

  it("says so when the version is the latest, and keeps that answer after a failed check", async () => {
    let fail = false;
    installFakeBridge({
      check_for_updates: () => {
        if (fail) throw "Failed to check for updates: connection refused";
        return update(false);
      },
    });
    renderApp({ page: "settings-app" });
    fireEvent.click(checkButton());
    expect(await toast("Up to Date")).toBeInTheDocument();
    expect(screen.getByText("You have the latest version", { selector: "main div" })).toBeInTheDocument();
    fail = true;
    await waitFor(() => expect(checkButton()).toBeEnabled());
    fireEvent.click(checkButton());
    expect(await toast("Check Failed")).toBeInTheDocument();
    expect(screen.getByText("Failed to check for updates: connection refused")).toBeInTheDocument();
    expect(screen.getByText("You have the latest version", { selector: "main div" })).toBeInTheDocument();
  });

  it("installs with a notice and returns to the offer when installing fails", async () => {
    const answer = deferred<null>();
    const bridge = installFakeBridge({ check_for_updates: () => update(true), install_update: () => answer.promise });
    renderApp({ page: "settings-app" });
    // Dismissing the start-up notice first: the page's own check must not bring it back.
    fireEvent.click(await screen.findByText("Later"));
    fireEvent.click(checkButton());
    fireEvent.click(await screen.findByRole("button", { name: "Install & Restart" }));
    expect(await toast("Downloading Update")).toBeInTheDocument();
    expect(screen.getByText("Downloading and installing update...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Installing..." })).toBeDisabled();
    expect(checkButton()).toBeDisabled();
    await act(async () => answer.reject("Download failed: signature does not match"));
    expect(await toast("Update Failed")).toBeInTheDocument();
    expect(screen.getByText("Download failed: signature does not match")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Install & Restart" })).toBeEnabled();
    expect(screen.queryByRole("region", { name: "Update" })).toBeNull();
    expect(bridge.callsOf("install_update")).toHaveLength(1);
  });
});
