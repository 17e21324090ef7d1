// What the page tests share: the real executable on the test display (AppDriver) with a
// private data directory, the test keyring claimed for the whole test (the program keeps
// its secrets there), every AI provider replaced by a fake server on 127.0.0.1 through
// the program's TAVRIN_*_BASE_URL variables, tavrin-cli on the same data directory and
// addresses, and the sidebar. After the test the secrets the program stored are taken out
// of the keyring again.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_driver.h"
#include "json/json.h"
#include "support/fake_anthropic.h"
#include "support/fake_gemini.h"
#include "support/fake_ollama.h"
#include "support/fake_openai.h"
#include "support/real_wordpress.h"
#include "support/test_keyring.h"
#include "support/wordpress_changes.h"

namespace tavrin::testing {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's environment for the fakes (also what `cli` runs with).
  std::map<std::string, std::string> provider_env() const;

  // Runs one command through tavrin-cli on the program's data directory; its JSON result
  // (the test fails unless it succeeded). Only while the window is not running: the
  // window holds the data directory.
  json::Json cli(const std::string& command, const json::Json& args, std::string* events = nullptr);

  // Adds a site through tavrin-cli (same rule as `cli`); its id, or "" (and a failed test).
  std::string add_site(const std::string& name, const std::string& url, const std::string& user,
                       const std::string& app_password);

  // Opens a page through its sidebar entry and waits for the page heading `heading`.
  bool open_page(const std::string& entry, const std::string& heading);

  // The AI settings the program has stored, read through its own command (reading, not
  // acting).
  json::Json stored_settings();

  // On the diagnostics page: clicks "Run Diagnostics", checks that it lists exactly the
  // `checks` as (name, status), in order, and that it ends with "All Checks Passed" and
  // `summary`. Screenshot "diagnostics".
  void run_diagnostics(const std::vector<std::pair<std::string, std::string>>& checks, const std::string& summary);

  AppDriver app_;
  FakeOpenAI openai_;
  FakeGemini gemini_;
  FakeAnthropic anthropic_;
  FakeVoyage voyage_;
  FakeOllama ollama_;
  std::optional<TestKeyring> keyring_;
};

// A page test against the test services' WordPress, with a fake Ollama whose embeddings
// count words and whose chat model does whatever a sync asks (cleaning, the site's
// profile, an anchor phrase of the source). Whatever the test changes on WordPress
// through `wordpress_` is undone after it (and checked).
class WordPressPageTest : public PageTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // On the Sites page: adds the test services' WordPress as `site_name` through the "Add
  // Site" sheet, typed in, its connection tested first, and waits for its row. Screenshots
  // "add-site-tested", "sites-added". False (and a failed test) when a step does not happen.
  bool add_site_through_form(const std::string& site_name);

  // On the Sites page, with the site `site_name` listed: clicks its "Analyze" and follows
  // the sync on its row. The sync is held at its first embedding request until the row
  // shows `held_step` with its bar (screenshot "sites-syncing"), then runs to its end,
  // which opens the site's opportunities. Checks that the page received every report of
  // the sync, for this site, in step order, and that the row showed them in that order.
  // The description of the "Analysis Complete" toast, or nullopt (and a failed test).
  std::optional<std::string> analyze_and_follow(const std::string& site_name, const std::string& held_step);

  // What the best row of the opportunities page links: the preview must show it and the
  // apply must write it.
  struct ExpectedLink {
    std::string source_title;
    std::string target_title;
    std::string target_url;
    std::string keyword;
  };
  // On the opportunities page: approves the first (best) row, opens its preview (its posts
  // and, under "After", the keyword linked to the target) and applies it from there ("Link
  // Applied"); the row then shows "Applied". Screenshots "approved", "preview", "applied".
  // False (and a failed test) when a step does not happen.
  bool apply_best_row(const ExpectedLink& link);

  // The page's id of the site listed as `name` (read through the command, not acted on).
  std::string site_id(const std::string& name);

  // What each row of the opportunities table shows: [source title, target title, keyword,
  // score as "NN%"].
  json::Json shown_opportunities();
  // How the table shows a score.
  static std::string percent(double score);

  RealWordPress wp_;
  std::optional<WordPressChanges> wordpress_;
};

// The heading of the page on show.
inline Locator page_heading(std::string text) {
  Locator heading = css("main h1");
  heading.text = std::move(text);
  return heading;
}

}  // namespace tavrin::testing
