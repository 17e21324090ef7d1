// Shown above the main area while the stored AI settings have no API key. Nothing shows
// while they load or when reading them failed.
import { AlertTriangle } from "lucide-react";
import { useAiSettings } from "../../hooks/aiSettings";
import { useNavigation } from "../../lib/navigation";
import { AI_SETTINGS_FRAME_STALE_TIME_MS } from "../../lib/queryKeys";

export function ProviderBanner() {
  const { navigate } = useNavigation();
  const settings = useAiSettings(AI_SETTINGS_FRAME_STALE_TIME_MS);
  if (settings.data?.has_api_key !== false) return null;
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={() => navigate("settings")}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") navigate("settings");
      }}
      className="flex w-full cursor-pointer items-center gap-2 border-b border-warning/30 bg-warning/15 px-6 py-2.5 text-sm"
    >
      <AlertTriangle className="h-4 w-4 shrink-0 text-warning" aria-hidden="true" />
      <span className="font-medium">AI provider not configured</span>
      <span className="text-muted-foreground">— Add your API key to start analyzing</span>
      <span className="ml-auto font-medium text-primary">Configure</span>
    </div>
  );
}
