// Offers an available update once per start, at the bottom right. "Later" or its close
// button hides it for the rest of the run.
import { Download, RotateCw } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { restartApp } from "../../lib/bridge";
import { checkForUpdates, installUpdate } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { toastError } from "../../lib/toast";
import { errorText } from "../../lib/utils";
import { Button } from "../ui/button";
import { CloseButton } from "../ui/close-button";

// An install that has neither answered nor failed by then is shown as installed.
export const INSTALL_GRACE_MS = 30_000;

export function UpdateToast() {
  const update = useQuery({
    queryKey: queryKeys.updateCheck,
    queryFn: checkForUpdates,
    staleTime: Infinity,
    retry: false,
  });
  const [dismissed, setDismissed] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [installed, setInstalled] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const panel = useRef<HTMLDivElement>(null);

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clearTimer, []);

  const visible = update.data?.available === true && !dismissed;

  // Lifts the toast stack above this notice while it shows.
  useLayoutEffect(() => {
    const root = document.documentElement;
    if (!visible || !panel.current) {
      root.style.removeProperty("--notice-offset");
      return;
    }
    root.style.setProperty("--notice-offset", `${panel.current.offsetHeight + 8}px`);
    return () => {
      root.style.removeProperty("--notice-offset");
    };
  }, [visible, installing, installed]);

  if (!visible) return null;

  const install = () => {
    setInstalling(true);
    clearTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      setInstalling(false);
      setInstalled(true);
    }, INSTALL_GRACE_MS);
    installUpdate().then(
      () => {
        clearTimer();
        setInstalling(false);
        setInstalled(true);
      },
      (error: unknown) => {
        clearTimer();
        toastError("Update Failed", errorText(error));
        setInstalling(false);
        setInstalled(false);
      },
    );
  };

  const restart = () => {
    restartApp().catch(() => toastError("Restart Failed", "Please close and reopen Tavrin manually."));
  };

  return (
    <div
      ref={panel}
      role="region"
      aria-label="Update"
      className="fixed bottom-4 right-4 z-50 w-80 rounded-lg border bg-card p-4 shadow-lg"
    >
      <div className="flex items-start gap-3">
        <Download className="mt-0.5 h-5 w-5 shrink-0 text-primary" aria-hidden="true" />
        <div className="min-w-0 flex-1">
          {installed ? (
            <>
              <p className="text-sm font-semibold">Update Installed</p>
              <p className="mt-1 text-sm text-muted-foreground">Restart to apply the update.</p>
              <div className="mt-3 flex gap-2">
                <Button size="sm" onClick={restart}>
                  <RotateCw className="h-3.5 w-3.5" aria-hidden="true" />
                  Restart Now
                </Button>
              </div>
            </>
          ) : (
            <>
              <p className="text-sm font-semibold">Update Available</p>
              <p className="mt-1 text-sm text-muted-foreground">Version {update.data?.latest_version} is ready</p>
              <div className="mt-3 flex gap-2">
                <Button size="sm" loading={installing} onClick={install}>
                  {installing ? "Installing..." : "Install & Restart"}
                </Button>
                <Button size="sm" variant="ghost" onClick={() => setDismissed(true)}>
                  Later
                </Button>
              </div>
            </>
          )}
        </div>
        <CloseButton label="Dismiss" onClick={() => setDismissed(true)} />
      </div>
    </div>
  );
}
