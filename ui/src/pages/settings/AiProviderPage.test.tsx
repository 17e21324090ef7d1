import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetToasts } from "../../lib/toast";
import type { AISettings } from "../../lib/types";
import { installFakeBridge, removeFakeBridge, type FakeHandler } from "../../../test/fakeBridge";
import { deferred, failing } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const toastTitles = () => screen.queryAllByRole("status").map((status) => status.querySelector("p")?.textContent);
const toast = (title: string) => screen.findByText(title, { selector: "[role=status] p" });
const card = (name: string) => screen.getByText(name, { selector: "button span" }).closest("button")!;
const optionsOf = (label: string) =>
  Array.from(screen.getByLabelText(label).querySelectorAll("option")).map((option) => option.textContent);

// Stored settings that change as the commands write them, like the native side.
function backend(initial: Partial<AISettings> = {}, overrides: Record<string, FakeHandler> = {}) {
  const stored: AISettings = { provider: "openai", embedding_model: null, chat_model: null, has_api_key: false, ...initial };
  const keys = new Map<string, string>();
  const bridge = installFakeBridge({
    get_ai_settings: () => ({ ...stored }),
    test_api_key: () => ({ success: true, error: null }),
    save_api_key: ({ provider, apiKey }) => {
      keys.set(provider as string, apiKey as string);
      return null;
    },
    save_ai_settings: ({ provider, embeddingModel, chatModel }) => {
      stored.provider = provider as string;
      stored.embedding_model = (embeddingModel as string | undefined) ?? stored.embedding_model;
      stored.chat_model = (chatModel as string | undefined) ?? stored.chat_model;
      stored.has_api_key = provider === "ollama" || keys.has(provider as string);
      return null;
    },
    fetch_models: ({ provider }) => ({
      embedding_models: [`${provider}-embed-a`, `${provider}-embed-b`],
      chat_models: [`${provider}-chat-a`, `${provider}-chat-b`],
    }),
    ...overrides,
  });
  return { bridge, stored, keys };
}

beforeEach(() => resetToasts());
afterEach(() => removeFakeBridge());

