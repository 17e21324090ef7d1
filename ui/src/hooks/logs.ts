// The in-memory log, its clearing and the diagnostic upload.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { clearLogs, getLogs, sendDiagnosticLogs } from "../lib/commands";
import { queryKeys } from "../lib/queryKeys";
import { toastError, toastSuccess } from "../lib/toast";
import { errorText } from "../lib/utils";

export const LOG_ENTRIES_SHOWN = 200;
export const LOGS_AUTO_REFRESH_MS = 2000;

export function useLogs(auto: boolean) {
  return useQuery({
    queryKey: queryKeys.logs,
    queryFn: () => getLogs(LOG_ENTRIES_SHOWN),
    refetchInterval: auto ? LOGS_AUTO_REFRESH_MS : false,
  });
}

export function useClearLogs() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: clearLogs,
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: queryKeys.logs });
      toastSuccess("Cleared", "Logs cleared");
    },
    onError: (error) => toastError("Clear Failed", errorText(error)),
  });
}

export function useSendDiagnosticLogs() {
  return useMutation({
    mutationFn: sendDiagnosticLogs,
    onSuccess: (result) => {
      if (!result.success) toastError("Send Failed", result.error || "Failed to send logs");
      // The support server may confirm a report without giving it a reference.
      else if (result.id) toastSuccess("Logs Sent", `Diagnostic report sent (ID: ${result.id.slice(0, 8)})`);
      else toastSuccess("Logs Sent", "Diagnostic report sent");
    },
    onError: (error) => toastError("Send Failed", errorText(error)),
  });
}
