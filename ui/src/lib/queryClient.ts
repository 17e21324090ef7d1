// The one query cache of the interface. Every read counts as fresh for 60 s and a failed
// read is retried once; afterwards its data stays empty and screens show their empty form.
import { focusManager, QueryClient } from "@tanstack/react-query";

export const DEFAULT_STALE_TIME_MS = 60_000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: DEFAULT_STALE_TIME_MS, retry: 1, refetchOnWindowFocus: true },
      mutations: { retry: false },
    },
  });
}

// Switching back to the window does not change the page's visibility in a desktop web
// view, so window focus counts as regaining focus too.
export function watchWindowFocus(): void {
  focusManager.setEventListener((handleFocus) => {
    const onVisibility = () => handleFocus(document.visibilityState === "visible");
    const onFocus = () => handleFocus(true);
    const onBlur = () => handleFocus(false);
    window.addEventListener("visibilitychange", onVisibility, false);
    window.addEventListener("focus", onFocus, false);
    window.addEventListener("blur", onBlur, false);
    return () => {
      window.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    };
  });
}
