/*
 * Shared fixtures for the window tests. PageTest claims a test keyring, points the launched
 * program at the fake AI providers through environment variables, and on tear-down deletes from
 * the keyring every secret the program's database says it stored there. WordPressPageTest adds the
 * real WordPress, with a record of changes to undo, and a scripted fake Ollama. The helpers drive
 * the window through app_ (clicks, waits, injected JavaScript) and return false or nullopt when a
 * wait fails, so the caller can assert on the result. analyze_and_follow installs listeners before
 * clicking Analyze, holds the fake's embed path until the row shows the held step, then checks
 * that the progress reports and the row's status went through the steps in order.
 */
#include "page_test.h"

#include <fmt/format.h>

#include <cmath>

#include "storage/db/database.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "support/anchor_request.h"
#include "support/cli.h"
#include "support/fake_vectors.h"

namespace tavrin::testing {

void PageTest::SetUp() {
  // The window needs the test display, so the test stops here before claiming anything.
  ASSERT_FALSE(AppDriver::test_display().empty())
      << "TAVRIN_TEST_DISPLAY is not set: run the tests through scripts/with-test-services (display service)";
  auto keyring = TestKeyring::claim();
  ASSERT_TRUE(keyring) << keyring.error();
  keyring_.emplace(std::move(*keyring));
  // These are set before launch so the program talks only to the fakes.
  for (const auto& [name, value] : provider_env()) app_.set_env(name, value);
}

void PageTest::TearDown() {
  // The program is stopped first, so its database is read once it has finished running.
  app_.stop();
  // Whatever the program put into the keyring (API keys, site passwords) leaves with the
  // test: the keyring is shared by the whole run.
  auto path = app_.data_home() / "com.tavrin.app" / "tavrin.db";
  // With no database, the program stored nothing, and there is nothing to delete.
  if (!std::filesystem::exists(path)) return;
  auto db = storage::db::Database::open(path);
  ASSERT_TRUE(db) << db.error().message;
  // A settings row whose value is the keychain marker names a secret held in the keyring. Each
  // such key is deleted through SecretStore.
  auto keys = (*(*db)->conn())->query_all(
      "SELECT key FROM settings WHERE value = ?1", [](storage::db::RowReader& row) { return row.text(0); },
      std::string(storage::kKeychainMarker));
  ASSERT_TRUE(keys) << keys.error().message;
  for (const auto& key : *keys) EXPECT_TRUE(storage::SecretStore::delete_secret(**db, key)) << key;
}

std::map<std::string, std::string> PageTest::provider_env() const {
  return {{"TAVRIN_OPENAI_BASE_URL", openai_.base_url()},
          {"TAVRIN_GEMINI_BASE_URL", gemini_.base_url()},
          {"TAVRIN_ANTHROPIC_BASE_URL", anthropic_.base_url()},
          {"TAVRIN_VOYAGE_BASE_URL", voyage_.base_url()},
          {"TAVRIN_OLLAMA_BASE_URL", ollama_.base_url()}};
}

json::Json PageTest::cli(const std::string& command, const json::Json& args, std::string* events) {
  // The command uses the window's data directory and provider environment, so it sees the same
  // database and fakes as the window.
  return run_cli(app_.data_home(), command, args, events, provider_env());
}

std::string PageTest::add_site(const std::string& name, const std::string& url, const std::string& user,
                               const std::string& app_password) {
  auto site = cli("add_site",
                  {{"request", {{"name", name}, {"url", url}, {"username", user}, {"app_password", app_password}}}});
  EXPECT_TRUE(site.contains("id")) << json::dump(site);
  // If the result has no id, an empty string is returned and the failure is already recorded.
  return site.value("id", "");
}

bool PageTest::open_page(const std::string& entry, const std::string& heading) {
  // The && stops the wait for the heading when the navigation click fails.
  return app_.click(button(entry).inside("aside nav")) && app_.wait_shown(page_heading(heading));
}

json::Json PageTest::stored_settings() {
  return app_.eval_ok(R"JS(return await window.__TAVRIN__.invoke("get_ai_settings");)JS");
}

void PageTest::run_diagnostics(const std::vector<std::pair<std::string, std::string>>& checks,
                               const std::string& summary) {
  // checks.back() below needs at least one expected check.
  ASSERT_FALSE(checks.empty());
  ASSERT_TRUE(app_.click(button("Run Diagnostics")));
  // The last expected check being shown is taken as the list having finished.
  ASSERT_TRUE(app_.wait_shown(containing("main li", checks.back().first)));
  // Each row is read as [name, status], with the status coming from its icon's aria-label.
  auto listed = app_.eval_ok(R"JS(
    return [...document.querySelectorAll("main ul li")].map((li) => [
      li.querySelector("p").textContent, li.querySelector("svg[aria-label]").getAttribute("aria-label")]);
  )JS");
  json::Json expected = json::Json::array();
  for (const auto& [name, status] : checks) expected.push_back({name, status});
  EXPECT_EQ(listed, expected);
  // The toast is found by the title "All Checks Passed", and its text is compared with the
  // summary, e.g. "4 passed, 2 skipped".
  auto outcome = app_.wait_toast("All Checks Passed");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, summary);
  app_.screenshot("diagnostics");
}

