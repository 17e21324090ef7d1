// The stored AI provider settings and the commands that change them.
import { useQuery } from "@tanstack/react-query";
import { getAiSettings } from "../lib/commands";
import { queryKeys } from "../lib/queryKeys";

// The frame reads the settings with a longer freshness than the provider page.
export function useAiSettings(staleTime?: number) {
  return useQuery({ queryKey: queryKeys.aiSettings, queryFn: getAiSettings, ...(staleTime === undefined ? {} : { staleTime }) });
}
