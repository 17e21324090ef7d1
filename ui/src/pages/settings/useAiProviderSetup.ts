// The AI provider page's state and actions: the chosen card, the typed keys (sent to the
// keychain through the commands and never shown again), the model lists and the chosen
// models.
import { useEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useAiSettings } from "../../hooks/aiSettings";
import { fetchModels, saveAiSettings, saveApiKey, testApiKey } from "../../lib/commands";
import { queryKeys } from "../../lib/queryKeys";
import { toastError, toastSuccess } from "../../lib/toast";
import type { ModelsResponse } from "../../lib/types";
import { errorText } from "../../lib/utils";
import { BUILT_IN_MODELS, providerCard, VOYAGE_PROVIDER, type ProviderId } from "./providers";

const DEFAULT_PROVIDER = "openai";

function builtInModels(provider: string): ModelsResponse {
  return BUILT_IN_MODELS[provider as ProviderId] ?? { embedding_models: [], chat_models: [] };
}

export function useAiProviderSetup() {
  const queryClient = useQueryClient();
  const settings = useAiSettings();
  const [selected, setSelected] = useState<string>(DEFAULT_PROVIDER);
  const [apiKey, setApiKey] = useState("");
  const [voyageKey, setVoyageKey] = useState("");
  const [embeddingModel, setEmbeddingModel] = useState("");
  const [chatModel, setChatModel] = useState("");
  const [lists, setLists] = useState<ModelsResponse | null>(null);
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  // The card shown right now: a model list that arrives for another one is dropped.
  const shown = useRef(selected);

  const select = (provider: string) => {
    shown.current = provider;
    setSelected(provider);
  };

  const showModels = (provider: string, models: ModelsResponse) => {
    if (shown.current !== provider) return false;
    setLists(models);
    return true;
  };

  // Shows the provider's lists (the built-in ones when they cannot be read) and chooses
  // the kept models, or else the first of each list.
  const loadModels = async (provider: string, keptEmbedding?: string | null, keptChat?: string | null) => {
    const models = await fetchModels(provider).catch(() => builtInModels(provider));
    if (!showModels(provider, models)) return;
    setEmbeddingModel(keptEmbedding || models.embedding_models[0] || "");
    setChatModel(keptChat || models.chat_models[0] || "");
  };

  const stored = settings.data;
  const connectedTo = (provider: string) => stored?.has_api_key === true && stored.provider === provider;

  // A first answer, or one that differs from the last (an equal one keeps its identity), so a
  // refetch on focus never resets what the user is choosing.
  useEffect(() => {
    if (!stored) return;
    const provider = stored.provider || DEFAULT_PROVIDER;
    select(provider);
    if (stored.has_api_key) void loadModels(provider, stored.embedding_model, stored.chat_model);
  }, [stored]);

  const choose = (provider: string) => {
    setApiKey("");
    setVoyageKey("");
    if (provider === shown.current) return;
    select(provider);
    setLists(null);
    // The connected provider's card shows its models again, not an empty body.
    if (connectedTo(provider)) void loadModels(provider, stored?.embedding_model, stored?.chat_model);
  };

  const card = providerCard(selected);
  // Anthropic's embeddings need the Voyage AI key as well.
  const keysMissing =
    card?.key !== undefined && (apiKey.trim() === "" || (selected === "anthropic" && voyageKey.trim() === ""));

  const connect = async () => {
    const provider = selected;
    if (keysMissing) {
      toastError("API Key Required", "Please enter your API key");
      return;
    }
    setBusy(true);
    try {
      if (provider !== "ollama") {
        const test = await testApiKey(provider, apiKey);
        if (!test.success) {
          toastError("Connection Failed", test.error || "Invalid API key");
          return;
        }
        await saveApiKey(provider, apiKey);
        if (provider === "anthropic") await saveApiKey(VOYAGE_PROVIDER, voyageKey);
      }
      const warning = await saveAiSettings(provider);
      await loadModels(provider);
      if (warning) toastError("Re-processing Required", warning);
      toastSuccess("Connected", `Successfully connected to ${providerCard(provider)?.name ?? provider}`);
      void queryClient.invalidateQueries({ queryKey: queryKeys.aiSettings });
      setApiKey("");
      setVoyageKey("");
    } catch (error) {
      toastError("Connection Error", errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const refresh = async () => {
    const provider = selected;
    setBusy(true);
    try {
      const models = await fetchModels(provider);
      if (showModels(provider, models)) toastSuccess("Models Refreshed", "Available models have been updated");
    } catch {
      toastError("Refresh Failed", "Using cached model list");
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      const warning = await saveAiSettings(selected, embeddingModel, chatModel);
      if (warning) toastError("Re-processing Required", warning);
      toastSuccess("Settings Saved", "Your AI configuration has been saved");
      void queryClient.invalidateQueries({ queryKey: queryKeys.aiSettings });
    } catch (error) {
      toastError("Save Failed", errorText(error));
    } finally {
      setSaving(false);
    }
  };

  return {
    loading: settings.isPending,
    selected,
    card,
    connected: connectedTo(selected),
    apiKey,
    setApiKey,
    voyageKey,
    setVoyageKey,
    keysMissing,
    lists,
    embeddingModel,
    setEmbeddingModel,
    chatModel,
    setChatModel,
    busy,
    saving,
    choose,
    connect,
    refresh,
    save,
  };
}
