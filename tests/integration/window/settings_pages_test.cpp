// The settings area in the real window, driven with real input only: choosing a provider,
// a key that fails its test and one that passes (into the test keyring), switching models
// with the re-processing warning, the logs page (its "Auto" switch, refresh, clearing and
// the send dialog: the page has no filter) and the diagnostics.
#include <gtest/gtest.h>

#include "page_test.h"
#include "support/fake_wordpress.h"

namespace tavrin::testing {
namespace {

class SettingsPagesTest : public PageTest {
 protected:
  // A site whose posts were embedded with Ollama's nomic-embed-text (768 dimensions):
  // choosing another embedding model afterwards needs a re-processing.
  void embed_a_site_with_ollama() {
    ollama_.set_dimension(768);
    const std::string topics[] = {"sourdough starters", "cast iron pans", "herb gardens"};
    for (int i = 0; i < 3; ++i) {
      wordpress_.add_post(i + 1, "All about " + topics[i],
                          "<p>This guide explains " + topics[i] + " step by step for beginners.</p>\n<p>It covers "
                          "the common mistakes, the tools you need and how to keep going when things fail.</p>");
    }
    auto site = add_site("Fixture Blog", wordpress_.base_url(), wordpress_.username(), wordpress_.password());
    ASSERT_FALSE(site.empty());
    cli("crawl_site", {{"siteId", site}});
    cli("save_ai_settings", {{"provider", "ollama"}});
    auto processed = cli("process_and_embed_site", {{"siteId", site}});
    ASSERT_GT(processed.value("chunks_embedded", 0), 0) << json::dump(processed);
  }

  // How many toasts with this title the page has shown so far.
  int toasts_titled(const std::string& title) {
    int count = 0;
    for (const auto& toast : app_.toasts()) count += toast.value("title", "") == title;
    return count;
  }

  // Launches the program a second time in the same session: it hands over to the running
  // window, which logs that it was asked to come forward.
  void launch_again() {
    AppDriver second;
    for (const auto& [name, value] : app_.env()) {
      if (name != "TAVRIN_AUTOMATION_SOCKET") second.set_env(name, value);
    }
    second.start();
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(60)), 0) << second.stdout_text() << second.stderr_text();
  }

  FakeWordPress wordpress_;
};

constexpr const char* kWrongKey = "sk-wrong-0000000000000000";