namespace {

// Records, in the page, every "sync_progress" report (window.__syncSeen) and each new
// look of the status cell of the row of `name` (window.__rowSeen: its text and, with a
// bar, "[value/max]"). Only listens and reads.
std::string follow_row_js(const std::string& name) {
  // The name is embedded as a JSON literal so that quotes in it stay intact. The sync_progress
  // listener is added only once per page, while __rowSeen is reset and any earlier observer is
  // disconnected on each call. Cell 4 of the matching row is its status, and a look is recorded
  // only when it differs from the one before.
  return "const name = " + json::dump(json::Json(name)) + ";\n" + R"JS(
    if (!window.__syncSeen) {
      window.__syncSeen = [];
      window.__TAVRIN__.listen("sync_progress", (report) => window.__syncSeen.push(report));
    }
    window.__rowSeen = [];
    let last = null;
    const look = () => {
      const row = [...document.querySelectorAll("main tbody tr")].find(
        (r) => r.cells.length > 4 && norm(r.cells[0].innerText).includes(name));
      if (!row) return;
      const cell = row.cells[4];
      const bar = cell.querySelector("[role=progressbar]");
      const seen = norm(cell.innerText) +
        (bar ? " [" + bar.getAttribute("aria-valuenow") + "/" + bar.getAttribute("aria-valuemax") + "]" : "");
      if (seen !== last) window.__rowSeen.push(seen);
      last = seen;
    };
    if (window.__rowObserver) window.__rowObserver.disconnect();
    window.__rowObserver = new MutationObserver(look);
    window.__rowObserver.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
    look();
    return true;
  )JS";
}

// The sync's steps in order, each with its step number and the label its row shows.
struct SyncStep {
  // This is the value of a report's "step" field.
  const char* step;
  // The expected "step_num". Processing, embedding and indexing all count as step 2.
  int number;
  // label_index matches this case-sensitively at the start of the row's text, so the profiling
  // look must begin "profiling [".
  const char* label;
};
constexpr SyncStep kSyncSteps[] = {{"crawling", 1, "Crawling"},   {"processing", 2, "Processing"},
                                   {"embedding", 2, "Embedding"}, {"indexing", 2, "Indexing"},
                                   {"profiling", 3, "profiling"}, {"analyzing", 4, "Analyzing"},
                                   {"complete", 4, "Complete"}};

// The position of `step` in kSyncSteps, or -1.
int step_index(const std::string& step) {
  // A linear search. A step that is not listed gives -1.
  for (int i = 0; i < static_cast<int>(std::size(kSyncSteps)); ++i) {
    if (step == kSyncSteps[i].step) return i;
  }
  return -1;
}

// Only looks carrying a bar, that is with " [" after the label, match. For example, "Embedding
// [3/10]" gives 2, while "Starting... [0/100]" gives -1.
int label_index(const std::string& seen) {
  for (int i = 0; i < static_cast<int>(std::size(kSyncSteps)); ++i) {
    if (seen.starts_with(std::string(kSyncSteps[i].label) + " [")) return i;
  }
  return -1;
}

}  // namespace

void WordPressPageTest::SetUp() {
  PageTest::SetUp();
  // If the base setup failed, for instance with no display, nothing more is set up.
  if (HasFatalFailure()) return;
  auto found = real_wordpress();
  ASSERT_TRUE(found) << found.error();
  wp_ = std::move(*found);
  // wordpress_ records what the test changes, so TearDown can undo it.
  wordpress_.emplace(wp_);
  ollama_.set_dimension(768);
  ollama_.set_embedder(word_embedding);
  ollama_.set_answer(answer_any_request);
}

