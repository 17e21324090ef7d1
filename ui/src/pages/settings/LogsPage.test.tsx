import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetToasts } from "../../lib/toast";
import type { LogEntry } from "../../lib/types";
import { installFakeBridge, removeFakeBridge, type FakeHandler } from "../../../test/fakeBridge";
import { failing } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const toast = (title: string) => screen.findByText(title, { selector: "[role=status] p" });
const entry = (level: string, target: string, message: string): LogEntry => ({
  timestamp: "2025-06-01T10:15:30.000+00:00",
  level,
  target,
  message,
});
const ENTRIES = [
  entry("INFO", "tavrin_lib::commands::logs", "Logs cleared"),
  entry("WARN", "tavrin::wordpress::client", "Slow answer"),
  entry("ERROR", "panic", "Something broke"),
];

function backend(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({ get_logs: () => ({ entries: ENTRIES, total_count: 1234 }), ...overrides });
}

beforeEach(() => resetToasts());
afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

describe("LogsPage", () => {
  it("lists the entries oldest first with short level and target", async () => {
    const bridge = backend();
    renderApp({ page: "settings-logs" });
    const list = await screen.findByRole("list", { name: "Log entries" });
    expect(screen.getByText("1234 entries")).toBeInTheDocument();
    const lines = within(list).getAllByRole("listitem");
    const time = new Date(ENTRIES[0].timestamp).toLocaleTimeString();
    expect(lines.map((line) => line.textContent)).toEqual([
      `${time}INFlogsLogs cleared`,
      `${time}WARclientSlow answer`,
      `${time}ERRpanicSomething broke`,
    ]);
    expect(within(lines[2]).getByText("ERR").className).toContain("text-destructive");
    expect(within(lines[1]).getByText("WAR").className).toContain("text-warning");
    expect(bridge.callsOf("get_logs")).toEqual([{ count: 200 }]);
  });

  it("follows the log every 2 s while Auto is on", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = backend();
    renderApp({ page: "settings-logs" });
    await screen.findByRole("list", { name: "Log entries" });
    await act(async () => vi.advanceTimersByTime(4100));
    expect(bridge.callsOf("get_logs")).toHaveLength(1);
    fireEvent.click(screen.getByText("Auto"));
    await act(async () => vi.advanceTimersByTime(2050));
    await waitFor(() => expect(bridge.callsOf("get_logs")).toHaveLength(2));
    await act(async () => vi.advanceTimersByTime(2050));
    await waitFor(() => expect(bridge.callsOf("get_logs")).toHaveLength(3));
    fireEvent.click(screen.getByText("Auto"));
    await act(async () => vi.advanceTimersByTime(6000));
    expect(bridge.callsOf("get_logs")).toHaveLength(3);
    fireEvent.click(screen.getByRole("button", { name: "Refresh logs" }));
    await waitFor(() => expect(bridge.callsOf("get_logs")).toHaveLength(4));
  });

  it("clears the log", async () => {
    let entries = ENTRIES;
    const bridge = backend({
      get_logs: () => ({ entries, total_count: entries.length }),
      clear_logs: () => {
        entries = [];
        return null;
      },
    });
    renderApp({ page: "settings-logs" });
    await screen.findByRole("list", { name: "Log entries" });
    fireEvent.click(screen.getByRole("button", { name: "Clear logs" }));
    expect(await toast("Cleared")).toBeInTheDocument();
    expect(screen.getByText("Logs cleared", { selector: "[role=status] p" })).toBeInTheDocument();
    expect(await screen.findByText("No logs")).toBeInTheDocument();
    expect(screen.getByText("0 entries")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send to Support" })).toBeDisabled();
    expect(bridge.callsOf("clear_logs")).toHaveLength(1);
  });

  it("shows an unreadable log as empty", async () => {
    backend({ get_logs: failing("Internal error: poisoned") });
    renderApp({ page: "settings-logs" });
    expect(await screen.findByText("No logs")).toBeInTheDocument();
    expect(screen.getByText("0 entries")).toBeInTheDocument();
  });

  it("says what the report shares before sending it", async () => {
    const bridge = backend({ send_diagnostic_logs: () => ({ success: true, id: "abcdef123456", error: null }) });
    renderApp({ page: "settings-logs" });
    await screen.findByRole("list", { name: "Log entries" });
    fireEvent.click(screen.getByRole("button", { name: "Send to Support" }));
    const dialog = within(screen.getByRole("dialog"));
    for (const text of [
      "Send Diagnostic Logs",
      "This will share the following with Tavrin support:",
      "Application logs: every entry in the log buffer, up to 5000",
      "App version and operating system",
      "AI provider name and number of sites",
      "No API keys, passwords, or site content will be shared.",
    ]) {
      expect(dialog.getByText(text)).toBeInTheDocument();
    }
    fireEvent.click(dialog.getByRole("button", { name: "Cancel" }));
    expect(bridge.callsOf("send_diagnostic_logs")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Send to Support" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Send Logs" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await toast("Logs Sent")).toBeInTheDocument();
    expect(screen.getByText("Diagnostic report sent (ID: abcdef12)")).toBeInTheDocument();
    expect(bridge.callsOf("send_diagnostic_logs")).toHaveLength(1);
  });

  it.each([
    ["a refusal without text", () => ({ success: false, id: null, error: null }), "Failed to send logs"],
    ["a refusal with the server's text", () => ({ success: false, id: null, error: "Server returned 500 Internal Server Error" }), "Server returned 500 Internal Server Error"],
    ["a failed upload", failing("Failed to parse response: expected value"), "Failed to parse response: expected value"],
  ])("reports %s", async (_, send, text) => {
    backend({ send_diagnostic_logs: send });
    renderApp({ page: "settings-logs" });
    await screen.findByRole("list", { name: "Log entries" });
    fireEvent.click(screen.getByRole("button", { name: "Send to Support" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Send Logs" }));
    expect(await toast("Send Failed")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Send to Support" })).toBeEnabled());
  });

  it("confirms a report the server accepted without a reference", async () => {
    backend({ send_diagnostic_logs: () => ({ success: true, id: null, error: null }) });
    renderApp({ page: "settings-logs" });
    await screen.findByRole("list", { name: "Log entries" });
    fireEvent.click(screen.getByRole("button", { name: "Send to Support" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Send Logs" }));
    expect(await toast("Logs Sent")).toBeInTheDocument();
    expect(screen.getByText("Diagnostic report sent")).toBeInTheDocument();
  });
});
