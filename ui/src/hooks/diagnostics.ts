// The diagnostic self-test; a new run drops the previous result.
import { useMutation } from "@tanstack/react-query";
import { runDiagnostics } from "../lib/commands";
import { toastError, toastSuccess } from "../lib/toast";
import { errorText } from "../lib/utils";

export function useRunDiagnostics() {
  return useMutation({
    mutationFn: runDiagnostics,
    onSuccess: (result) => {
      if (result.failed === 0) toastSuccess("All Checks Passed", `${result.passed} passed, ${result.skipped} skipped`);
      else toastError("Issues Found", `${result.failed} check${result.failed > 1 ? "s" : ""} failed`);
    },
    onError: (error) => toastError("Diagnostics Failed", errorText(error)),
  });
}
