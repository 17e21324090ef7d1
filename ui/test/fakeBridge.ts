// A stand-in for the shell's script message handler: answers each command from a table of
// handlers with the shell's envelope, and refuses unknown names as the dispatcher does.
import { act, waitFor } from "@testing-library/react";
import { expect, vi } from "vitest";

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  callsOf(cmd: string): Array<Record<string, unknown>>;
  postMessage: ReturnType<typeof vi.fn>;
  /**
   * Resolves once every call made so far has been answered and what the answers caused
   * has rendered, with no call left waiting: an absence checked afterwards is final.
   */
  settled(): Promise<void>;
}

export function installFakeBridge(handlers: Record<string, FakeHandler> = {}): FakeBridge {
  const calls: FakeBridge["calls"] = [];
  let unanswered = 0;
  const answer = async (cmd: string, args: Record<string, unknown>) => {
    const handler = handlers[cmd];
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${cmd} not found` });
    try {
      const value = await handler(args);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: typeof error === "string" ? error : String(error) });
    }
  };
  const postMessage = vi.fn(async (text: string) => {
    const { cmd, args } = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
    calls.push({ cmd, args });
    unanswered++;
    try {
      return await answer(cmd, args);
    } finally {
      unanswered--;
    }
  });
  const settled = async () => {
    for (let made = -1; made !== calls.length; ) {
      made = calls.length;
      await waitFor(() => expect(unanswered).toBe(0));
      // The query cache hands answers on in a task of its own; this one runs after it.
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
  };
  window.webkit = { messageHandlers: { tavrin: { postMessage } } };
  return { calls, callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args), postMessage, settled };
}

export function removeFakeBridge(): void {
  delete window.webkit;
}
