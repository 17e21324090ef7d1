import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { currentToasts, dismissToast, resetToasts, showToast, toastError, toastSuccess } from "./toast";

beforeEach(() => {
  vi.useFakeTimers();
  resetToasts();
});
afterEach(() => vi.useRealTimers());

it("stacks toasts oldest first, each leaving 5 s after its own appearance", () => {
  for (let i = 0; i < 5; i++) {
    showToast({ title: `t${i}` });
    vi.advanceTimersByTime(1000);
  }
  expect(currentToasts().map((t) => t.title)).toEqual(["t1", "t2", "t3", "t4"]);
  vi.advanceTimersByTime(999);
  expect(currentToasts().map((t) => t.title)).toEqual(["t1", "t2", "t3", "t4"]);
  vi.advanceTimersByTime(1);
  expect(currentToasts().map((t) => t.title)).toEqual(["t2", "t3", "t4"]);
  vi.advanceTimersByTime(3000);
  expect(currentToasts()).toEqual([]);
});

it("gives variants and fresh base-36 ids; closing removes at once", () => {
  const a = toastSuccess("Saved", "All good");
  const b = toastError("Failed", "Database error: locked");
  const c = showToast({ title: "Note" });
  expect(new Set([a, b, c]).size).toBe(3);
  for (const id of [a, b, c]) expect(id).toMatch(/^[0-9a-z]+$/);
  expect(currentToasts()).toEqual([
    { id: a, title: "Saved", description: "All good", variant: "success" },
    { id: b, title: "Failed", description: "Database error: locked", variant: "destructive" },
    { id: c, title: "Note" },
  ]);
  dismissToast(b);
  expect(currentToasts().map((t) => t.id)).toEqual([a, c]);
  vi.advanceTimersByTime(5000);
  expect(currentToasts()).toEqual([]);
});
