// A stand-in for the shell's script message handler: answers each command from a table of
// handlers with the shell's envelope, and refuses unknown names as the dispatcher does.
import { vi } from "vitest";

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  callsOf(cmd: string): Array<Record<string, unknown>>;
  postMessage: ReturnType<typeof vi.fn>;
}

export function installFakeBridge(handlers: Record<string, FakeHandler> = {}): FakeBridge {
  const calls: FakeBridge["calls"] = [];
  const postMessage = vi.fn(async (text: string) => {
    const { cmd, args } = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${cmd} not found` });
    try {
      const value = await handler(args);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: typeof error === "string" ? error : String(error) });
    }
  });
  window.webkit = { messageHandlers: { tavrin: { postMessage } } };
  return { calls, callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args), postMessage };
}

export function removeFakeBridge(): void {
  delete window.webkit;
}
