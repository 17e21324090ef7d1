import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_GLOBAL, installBridgeHandle, invoke, listen, receive } from "./bridge";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";

function rawHandler(postMessage: (text: string) => unknown) {
  window.webkit = { messageHandlers: { tavrin: { postMessage: vi.fn(postMessage) as never } } };
}

// How a promise settled, keeping the rejection value exactly as it was.
async function outcome<T>(promise: Promise<T>) {
  try {
    return { value: await promise };
  } catch (reason) {
    return { reason };
  }
}

afterEach(() => removeFakeBridge());

describe("invoke", () => {
  it("posts the command name and the argument object as JSON text", async () => {
    const bridge = installFakeBridge({ get_logs: () => ({ entries: [], total_count: 0 }) });
    await invoke("get_logs", { count: 200 });
    await invoke("get_logs");
    expect(bridge.postMessage.mock.calls.map((c) => c[0])).toEqual([
      '{"cmd":"get_logs","args":{"count":200}}',
      '{"cmd":"get_logs","args":{}}',
    ]);
  });

  it("resolves with the command's result, null included", async () => {
    installFakeBridge({ get_sites: () => [{ id: "a" }], clear_logs: () => null });
    expect(await invoke("get_sites")).toEqual([{ id: "a" }]);
    expect(await invoke("clear_logs")).toBeNull();
  });

  it("rejects with exactly the command's error string, not an Error", async () => {
    installFakeBridge({
      crawl_site: () => {
        throw "A crawling job is already running for this site";
      },
    });
    const failed = await outcome(invoke("crawl_site", { siteId: "s" }));
    expect(failed).toEqual({ reason: "A crawling job is already running for this site" });
    const unknown = await outcome(invoke("check_for_updates"));
    expect(unknown).toEqual({ reason: "Command check_for_updates not found" });
  });

  it("turns a failure of the transport into its text", async () => {
    rawHandler(() => Promise.reject(new Error("handler gone")));
    expect(await outcome(invoke("x"))).toEqual({ reason: "handler gone" });
    rawHandler(() => {
      throw new TypeError("cannot post");
    });
    expect(await outcome(invoke("x"))).toEqual({ reason: "cannot post" });
  });

  it("refuses replies that are not the shell's envelope", async () => {
    for (const reply of [undefined, 42, "not json", '{"value":1}', '{"ok":false}']) {
      rawHandler(() => Promise.resolve(reply));
      const result = await outcome(invoke("x"));
      expect(typeof result.reason).toBe("string");
      expect(result.reason as string).toMatch(/^Malformed reply from the shell/);
    }
  });

  it("rejects when there is no shell to talk to", async () => {
    expect(await outcome(invoke("get_sites"))).toEqual({ reason: "The native bridge is not available" });
  });
});

describe("listen", () => {
  it("delivers a batch in order to every listener of each event", () => {
    const seen: string[] = [];
    const stopA = listen<{ n: number }>("sync_progress", (p) => seen.push(`a${p.n}`));
    const stopB = listen<{ n: number }>("sync_progress", (p) => seen.push(`b${p.n}`));
    const stopC = listen<{ n: number }>("opportunities_created", (p) => seen.push(`c${p.n}`));
    receive([
      ["sync_progress", { n: 1 }],
      ["opportunities_created", { n: 2 }],
      ["sync_progress", { n: 3 }],
      ["unheard", { n: 4 }],
    ]);
    expect(seen).toEqual(["a1", "b1", "c2", "a3", "b3"]);
    stopA();
    stopB();
    stopC();
  });

  it("stops delivering after unlisten, and unlisten twice is harmless", () => {
    const seen: number[] = [];
    const stop = listen<number>("e", (n) => seen.push(n));
    receive([["e", 1]]);
    stop();
    stop();
    receive([["e", 2]]);
    expect(seen).toEqual([1]);
  });

  it("keeps delivering when one listener throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    const stopBad = listen("e", () => {
      throw new Error("boom");
    });
    const stopGood = listen<number>("e", (n) => seen.push(n));
    receive([
      ["e", 1],
      ["e", 2],
    ]);
    expect(seen).toEqual([1, 2]);
    expect(error).toHaveBeenCalledTimes(2);
    stopBad();
    stopGood();
    error.mockRestore();
  });
});

describe("installBridgeHandle", () => {
  it("exposes invoke, listen and receive on a handle the page cannot replace", () => {
    installBridgeHandle();
    const handle = window[BRIDGE_GLOBAL]!;
    expect(handle.receive).toBe(receive);
    expect(Object.isFrozen(handle)).toBe(true);
    expect(() => {
      (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL] = {};
    }).toThrow();
    installBridgeHandle();
    expect(window[BRIDGE_GLOBAL]).toBe(handle);
  });
});
