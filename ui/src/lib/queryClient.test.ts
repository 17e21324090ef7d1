import { afterEach, expect, it, vi } from "vitest";
import { createQueryClient } from "./queryClient";

afterEach(() => vi.useRealTimers());

it("serves a read from the cache for 60 s, then asks again", async () => {
  vi.useFakeTimers({ toFake: ["Date"] });
  const client = createQueryClient();
  let asked = 0;
  const read = () => client.fetchQuery({ queryKey: ["sites"], queryFn: async () => ++asked });

  expect(await read()).toBe(1);
  vi.advanceTimersByTime(59_000);
  expect(await read()).toBe(1);
  vi.advanceTimersByTime(1_001);
  expect(await read()).toBe(2);
});

it("asks once more after a failed read, then gives the failure", async () => {
  const client = createQueryClient();
  let asked = 0;
  const failing = client.fetchQuery({
    queryKey: ["settings"],
    queryFn: async () => {
      asked++;
      throw "Database error: disk I/O error";
    },
    retryDelay: 0,
  });
  await expect(failing).rejects.toBe("Database error: disk I/O error");
  expect(asked).toBe(2);
});
