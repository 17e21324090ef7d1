import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetToasts } from "../../lib/toast";
import type { DiagnosticCheck, DiagnosticsResult } from "../../lib/types";
import { installFakeBridge, removeFakeBridge } from "../../../test/fakeBridge";
import { deferred } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const toast = (title: string) => screen.findByText(title, { selector: "[role=status] p" });
const check = (name: string, status: DiagnosticCheck["status"], duration_ms: number, message = `${name} message`): DiagnosticCheck => ({
  name,
  status,
  message,
  duration_ms,
});
const result = (checks: DiagnosticCheck[]): DiagnosticsResult => ({
  checks,
  passed: checks.filter((c) => c.status === "pass").length,
  failed: checks.filter((c) => c.status === "fail").length,
  skipped: checks.filter((c) => c.status === "skip").length,
});

beforeEach(() => resetToasts());
afterEach(() => removeFakeBridge());

describe("DiagnosticsPage", () => {
  it("runs the checks and lists them with their durations", async () => {
    const answer = deferred<DiagnosticsResult>();
    installFakeBridge({ run_diagnostics: () => answer.promise });
    renderApp({ page: "settings-diagnostics" });
    expect(screen.getByText("Test your AI provider, vector store, and WordPress connections")).toBeInTheDocument();
    expect(screen.getByText("System Health Check")).toBeInTheDocument();
    expect(screen.getByText("Tests all configured services. Uses a small amount of API credits for AI checks.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Run Diagnostics" }));
    expect(await screen.findByRole("button", { name: "Running..." })).toBeDisabled();
    await act(async () =>
      answer.resolve(
        result([check("AI Provider", "pass", 999), check("Embedding", "pass", 1500), check("Vector Store", "skip", 0)]),
      ),
    );
    expect(await toast("All Checks Passed")).toBeInTheDocument();
    expect(screen.getByText("2 passed, 1 skipped")).toBeInTheDocument();
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "AI ProviderAI Provider message999ms",
      "EmbeddingEmbedding message1.5s",
      "Vector StoreVector Store message",
    ]);
    expect(rows.map((row) => row.dataset.status)).toEqual(["pass", "pass", "skip"]);
    expect(screen.getByText("2 passed")).toBeInTheDocument();
    expect(screen.getByText("1 skipped")).toBeInTheDocument();
    expect(screen.queryByText(/failed$/)).toBeNull();
  });

  it.each([
    [1, "1 check failed"],
    [3, "3 checks failed"],
  ])("reports %i failed checks", async (failed, text) => {
    const checks = Array.from({ length: failed }, (_, i) => check(`WordPress: Site ${i}`, "fail", 20));
    installFakeBridge({ run_diagnostics: () => result([check("AI Provider", "pass", 5), ...checks]) });
    renderApp({ page: "settings-diagnostics" });
    fireEvent.click(screen.getByRole("button", { name: "Run Diagnostics" }));
    expect(await toast("Issues Found")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText(`${failed} failed`)).toBeInTheDocument();
  });

  it("drops the previous result when run again, and reports a failed run", async () => {
    const second = deferred<DiagnosticsResult>();
    let runs = 0;
    installFakeBridge({
      run_diagnostics: () => (++runs === 1 ? result([check("AI Provider", "pass", 5)]) : second.promise),
    });
    renderApp({ page: "settings-diagnostics" });
    fireEvent.click(screen.getByRole("button", { name: "Run Diagnostics" }));
    expect(await screen.findByText("AI Provider message")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Run Diagnostics" }));
    await screen.findByRole("button", { name: "Running..." });
    expect(screen.queryByText("AI Provider message")).toBeNull();
    await act(async () => second.reject("Database error: locked"));
    expect(await toast("Diagnostics Failed")).toBeInTheDocument();
    expect(screen.getByText("Database error: locked")).toBeInTheDocument();
    expect(screen.queryByText("AI Provider message")).toBeNull();
  });
});
