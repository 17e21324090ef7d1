// The whole job in the real window, as a user runs it, with real input only: a fresh
// program (private data directory and keyring) chooses Ollama (the fake, through the
// endpoint override) on the AI provider page, adds the test services' WordPress through
// the form, runs the sync from the site's row and follows it to its end, previews the
// best opportunity and applies it, and runs the diagnostics. WordPress then holds exactly
// one new link in that post and every other byte of every post is as before.
//
// The fixture's posts are too short to link from: four longer ones are published first.
// Everything the test changed on WordPress is put back afterwards (and checked).
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "page_test.h"

namespace tavrin::testing {
namespace {

constexpr const char* kSiteName = "Test Services Garden";

class EndToEndTest : public WordPressPageTest {
 protected:
  // The stored content of every post of the site (the fixture's and the published ones),
  // by WordPress id.
  std::map<std::int64_t, std::string> every_post(const std::vector<std::int64_t>& published) {
    std::map<std::int64_t, std::string> contents;
    for (auto id : published) contents.emplace(id, wordpress_->raw(id));
    for (const auto& item : wp_.posts) contents.emplace(item.id, wordpress_->raw(item.id));
    return contents;
  }
};

TEST_F(EndToEndTest, ChooseOllamaAddTheSiteSyncApplyTheBestLinkAndRunTheDiagnostics) {
  auto published = wordpress_->publish_long_posts();
  for (auto id : published) ASSERT_GT(id, 0);
  ASSERT_NO_FATAL_FAILURE(app_.launch());
  app_.screenshot("dashboard-empty");

  // ---- AI provider: Ollama, which needs no key, connected.
  ASSERT_TRUE(open_page("AI Provider", "AI Provider"));
  ASSERT_TRUE(app_.click(containing("button[aria-pressed]", "Ollama")));
  ASSERT_TRUE(app_.wait_text("Ollama must be running on this computer and listening on port 11434 before you connect."));
  app_.screenshot("ollama-chosen");
  ASSERT_TRUE(app_.click(button("Connect").inside("main")));
  auto connected = app_.wait_toast("Connected");
  ASSERT_TRUE(connected);
  EXPECT_EQ(*connected, "Successfully connected to Ollama");
  ASSERT_TRUE(app_.wait_shown(exactly("main span", "Connected")));
  ASSERT_TRUE(app_.wait_shown(css("select#embedding")));
  EXPECT_EQ(stored_settings()["provider"], "ollama");
  EXPECT_FALSE(ollama_.requests_to(FakeOllama::kTagsPath).empty()) << "the page did not list Ollama's models";
  app_.screenshot("ollama-connected");

  // ---- The site, added through the form.
  ASSERT_TRUE(open_page("Sites", "Sites"));
  ASSERT_TRUE(app_.wait_text("No sites connected"));
  ASSERT_TRUE(add_site_through_form(kSiteName));

  // ---- The sync, followed on the row to its end; it opens the site's opportunities.
  auto analysed = analyze_and_follow(kSiteName, "Embedding");
  ASSERT_TRUE(analysed);
  std::smatch found;
  ASSERT_TRUE(std::regex_match(*analysed, found, std::regex(R"(Found (\d+) link opportunities)"))) << *analysed;
  const int count = std::stoi(found[1]);
  ASSERT_GT(count, 0);
  ASSERT_TRUE(app_.wait_shown(exactly("main span", std::to_string(count) + " total")));
  ASSERT_TRUE(app_.wait_shown(css("main tbody tr")));

  // The table shows the command's first page, best score first.
  const std::string id = site_id(kSiteName);
  auto listed = app_.eval_ok(R"JS(return await window.__TAVRIN__.invoke("get_opportunities", {siteId: )JS" +
                             json::dump(json::Json(id)) + R"JS(, page: 1, perPage: 10});)JS");
  const auto& items = listed["items"];
  ASSERT_EQ(items.size(), std::min<std::size_t>(count, 10)) << json::dump(listed);
  json::Json expected_rows = json::Json::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (i > 0) {
      EXPECT_GE(items[i - 1]["score"].get<double>(), item["score"].get<double>()) << json::dump(items);
    }
    expected_rows.push_back({item["source_title"], item["target_title"], item["keyword"],
                             percent(item["score"].get<double>())});
  }
  EXPECT_EQ(shown_opportunities(), expected_rows);
  app_.screenshot("opportunities");

  // ---- The best previewed and applied; WordPress then holds exactly its link.
  const auto& best = items[0];
  const auto source = best["source_post_id"].get<std::int64_t>();
  const std::string target_url = best["target_url"], keyword = best["keyword"];
  auto before = every_post(published);
  ASSERT_TRUE(before.contains(source)) << source;
  wordpress_->will_change(source);
  ASSERT_TRUE(apply_best_row({best["source_title"], best["target_title"], target_url, keyword}));
  for (const auto& [post, content] : every_post(published)) {
    if (post == source) {
      EXPECT_TRUE(one_link_added(before[post], content, target_url, keyword));
    } else {
      EXPECT_EQ(content, before[post]) << "post " << post << " changed";
    }
  }

  // ---- The diagnostics: the provider, the store and the site pass; the helper plugin is
  // not installed on the test WordPress.
  ASSERT_TRUE(open_page("Diagnostics", "Diagnostics"));
  run_diagnostics({{"AI API Key", "skip"},
                   {"Embedding", "pass"},
                   {"Ollama Server", "pass"},
                   {"Vector Store", "pass"},
                   {"WordPress: Test Services Garden", "pass"},
                   {"Tavrin Helper: Test Services Garden", "skip"}},
                  "4 passed, 2 skipped");
}

}  // namespace
}  // namespace tavrin::testing