void WordPressPageTest::TearDown() {
  // A hold left by a test that failed midway is released before the program is stopped.
  ollama_.release();
  PageTest::TearDown();
  // WordPress is put back only after the program has stopped, so nothing changes it afterwards.
  if (wordpress_) wordpress_->undo();
}

std::string WordPressPageTest::site_id(const std::string& name) {
  auto sites = app_.eval_ok(R"JS(return await window.__TAVRIN__.invoke("get_sites");)JS");
  for (const auto& site : sites) {
    if (site.value("name", "") == name) return site.value("id", "");
  }
  // This failure is non-fatal, and the empty id it returns makes the caller's later checks fail.
  ADD_FAILURE() << "no site named " << name << ": " << json::dump(sites);
  return "";
}

json::Json WordPressPageTest::shown_opportunities() {
  // Each row is read as [source link text, target link text, keyword, score cell].
  return app_.eval_ok(AppDriver::prelude() + R"JS(
    return [...document.querySelectorAll("main tbody tr")].map((row) => [
      norm(row.cells[0].querySelector("a").innerText), norm(row.cells[1].querySelector("a").innerText),
      norm(row.cells[2].querySelector("code").innerText), norm(row.cells[3].innerText)]);
  )JS");
}

std::string WordPressPageTest::percent(double score) {
  // For example, 0.874 becomes 87.4, which rounds to "87%", and 0.875 rounds to "88%". This
  // matches percentages the page shows whole.
  return fmt::format("{}%", static_cast<int>(std::lround(score * 100)));
}

bool WordPressPageTest::add_site_through_form(const std::string& site_name) {
  if (!app_.click(button("Add Site")) || !app_.wait_shown(containing("[role=dialog] h2", "Add WordPress Site"))) {
    return false;
  }
  // Fields are filled in order, and the first fill that fails ends the attempt.
  for (auto [field, value] : {std::pair{"#site-name", site_name}, {"#site-url", wp_.url}, {"#username", wp_.user},
                              {"#app-password", wp_.app_password}}) {
    if (!app_.fill(css(field), value)) return false;
  }
  // The site is added only after the connection test reports "Connected as".
  if (!app_.click(button("Test Connection").inside("[role=dialog]")) ||
      !app_.wait_shown(containing("[role=dialog] *", "Connected as "))) {
    return false;
  }
  app_.screenshot("add-site-tested");

  if (!app_.click(button("Add Site").inside("[role=dialog]"))) return false;
  auto added = app_.wait_toast("Site Added");
  if (!added) return false;
  EXPECT_EQ(*added, "WordPress site connected");
  // wait_for returns null on timeout. The sheet must close and the new row must appear.
  if (app_.wait_for(R"(!document.querySelector("[role=dialog]"))", "the sheet closed").is_null() ||
      !app_.wait_shown(containing("main tbody tr", site_name))) {
    return false;
  }
  app_.screenshot("sites-added");
  return true;
}

bool WordPressPageTest::apply_best_row(const ExpectedLink& link) {
  // The first row is the best because the table lists the best score first.
  const std::string best = "main tbody tr:first-child";
  auto status_is = [&](const std::string& label) { return app_.wait_shown(exactly(best + " span", label)); };
  // The row must be Pending before Approve, and must show Approved afterwards.
  if (!status_is("Pending") || !app_.click(css("button[aria-label=Approve]").inside(best)) || !status_is("Approved")) {
    return false;
  }
  app_.screenshot("approved");

  if (!app_.click(css("button[aria-label=Preview]").inside(best))) return false;
  // This builds a JavaScript expression for the text just after the dialog paragraph whose text is
  // exactly `label`. The label is put inside single quotes as it is.
  auto after_js = [](const std::string& label) {
    return "[...document.querySelectorAll('[role=dialog] p')].find((p) => norm(p.textContent) === '" + label +
           "')?.nextElementSibling?.textContent";
  };
  auto excerpt = app_.wait_for(after_js("After"), "the preview's excerpts");
  if (!excerpt.is_string()) return false;
  // The "After" excerpt must contain the new anchor and the "Before" excerpt must not.
  const std::string anchor = "<a href=\"" + link.target_url + "\">";
  EXPECT_NE(excerpt.get<std::string>().find(anchor), std::string::npos) << excerpt;
  EXPECT_EQ(app_.eval_ok(AppDriver::prelude() + "return " + after_js("Before") + ";").get<std::string>().find(anchor),
            std::string::npos);
  // Each definition row must read "Label value", for example "Anchor: keyword".
  for (auto [label, value] : {std::pair{"Source:", link.source_title}, {"Target:", link.target_title},
                              {"Anchor:", link.keyword}}) {
    EXPECT_EQ(app_.text_of(containing("[role=dialog] dl > div", label)), std::string(label) + " " + value);
  }
  app_.screenshot("preview");

  if (!app_.click(button("Apply Link").inside("[role=dialog]"))) return false;
  auto applied = app_.wait_toast("Link Applied");
  if (!applied) return false;
  EXPECT_EQ(*applied, "The internal link has been added to the post");
  if (app_.wait_for(R"(!document.querySelector("[role=dialog]"))", "the preview closed").is_null()) return false;
  // The row's status must end as Applied after the dialog closes.
  if (!status_is("Applied")) return false;
  app_.screenshot("applied");
  return true;
}

