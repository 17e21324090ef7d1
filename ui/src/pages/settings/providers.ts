// The AI providers the settings page offers, with the model lists it falls back to when the
// provider's own list cannot be read.
import type { ModelsResponse } from "../../lib/types";

export type ProviderId = "openai" | "anthropic" | "gemini" | "ollama";

export interface KeyField {
  placeholder: string;
  keyPage: string;
}

export interface ProviderCard {
  id: ProviderId;
  name: string;
  description: string;
  badge?: { label: string; variant: "default" | "secondary" };
  key?: KeyField;
}

export const PROVIDERS: ProviderCard[] = [
  {
    id: "openai",
    name: "OpenAI",
    description: "GPT + embeddings",
    badge: { label: "Recommended", variant: "default" },
    key: { placeholder: "sk-...", keyPage: "https://platform.openai.com/api-keys" },
  },
  {
    id: "anthropic",
    name: "Anthropic",
    description: "Claude + Voyage",
    key: { placeholder: "sk-ant-...", keyPage: "https://console.anthropic.com/settings/keys" },
  },
  {
    id: "gemini",
    name: "Gemini",
    description: "Google AI",
    key: { placeholder: "AIza...", keyPage: "https://aistudio.google.com/app/apikey" },
  },
  { id: "ollama", name: "Ollama", description: "Local, free", badge: { label: "Free", variant: "secondary" } },
];

// Anthropic's embeddings come from Voyage AI, whose key is stored under the provider word "voyage".
export const VOYAGE_KEY: KeyField = { placeholder: "pa-...", keyPage: "https://dash.voyageai.com/api-keys" };
export const VOYAGE_PROVIDER = "voyage";

export const BUILT_IN_MODELS: Record<ProviderId, ModelsResponse> = {
  openai: {
    embedding_models: ["text-embedding-3-small", "text-embedding-3-large"],
    chat_models: ["gpt-4o-mini", "gpt-4o", "gpt-4.1"],
  },
  anthropic: {
    embedding_models: ["voyage-3-lite", "voyage-3", "voyage-code-3"],
    chat_models: ["claude-sonnet-4-20250514", "claude-3-5-haiku-20241022"],
  },
  gemini: { embedding_models: ["text-embedding-004"], chat_models: ["gemini-2.0-flash", "gemini-1.5-pro"] },
  ollama: { embedding_models: ["nomic-embed-text", "all-minilm"], chat_models: ["llama3.2", "mistral"] },
};

export function providerCard(id: string): ProviderCard | undefined {
  return PROVIDERS.find((card) => card.id === id);
}