describe("AiProviderPage", () => {
  it("says it is loading until the settings arrive", async () => {
    const answer = deferred<AISettings>();
    installFakeBridge({ get_ai_settings: () => answer.promise });
    renderApp({ page: "settings" });
    expect(screen.getByText("Loading settings...")).toBeInTheDocument();
    expect(screen.getByText("Configure AI provider and preferences")).toBeInTheDocument();
    await act(async () => answer.resolve({ provider: "openai", embedding_model: null, chat_model: null, has_api_key: false }));
    expect(await screen.findByText("Select Provider")).toBeInTheDocument();
  });

  it("shows the providers and the key form of one that is not connected", async () => {
    backend();
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    for (const [name, description] of [
      ["OpenAI", "GPT + embeddings"],
      ["Anthropic", "Claude + Voyage"],
      ["Gemini", "Google AI"],
      ["Ollama", "Local, free"],
    ]) {
      expect(within(card(name)).getByText(description)).toBeInTheDocument();
    }
    expect(within(card("OpenAI")).getByText("Recommended")).toBeInTheDocument();
    expect(within(card("Ollama")).getByText("Free")).toBeInTheDocument();
    expect(card("OpenAI")).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText("Not Connected")).toBeInTheDocument();
    expect(screen.getByLabelText("API Key")).toHaveAttribute("type", "password");
    expect(screen.getByRole("link", { name: "Get Key" }).getAttribute("href")).toMatch(/^https:\/\//);
    expect(screen.getByRole("button", { name: "Connect" })).toBeDisabled();
    fireEvent.change(screen.getByLabelText("API Key"), { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "Connect" })).toBeDisabled();
    expect(screen.getByText("Keys stored securely in system keychain")).toBeInTheDocument();
  });

  it("opens on the stored provider with its models", async () => {
    const { bridge } = backend({
      provider: "gemini",
      has_api_key: true,
      embedding_model: "gemini-embed-b",
      chat_model: "gemini-chat-b",
    });
    renderApp({ page: "settings-ai" });
    expect(await screen.findByText("Connected")).toBeInTheDocument();
    expect(card("Gemini")).toHaveAttribute("aria-pressed", "true");
    expect(await screen.findByLabelText("Embedding")).toHaveValue("gemini-embed-b");
    expect(screen.getByLabelText("Chat")).toHaveValue("gemini-chat-b");
    expect(bridge.callsOf("fetch_models")).toEqual([{ provider: "gemini" }]);
    expect(screen.queryByLabelText("API Key")).toBeNull();
  });

  it("connects with the key as typed, saves it, then the provider alone, and never shows the key again", async () => {
    const { bridge } = backend();
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    fireEvent.change(screen.getByLabelText("API Key"), { target: { value: "  sk-secret-1  " } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await toast("Connected")).toBeInTheDocument();
    expect(screen.getByText("Successfully connected to OpenAI")).toBeInTheDocument();
    expect(bridge.callsOf("test_api_key")).toEqual([{ provider: "openai", apiKey: "  sk-secret-1  " }]);
    expect(bridge.callsOf("save_api_key")).toEqual([{ provider: "openai", apiKey: "  sk-secret-1  " }]);
    expect(bridge.callsOf("save_ai_settings")[0]).toEqual({ provider: "openai" });
    // The settings are read again and the card turns connected, with its models and no key field.
    expect(await screen.findByLabelText("Embedding")).toHaveValue("openai-embed-a");
    expect(screen.getByText("Connected", { selector: "span" })).toBeInTheDocument();
    expect(screen.queryByLabelText("API Key")).toBeNull();
    expect(document.body.innerHTML).not.toContain("sk-secret-1");
    await waitFor(() => expect(bridge.callsOf("get_ai_settings").length).toBeGreaterThan(1));
  });

  it("connects Ollama without a key", async () => {
    const { bridge } = backend({}, { fetch_models: failing("Failed to fetch models: connection refused") });
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    fireEvent.click(card("Ollama"));
    expect(screen.getByRole("alert")).toHaveTextContent("11434");
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await toast("Connected")).toBeInTheDocument();
    expect(screen.getByText("Successfully connected to Ollama")).toBeInTheDocument();
    expect(bridge.callsOf("test_api_key")).toHaveLength(0);
    expect(bridge.callsOf("save_api_key")).toHaveLength(0);
    expect(bridge.callsOf("save_ai_settings")[0]).toEqual({ provider: "ollama" });
    // The model list could not be read: the built-in lists, first entries chosen.
    expect(await screen.findByLabelText("Embedding")).toHaveValue("nomic-embed-text");
    expect(screen.getByLabelText("Chat")).toHaveValue("llama3.2");
    expect(optionsOf("Embedding")).toEqual(["nomic-embed-text", "all-minilm"]);
    expect(optionsOf("Chat")).toEqual(["llama3.2", "mistral"]);
    expect(toastTitles()).toEqual(["Connected"]);
  });

  it("needs the Voyage AI key for Anthropic and stores both keys", async () => {
    const { bridge } = backend();
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    fireEvent.click(card("Anthropic"));
    fireEvent.change(screen.getByLabelText("API Key"), { target: { value: "sk-ant-1" } });
    expect(screen.getByRole("button", { name: "Connect" })).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Voyage AI Key"), { target: { value: "pa-2" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await toast("Connected")).toBeInTheDocument();
    expect(screen.getByText("Successfully connected to Anthropic")).toBeInTheDocument();
    expect(bridge.callsOf("test_api_key")).toEqual([{ provider: "anthropic", apiKey: "sk-ant-1" }]);
    expect(bridge.callsOf("save_api_key")).toEqual([
      { provider: "anthropic", apiKey: "sk-ant-1" },
      { provider: "voyage", apiKey: "pa-2" },
    ]);
  });

  it.each([
    ["without an error text", { success: false, error: null }, "Invalid API key"],
    ["with the provider's error", { success: false, error: "OpenAI API error (401): Incorrect API key" }, "OpenAI API error (401): Incorrect API key"],
  ])("stops at a key that fails its test %s", async (_, result, text) => {
    const { bridge } = backend({}, { test_api_key: () => result });
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    fireEvent.change(screen.getByLabelText("API Key"), { target: { value: "sk-bad" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await toast("Connection Failed")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(bridge.callsOf("save_api_key")).toHaveLength(0);
    expect(bridge.callsOf("save_ai_settings")).toHaveLength(0);
    await waitFor(() => expect(screen.getByRole("button", { name: "Connect" })).toBeEnabled());
  });

  it("ends the sequence with Connection Error when storing the key fails", async () => {
    const { bridge } = backend({}, { save_api_key: failing("Keychain unavailable: no Secret Service") });
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    fireEvent.change(screen.getByLabelText("API Key"), { target: { value: "sk-1" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await toast("Connection Error")).toBeInTheDocument();
    expect(screen.getByText("Keychain unavailable: no Secret Service")).toBeInTheDocument();
    expect(bridge.callsOf("save_ai_settings")).toHaveLength(0);
    expect(screen.getByLabelText("API Key")).toHaveValue("sk-1");
  });

  it("warns that sites need re-processing and still saves", async () => {
    const warning = "Embedding dimensions changed (1536 → 3072). You need to re-process your sites for the new provider to work correctly.";
    const { bridge } = backend(
      { provider: "openai", has_api_key: true, embedding_model: "openai-embed-a", chat_model: "openai-chat-a" },
      { save_ai_settings: ({ embeddingModel }) => (embeddingModel === "openai-embed-b" ? warning : null) },
    );
    renderApp({ page: "settings-ai" });
    fireEvent.change(await screen.findByLabelText("Embedding"), { target: { value: "openai-embed-b" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await toast("Settings Saved")).toBeInTheDocument();
    expect(toastTitles()).toEqual(["Re-processing Required", "Settings Saved"]);
    expect(screen.getByText(warning)).toBeInTheDocument();
    expect(screen.getByText("Your AI configuration has been saved")).toBeInTheDocument();
    expect(bridge.callsOf("save_ai_settings")).toEqual([
      { provider: "openai", embeddingModel: "openai-embed-b", chatModel: "openai-chat-a" },
    ]);
  });

  it("reports a failed save", async () => {
    backend(
      { provider: "openai", has_api_key: true },
      { save_ai_settings: failing("Database error: disk I/O error") },
    );
    renderApp({ page: "settings-ai" });
    fireEvent.click(await screen.findByRole("button", { name: "Save" }));
    expect(await toast("Save Failed")).toBeInTheDocument();
    expect(screen.getByText("Database error: disk I/O error")).toBeInTheDocument();
  });

  it("keeps the chosen models as options when a refreshed list lacks them", async () => {
    let lists = { embedding_models: ["e-1", "e-2"], chat_models: ["c-1"] };
    backend(
      { provider: "openai", has_api_key: true, embedding_model: "e-2", chat_model: "c-1" },
      { fetch_models: () => lists },
    );
    renderApp({ page: "settings-ai" });
    expect(await screen.findByLabelText("Embedding")).toHaveValue("e-2");
    lists = { embedding_models: ["e-3"], chat_models: ["c-4", "c-5"] };
    fireEvent.click(screen.getByRole("button", { name: "Refresh models" }));
    expect(await toast("Models Refreshed")).toBeInTheDocument();
    expect(screen.getByText("Available models have been updated")).toBeInTheDocument();
    expect(optionsOf("Embedding")).toEqual(["e-3", "e-2"]);
    expect(optionsOf("Chat")).toEqual(["c-4", "c-5", "c-1"]);
    expect(screen.getByLabelText("Embedding")).toHaveValue("e-2");
    expect(screen.getByLabelText("Chat")).toHaveValue("c-1");
  });

  it("keeps the lists on show when a refresh fails", async () => {
    let fail = false;
    backend(
      { provider: "openai", has_api_key: true },
      {
        fetch_models: () => {
          if (fail) throw "Failed to fetch models: timed out";
          return { embedding_models: ["e-1"], chat_models: ["c-1"] };
        },
      },
    );
    renderApp({ page: "settings-ai" });
    expect(await screen.findByLabelText("Embedding")).toHaveValue("e-1");
    fail = true;
    fireEvent.click(screen.getByRole("button", { name: "Refresh models" }));
    expect(await toast("Refresh Failed")).toBeInTheDocument();
    expect(screen.getByText("Using cached model list")).toBeInTheDocument();
    expect(optionsOf("Embedding")).toEqual(["e-1"]);
  });

  it("shows the connected provider's models again when its card is chosen again", async () => {
    backend({ provider: "gemini", has_api_key: true, embedding_model: "gemini-embed-b", chat_model: "gemini-chat-a" });
    renderApp({ page: "settings-ai" });
    await screen.findByLabelText("Embedding");
    fireEvent.click(card("Gemini"));
    expect(screen.getByLabelText("Embedding")).toHaveValue("gemini-embed-b");
    fireEvent.click(card("OpenAI"));
    expect(screen.queryByLabelText("Embedding")).toBeNull();
    expect(screen.getByText("Not Connected")).toBeInTheDocument();
    expect(screen.getByLabelText("API Key")).toHaveValue("");
    fireEvent.click(card("Gemini"));
    expect(await screen.findByLabelText("Embedding")).toHaveValue("gemini-embed-b");
    expect(screen.getByLabelText("Chat")).toHaveValue("gemini-chat-a");
  });

  it("empties a typed key when another card is chosen", async () => {
    backend();
    renderApp({ page: "settings-ai" });
    await screen.findByText("Select Provider");
    fireEvent.change(screen.getByLabelText("API Key"), { target: { value: "sk-typed" } });
    fireEvent.click(card("Gemini"));
    expect(screen.getByLabelText("API Key")).toHaveValue("");
    fireEvent.click(card("OpenAI"));
    expect(screen.getByLabelText("API Key")).toHaveValue("");
  });
});
