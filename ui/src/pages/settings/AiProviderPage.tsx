// Choose the AI provider, connect it with its API key, and pick the embedding and chat
// models.
import { Brain, CheckCircle2, Cpu, Gem, KeyRound, Loader2, RefreshCw, Shield, Sparkles, XCircle, type LucideIcon } from "lucide-react";
import { ExternalAnchor } from "../../components/common/ExternalAnchor";
import { Alert, AlertDescription } from "../../components/ui/alert";
import { Badge } from "../../components/ui/badge";
import { Button } from "../../components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/ui/card";
import { PageHeader } from "../../components/ui/page-header";
import { Select } from "../../components/ui/select";
import { Separator } from "../../components/ui/separator";
import { cn } from "../../lib/utils";
import { PROVIDERS, VOYAGE_KEY, type KeyField, type ProviderId } from "./providers";
import { useAiProviderSetup } from "./useAiProviderSetup";

const ICONS: Record<ProviderId, LucideIcon> = { openai: Sparkles, anthropic: Brain, gemini: Gem, ollama: Cpu };

export function AiProviderPage() {
  const setup = useAiProviderSetup();
  const header = <PageHeader title="AI Provider" description="Configure AI provider and preferences" />;

  if (setup.loading) {
    return (
      <div>
        {header}
        <Card>
          <CardContent className="flex items-center justify-center gap-2 py-12 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading settings...
          </CardContent>
        </Card>
      </div>
    );
  }

  const card = setup.card;
  const Icon = card ? ICONS[card.id] : Sparkles;
  return (
    <div className="space-y-6">
      {header}

      <Card>
        <CardHeader>
          <CardTitle>Select Provider</CardTitle>
        </CardHeader>
        <CardContent className="grid grid-cols-2 gap-3 xl:grid-cols-4">
          {PROVIDERS.map((provider) => {
            const ProviderIcon = ICONS[provider.id];
            const chosen = provider.id === setup.selected;
            return (
              <button
                key={provider.id}
                type="button"
                aria-pressed={chosen}
                onClick={() => setup.choose(provider.id)}
                className={cn(
                  "relative flex flex-col items-start gap-2 rounded-lg border p-4 text-left transition-colors hover:bg-accent",
                  chosen && "border-primary ring-1 ring-primary",
                )}
              >
                {provider.badge && (
                  <Badge variant={provider.badge.variant} className="absolute right-2 top-2">
                    {provider.badge.label}
                  </Badge>
                )}
                <ProviderIcon className="h-6 w-6 text-primary" aria-hidden="true" />
                <span className="text-sm font-semibold">{provider.name}</span>
                <span className="text-xs text-muted-foreground">{provider.description}</span>
              </button>
            );
          })}
        </CardContent>
      </Card>

      {card && (
        <Card>
          <CardHeader className="flex-row items-center justify-between">
            <CardTitle className="flex items-center gap-2">
              <Icon className="h-5 w-5 text-primary" aria-hidden="true" />
              {card.name}
            </CardTitle>
            {setup.connected ? (
              <Badge variant="success" className="gap-1">
                <CheckCircle2 className="h-3.5 w-3.5" aria-hidden="true" />
                Connected
              </Badge>
            ) : (
              <Badge variant="secondary" className="gap-1">
                <XCircle className="h-3.5 w-3.5" aria-hidden="true" />
                Not Connected
              </Badge>
            )}
          </CardHeader>
          <CardContent className="space-y-4">
            {!setup.connected && card.key && (
              <>
                <KeyInput
                  id="api-key"
                  label="API Key"
                  field={card.key}
                  value={setup.apiKey}
                  onChange={setup.setApiKey}
                />
                {card.id === "anthropic" && (
                  <KeyInput
                    id="voyage-ai-key"
                    label="Voyage AI Key"
                    field={VOYAGE_KEY}
                    value={setup.voyageKey}
                    onChange={setup.setVoyageKey}
                  />
                )}
                <Button
                  className="w-full"
                  loading={setup.busy}
                  disabled={setup.keysMissing}
                  onClick={() => void setup.connect()}
                >
                  Connect
                </Button>
              </>
            )}
            {!setup.connected && !card.key && (
              <>
                <Alert>
                  <AlertDescription>
                    Ollama must be running on this computer and listening on port 11434 before you connect.
                  </AlertDescription>
                </Alert>
                <Button className="w-full" loading={setup.busy} onClick={() => void setup.connect()}>
                  Connect
                </Button>
              </>
            )}
            {setup.connected && setup.lists && (
              <>
                <Separator />
                <div className="flex items-center justify-between">
                  <span className="text-sm font-semibold">Models</span>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label="Refresh models"
                    disabled={setup.busy}
                    onClick={() => void setup.refresh()}
                  >
                    <RefreshCw className={cn("h-4 w-4", setup.busy && "animate-spin")} aria-hidden="true" />
                  </Button>
                </div>
                <div className="grid gap-4 sm:grid-cols-2">
                  <ModelSelect
                    label="Embedding"
                    models={setup.lists.embedding_models}
                    value={setup.embeddingModel}
                    onChange={setup.setEmbeddingModel}
                  />
                  <ModelSelect
                    label="Chat"
                    models={setup.lists.chat_models}
                    value={setup.chatModel}
                    onChange={setup.setChatModel}
                  />
                </div>
                <Button loading={setup.saving} onClick={() => void setup.save()}>
                  Save
                </Button>
              </>
            )}
          </CardContent>
        </Card>
      )}

      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <Shield className="h-3.5 w-3.5" aria-hidden="true" />
        Keys stored securely in system keychain
      </p>
    </div>
  );
}

function KeyInput({
  id,
  label,
  field,
  value,
  onChange,
}: {
  id: string;
  label: string;
  field: KeyField;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between">
        <label htmlFor={id} className="flex items-center gap-1.5 text-sm font-medium">
          <KeyRound className="h-3.5 w-3.5" aria-hidden="true" />
          {label}
        </label>
        <ExternalAnchor href={field.keyPage} className="text-xs text-primary">
          Get Key
        </ExternalAnchor>
      </div>
      <input
        id={id}
        type="password"
        autoComplete="off"
        spellCheck={false}
        placeholder={field.placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="h-9 w-full rounded-md border border-input bg-background px-3 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
    </div>
  );
}

// The chosen model stays an option even when the list lacks it, so the select shows what
// Save sends. It goes last: when another model is chosen the extra option leaves, and had
// it stood first every other option would move up one place, so that the next choice at
// the position of the previous one would fire no change event (WebKit compares positions)
// and Save would send the earlier model.
function ModelSelect({
  label,
  models,
  value,
  onChange,
}: {
  label: string;
  models: string[];
  value: string;
  onChange: (value: string) => void;
}) {
  const options = value !== "" && !models.includes(value) ? [...models, value] : models;
  return (
    <Select label={label} value={value} onChange={(event) => onChange(event.target.value)}>
      {options.map((model) => (
        <option key={model} value={model}>
          {model}
        </option>
      ))}
    </Select>
  );
}
