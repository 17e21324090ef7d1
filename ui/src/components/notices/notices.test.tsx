import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetToasts } from "../../lib/toast";
import { installFakeBridge, removeFakeBridge } from "../../../test/fakeBridge";
import { renderApp } from "../../../test/renderApp";

const update = (available: boolean) => () => ({
  available,
  current_version: "0.4.0",
  latest_version: available ? "0.5.0" : null,
  release_notes: null,
  download_url: null,
});

beforeEach(() => resetToasts());
afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

describe("WhatsNewDialog", () => {
  it("shows the release notes once and records the version when closed with Escape", async () => {
    let shown = true;
    const bridge = installFakeBridge({
      check_whats_new: () => ({ show_dialog: shown, version: "0.5.0", release_notes: "### Fixes\n- faster <crawl>" }),
      dismiss_whats_new: () => {
        shown = false;
        return null;
      },
    });
    renderApp();
    expect(await screen.findByText("What's New in v0.5.0")).toBeInTheDocument();
    expect(screen.getByText("Thanks for updating Tavrin!")).toBeInTheDocument();
    expect(screen.getByText("faster <crawl>").tagName).toBe("LI");
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.callsOf("dismiss_whats_new")).toHaveLength(1);
    await waitFor(() => expect(bridge.callsOf("check_whats_new")).toHaveLength(2)); // invalidated
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("closes even when recording fails, and shows the built-in text without notes", async () => {
    const bridge = installFakeBridge({
      check_whats_new: () => ({ show_dialog: true, version: "0.5.0", release_notes: null }),
      dismiss_whats_new: () => {
        throw "Database error: locked";
      },
    });
    renderApp();
    expect(await screen.findByText("This version includes performance improvements and bug fixes.")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Got it!"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.callsOf("dismiss_whats_new")).toHaveLength(1);
    expect(bridge.callsOf("check_whats_new")).toHaveLength(1);
  });
});

describe("UpdateToast", () => {
  it("offers an available update until the user says Later", async () => {
    installFakeBridge({ check_for_updates: update(true) });
    renderApp();
    expect(await screen.findByText("Update Available")).toBeInTheDocument();
    expect(screen.getByText("Version 0.5.0 is ready")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Later"));
    expect(screen.queryByText("Update Available")).toBeNull();
  });

  it("shows nothing when no update is available", async () => {
    const bridge = installFakeBridge({ check_for_updates: update(false) });
    renderApp();
    await waitFor(() => expect(bridge.callsOf("check_for_updates")).toHaveLength(1));
    await bridge.settled();
    expect(screen.queryByRole("region", { name: "Update" })).toBeNull();
  });

  it("keeps the offer and shows the error when installing fails", async () => {
    installFakeBridge({
      check_for_updates: update(true),
      install_update: () => {
        throw "Download failed: connection reset";
      },
    });
    renderApp();
    fireEvent.click(await screen.findByText("Install & Restart"));
    expect(await screen.findByText("Update Failed")).toBeInTheDocument();
    expect(screen.getByText("Download failed: connection reset")).toBeInTheDocument();
    expect(screen.getByText("Install & Restart")).toBeEnabled();
  });

  it("turns to Restart Now after an install that answers, and restarts through the shell", async () => {
    const bridge = installFakeBridge({
      check_for_updates: update(true),
      install_update: () => null,
      "shell:restart": () => {
        throw "Failed to restart: No such file or directory";
      },
    });
    renderApp();
    fireEvent.click(await screen.findByText("Install & Restart"));
    expect(await screen.findByText("Update Installed")).toBeInTheDocument();
    expect(screen.getByText("Restart to apply the update.")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Restart Now"));
    expect(await screen.findByText("Restart Failed")).toBeInTheDocument();
    expect(screen.getByText("Please close and reopen Tavrin manually.")).toBeInTheDocument();
    expect(bridge.callsOf("shell:restart")).toHaveLength(1);
  });

  it("reads Installing... for as long as the install runs, however long, and only then offers the restart", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let answer: (value: null) => void = () => {};
    const bridge = installFakeBridge({
      check_for_updates: update(true),
      install_update: () => new Promise((resolve) => (answer = resolve)),
    });
    renderApp();
    fireEvent.click(await screen.findByText("Install & Restart"));
    expect(await screen.findByText("Installing...")).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(5 * 60_000));
    expect(screen.getByText("Installing...")).toBeInTheDocument();
    expect(screen.queryByText("Update Installed")).toBeNull();
    expect(screen.queryByText("Restart Now")).toBeNull();
    await act(async () => answer(null));
    expect(await screen.findByText("Update Installed")).toBeInTheDocument();
    expect(bridge.callsOf("install_update")).toHaveLength(1);
  });
});