std::optional<std::string> WordPressPageTest::analyze_and_follow(const std::string& site_name,
                                                                 const std::string& held_step) {
  const std::string id = site_id(site_name);
  auto row = containing("main tbody tr", site_name);
  if (!app_.wait_shown(row)) return std::nullopt;
  app_.eval_ok(AppDriver::prelude() + follow_row_js(site_name));

  // The embed path is held so the sync stays on embedding long enough for the row's progress to be
  // seen. It is released just below whether or not the row showed it.
  ollama_.hold(FakeOllama::kEmbedPath);
  if (!app_.click(button("Analyze").inside("main tbody tr"))) return std::nullopt;
  // The held prefix is quoted as a JavaScript string, for example "Embedding [".
  const auto held = json::dump(json::Json(held_step + " ["));
  bool shown = !app_
                    .wait_for("(window.__rowSeen || []).some((seen) => seen.startsWith(" + held + ")) && find(" +
                                  json::dump(css("[role=progressbar]").inside("main tbody tr").to_json()) + ")",
                              "the row showing the step " + held_step)
                    .is_null();
  if (shown) app_.screenshot("sites-syncing");
  ollama_.release();
  if (!shown) return std::nullopt;

  // The finished sync opens the opportunities page, and up to 300 seconds are allowed for it.
  if (!app_.wait_shown(page_heading("Link Opportunities"), std::chrono::seconds(300))) return std::nullopt;
  // The toast text is returned, or nullopt if it never showed. The checks below run either way.
  auto done = app_.wait_toast("Analysis Complete");

  // Every report reached the page, in step order.
  auto reports = app_.eval_ok("return window.__syncSeen;");
  std::vector<std::string> steps;
  int previous = -1;
  // Every report must be for this site, with phase equal to step and 4 steps in all. Its index in
  // kSyncSteps must not go down, so an unlisted step (-1) after a listed one fails. Repeated steps
  // collapse, so all seven steps must appear in order.
  for (const auto& report : reports) {
    std::string step = report.value("step", "");
    EXPECT_EQ(report.value("site_id", ""), id) << json::dump(report);
    EXPECT_EQ(report.value("phase", ""), step);
    EXPECT_EQ(report.value("total_steps", 0), 4);
    int at = step_index(step);
    EXPECT_GE(at, previous) << "a report out of order: " << json::dump(report);
    if (at >= 0) {
      EXPECT_EQ(report.value("step_num", 0), kSyncSteps[at].number) << json::dump(report);
    }
    previous = std::max(previous, at);
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  std::vector<std::string> expected;
  for (const auto& step : kSyncSteps) expected.push_back(step.step);
  EXPECT_EQ(steps, expected) << json::dump(reports);
  if (!reports.empty()) {
    EXPECT_EQ(reports.back().value("step", ""), "complete");
  }

  // The row began with the sync starting and then showed the steps in their order.
  auto looks = app_.eval_ok("return window.__rowSeen;");
  std::vector<std::string> seen;
  for (const auto& look : looks) seen.push_back(look.get<std::string>());
  // The row's progress must start from "Starting... [0/100]". Only looks after that one are
  // checked.
  auto started = std::find(seen.begin(), seen.end(), "Starting... [0/100]");
  EXPECT_NE(started, seen.end()) << json::dump(looks);
  int shown_step = -1;
  for (auto at = started; at != seen.end(); ++at) {
    int index = label_index(*at);
    if (index < 0) continue;  // the start, or the row after its sync
    EXPECT_GE(index, shown_step) << "the row went back to " << *at << ": " << json::dump(looks);
    shown_step = std::max(shown_step, index);
  }
  // The row must at least have reached embedding, the step held above.
  EXPECT_GE(shown_step, step_index("embedding")) << json::dump(looks);
  return done;
}

}  // namespace tavrin::testing