TEST_F(SettingsPagesTest, ProviderKeyModelsLogsAndDiagnosticsThroughThePages) {
  ASSERT_NO_FATAL_FAILURE(embed_a_site_with_ollama());
  openai_.set_models({"gpt-4.1", "gpt-4o", "gpt-4o-mini", "text-embedding-3-small", "text-embedding-ada-002"});
  openai_.set_dimension(1536);
  ASSERT_NO_FATAL_FAILURE(app_.launch());

  // ---- AI provider: the stored Ollama is chosen and connected.
  ASSERT_TRUE(open_page("AI Provider", "AI Provider"));
  auto card = [](const std::string& name) { return containing("button[aria-pressed]", name); };
  ASSERT_FALSE(app_.wait_for(R"(find({css: "button[aria-pressed=true]", text: "Ollama", contains: true}) &&
                                find({css: "main span", text: "Connected"}) && find({css: "select#embedding"}))",
                             "Ollama chosen and connected")
                   .is_null());
  app_.screenshot("ollama-connected");

  // ---- OpenAI with a key its test refuses: nothing is stored.
  ASSERT_TRUE(app_.click(card("OpenAI")));
  ASSERT_TRUE(app_.wait_text("Not Connected"));
  ASSERT_TRUE(app_.fill(css("#api-key"), kWrongKey));
  ASSERT_TRUE(app_.click(button("Connect")));
  auto refused = app_.wait_toast("Connection Failed");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("Incorrect API key provided"), std::string::npos) << *refused;
  EXPECT_EQ(stored_settings()["provider"], "ollama");
  app_.screenshot("openai-key-refused");

  // ---- The right key: tested, saved into the keyring, the provider switched; the sites
  // hold Ollama's vectors, so the page warns that they need re-processing.
  ASSERT_TRUE(app_.fill(css("#api-key"), openai_.api_key()));
  ASSERT_TRUE(app_.click(button("Connect")));
  auto connected = app_.wait_toast("Connected");
  ASSERT_TRUE(connected);
  EXPECT_EQ(*connected, "Successfully connected to OpenAI");
  auto warning = app_.wait_toast("Re-processing Required");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->starts_with("Embedding dimensions changed (768 → 1536)")) << *warning;
  ASSERT_TRUE(app_.wait_shown(css("select#embedding")));
  auto settings = stored_settings();
  EXPECT_EQ(settings["provider"], "openai");
  EXPECT_EQ(settings["has_api_key"], true);  // read back from the keyring
  // The key was used against the (fake) provider, and is never shown again.
  auto bearer = "Bearer " + openai_.api_key();
  bool tested = false, listed = false;
  for (const auto& request : openai_.requests()) {
    if (request.header("Authorization") != bearer) continue;
    tested = tested || request.path == FakeOpenAI::kEmbeddingsPath;
    listed = listed || request.path == FakeOpenAI::kModelsPath;
  }
  EXPECT_TRUE(tested);
  EXPECT_TRUE(listed);
  EXPECT_EQ(app_.eval_ok("return document.querySelectorAll('input[type=password]').length;"), 0);
  EXPECT_EQ(app_.eval_ok("return document.documentElement.outerHTML.includes(" + json::dump(json::Json(openai_.api_key())) +
                         ");"),
            false);
  app_.screenshot("openai-connected");

  // ---- Other models from the provider's own list, saved. The page first shows the lists'
  // first entries, then the stored models once it has read the settings again.
  ASSERT_FALSE(app_.wait_for("document.querySelector('select#embedding').value === " +
                                 json::dump(settings["embedding_model"]) +
                                 " && document.querySelector('select#chat').value === " +
                                 json::dump(settings["chat_model"]),
                             "the stored models shown")
                   .is_null());
  auto chat_options =
      app_.eval_ok("return [...document.querySelectorAll('select#chat option')].map(o => o.value);").dump();
  for (const char* model : {"gpt-4.1", "gpt-4o", "gpt-4o-mini"}) {
    EXPECT_NE(chat_options.find(model), std::string::npos) << chat_options;
  }
  ASSERT_TRUE(app_.choose(css("select#embedding"), "text-embedding-ada-002"));
  ASSERT_TRUE(app_.choose(css("select#chat"), "gpt-4o"));
  int warnings = toasts_titled("Re-processing Required");
  ASSERT_TRUE(app_.click(button("Save")));
  ASSERT_TRUE(app_.wait_toast("Settings Saved"));
  ASSERT_FALSE(app_.wait_for("(window.__toastsSeen || []).filter((t) => t.title === 'Re-processing Required').length > " +
                                 std::to_string(warnings),
                             "a second re-processing warning")
                   .is_null());
  settings = stored_settings();
  EXPECT_EQ(settings["embedding_model"], "text-embedding-ada-002");
  EXPECT_EQ(settings["chat_model"], "gpt-4o");
  app_.screenshot("models-saved");

  // ---- Logs: the page shows the buffer, with no key in it.
  ASSERT_TRUE(app_.click(button("Logs").inside("aside nav")));
  ASSERT_TRUE(app_.wait_shown(containing("main span", " entries")));
  ASSERT_TRUE(app_.wait_shown(containing("main li", "AI provider address from TAVRIN_OPENAI_BASE_URL: " +
                                                        openai_.base_url())));
  auto line = app_.text_of(containing("main li", "AI provider address from TAVRIN_OLLAMA_BASE_URL"));
  ASSERT_TRUE(line.is_string());
  EXPECT_NE(line.get<std::string>().find(" INF ai AI provider address"), std::string::npos) << line;
  auto page_text = app_.eval_ok("return document.body.innerText;").get<std::string>();
  EXPECT_EQ(page_text.find(openai_.api_key()), std::string::npos);
  EXPECT_EQ(page_text.find(kWrongKey), std::string::npos);
  app_.screenshot("logs");

  // Refresh fetches what was logged since.
  const std::string presented = "Another launch asked for the window; presenting it";
  launch_again();
  ASSERT_TRUE(app_.click(css("button[aria-label='Refresh logs']")));
  ASSERT_TRUE(app_.wait_shown(containing("main li", presented)));

  // Clearing empties the buffer.
  ASSERT_TRUE(app_.click(css("button[aria-label='Clear logs']")));
  auto cleared = app_.wait_toast("Cleared");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, "Logs cleared");
  ASSERT_FALSE(app_.wait_for(R"(!find({css: "main li", text: "Another launch", contains: true}))", "the list cleared")
                   .is_null());
  app_.screenshot("logs-cleared");

  // "Auto" follows the buffer without a refresh.
  ASSERT_TRUE(app_.click(exactly("main label", "Auto")));
  ASSERT_FALSE(app_.wait_for(R"(find({css: "[role=switch][aria-checked=true]"}))", "Auto on").is_null());
  launch_again();
  ASSERT_TRUE(app_.wait_shown(containing("main li", presented)));
  app_.screenshot("logs-auto");

  // The send dialog says what would be shared; cancelled (no report leaves the machine).
  ASSERT_TRUE(app_.click(button("Send to Support")));
  ASSERT_TRUE(app_.wait_shown(containing("[role=dialog]", "Send Diagnostic Logs")));
  EXPECT_TRUE(app_.wait_text("No API keys, passwords, or site content will be shared."));
  app_.screenshot("send-logs-dialog");
  ASSERT_TRUE(app_.click(button("Cancel").inside("[role=dialog]")));
  ASSERT_FALSE(app_.wait_for(R"(!document.querySelector("[role=dialog]"))", "the dialog closed").is_null());

  // ---- Diagnostics against the fake provider and the site.
  ASSERT_TRUE(open_page("Diagnostics", "Diagnostics"));
  run_diagnostics({{"AI API Key", "pass"},
                   {"Embedding", "pass"},
                   {"Vector Store", "pass"},
                   {"WordPress: Fixture Blog", "pass"},
                   {"Tavrin Helper: Fixture Blog", "skip"}},
                  "4 passed, 1 skipped");
}

}  // namespace
}  // namespace tavrin::testing
