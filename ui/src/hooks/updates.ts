// The version, the update check and installation, and the what's-new notice.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { restartApp } from "../lib/bridge";
import { checkForUpdates, checkWhatsNew, dismissWhatsNew, getAppVersion, installUpdate } from "../lib/commands";
import { queryKeys } from "../lib/queryKeys";
import { showToast, toastError, toastSuccess } from "../lib/toast";
import { errorText } from "../lib/utils";

export function useAppVersion() {
  return useQuery({ queryKey: queryKeys.appVersion, queryFn: getAppVersion });
}

// Read once per start: never stale, and a failed check is not retried.
export function useUpdateCheck() {
  return useQuery({ queryKey: queryKeys.updateCheck, queryFn: checkForUpdates, staleTime: Infinity, retry: false });
}

// The Application page's own check, made on a click and independent of the start-up one.
export function useCheckForUpdates() {
  return useMutation({
    mutationFn: checkForUpdates,
    onSuccess: (info) => {
      if (info.available) toastSuccess("Update Available", `Version ${info.latest_version} is available`);
      else toastSuccess("Up to Date", "You have the latest version");
    },
    onError: (error) => toastError("Check Failed", errorText(error)),
  });
}

// On success the application restarts, so only a failure comes back.
export function useInstallUpdate({ announce }: { announce: boolean }) {
  return useMutation({
    mutationFn: installUpdate,
    onMutate: () => {
      if (announce) showToast({ title: "Downloading Update", description: "Downloading and installing update..." });
    },
    onError: (error) => toastError("Update Failed", errorText(error)),
  });
}

export function useRestartApp() {
  return useMutation({
    mutationFn: restartApp,
    onError: () => toastError("Restart Failed", "Please close and reopen Tavrin manually."),
  });
}

export function useWhatsNew() {
  return useQuery({ queryKey: queryKeys.whatsNew, queryFn: checkWhatsNew, staleTime: Infinity });
}

// Once the version is recorded as seen, the fresh answer keeps the notice away.
export function useDismissWhatsNew() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: dismissWhatsNew,
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: queryKeys.whatsNew }),
  });
}
