// The command bridge: the only place that knows how commands and events travel between
// the page and the native shell.
//
// A call is posted to the shell's script message handler as JSON text {cmd, args}. The
// shell answers with an envelope {"ok":true,"value":...} or {"ok":false,"error":"..."};
// `invoke` resolves with the value or rejects with exactly the error string, never an
// Error object, so pages can show the command's text unchanged.
//
// Events come the other way: the shell calls `receive` on the page's bridge handle with a
// batch of [name, payload] pairs in emission order, and `listen` callbacks see them in
// that order.

export const MESSAGE_HANDLER = "tavrin";
export const BRIDGE_GLOBAL = "__TAVRIN__";

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    [BRIDGE_GLOBAL]?: BridgeHandle;
  }
}

export type Unlisten = () => void;
export type EventCallback<T> = (payload: T) => void;

export interface BridgeHandle {
  invoke: typeof invoke;
  listen: typeof listen;
  receive: typeof receive;
}

function messageHandler(): MessageHandler | undefined {
  return typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.[MESSAGE_HANDLER];
}

function textOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function parseEnvelope(reply: unknown): Envelope {
  if (typeof reply !== "string") throw `Malformed reply from the shell: expected text, got ${typeof reply}`;
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply);
  } catch {
    throw "Malformed reply from the shell: not JSON";
  }
  const envelope = parsed as Partial<Record<"ok" | "value" | "error", unknown>> | null;
  if (envelope && envelope.ok === true) return { ok: true, value: envelope.value ?? null };
  if (envelope && envelope.ok === false && typeof envelope.error === "string") {
    return { ok: false, error: envelope.error };
  }
  throw "Malformed reply from the shell: not an answer envelope";
}

/** Invokes a native command; resolves with its JSON result or rejects with its error string. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = messageHandler();
  if (!handler) return Promise.reject("The native bridge is not available");
  let posted: Promise<unknown>;
  try {
    posted = handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (error) {
    return Promise.reject(textOf(error));
  }
  return Promise.resolve(posted).then(
    (reply) => {
      const envelope = parseEnvelope(reply);
      if (!envelope.ok) throw envelope.error;
      return envelope.value as T;
    },
    (error: unknown) => {
      throw textOf(error);
    },
  );
}

const listeners = new Map<string, Set<EventCallback<unknown>>>();

/** Subscribes to a native event; the returned function ends the subscription. */
export function listen<T>(event: string, callback: EventCallback<T>): Unlisten {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const entry = callback as EventCallback<unknown>;
  set.add(entry);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(event);
  };
}

/** Delivers a batch of events from the shell, in order. A throwing listener does not stop the others. */
export function receive(batch: ReadonlyArray<readonly [string, unknown]>): void {
  for (const [event, payload] of batch) {
    const set = listeners.get(event);
    if (!set) continue;
    for (const callback of [...set]) {
      try {
        callback(payload);
      } catch (error) {
        console.error(`Listener for "${event}" failed:`, error);
      }
    }
  }
}

/** Opens an http, https, mailto or tel address in the system's default application. */
export function openUrl(url: string): Promise<null> {
  return invoke<null>("shell:open_url", { url });
}

/** Starts the application again (the process is replaced). */
export function restartApp(): Promise<null> {
  return invoke<null>("shell:restart");
}

/** Ends the application. */
export function exitApp(code = 0): Promise<null> {
  return invoke<null>("shell:exit", { code });
}

/** Makes the bridge reachable for the shell's event delivery (and the window test). */
export function installBridgeHandle(): void {
  if (window[BRIDGE_GLOBAL]) return;
  Object.defineProperty(window, BRIDGE_GLOBAL, {
    value: Object.freeze({ invoke, listen, receive }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
