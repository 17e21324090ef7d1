// Offers an available update once per start, at the bottom right. "Later" or its close
// button hides it for the rest of the run. It reads "Installing..." until the install
// answers: the download and installation can take any time, and restarting before they
// end would start the old program or a half-written one.
import { Download, RotateCw } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { useInstallUpdate, useRestartApp, useUpdateCheck } from "../../hooks/updates";
import { Button } from "../ui/button";
import { CloseButton } from "../ui/close-button";

export function UpdateToast() {
  const update = useUpdateCheck();
  const install = useInstallUpdate({ announce: false });
  const restart = useRestartApp();
  const [dismissed, setDismissed] = useState(false);
  const panel = useRef<HTMLDivElement>(null);

  const visible = update.data?.available === true && !dismissed;
  const installing = install.isPending;
  const installed = install.isSuccess;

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
                <Button size="sm" onClick={() => restart.mutate()}>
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
                <Button size="sm" loading={installing} onClick={() => install.mutate()}>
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
