// The opportunities page in the real window, driven with real input only.
//
// Against the test services' WordPress: four long posts are published (the fixture's
// own are too short to link from), the site is synced by the commands with the fake
// Ollama naming a phrase of each source, and the page lists the opportunities best
// first; the best is approved, previewed and applied, and WordPress holds exactly that
// one link. The post is put back and the published posts deleted afterwards.
//
// With 5,000 opportunities seeded into the database, the page reads one page of ten at a
// time through the command and moves between pages; the time from a click on the pager
// to the page shown, and the command's own round trip, are measured inside the page and
// printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "page_test.h"
#include "storage/db/database.h"
#include "support/cli.h"
#include "support/fake_wordpress.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<storage::db::Database> open_database(const fs::path& data_home) {
  auto db = storage::db::Database::open(data_home / "com.tavrin.app" / "tavrin.db");
  EXPECT_TRUE(db) << db.error().message;
  return db ? std::move(*db) : nullptr;
}

class OpportunitiesPageTest : public WordPressPageTest {};

TEST_F(OpportunitiesPageTest, ListedBestFirstThenTheBestIsPreviewedAndAppliedToWordPress) {
  auto published = wordpress_->publish_long_posts();
  for (auto id : published) ASSERT_GT(id, 0);
  const std::string site_id = add_site("Test Services Garden", wp_.url, wp_.user, wp_.app_password);
  ASSERT_FALSE(site_id.empty());
  cli("save_ai_settings", {{"provider", "ollama"}});
  std::string log;
  auto synced = run_cli_logged(app_.data_home(), "sync_and_analyze_site", {{"siteId", site_id}}, &log, provider_env());
  ASSERT_GT(synced.value("opportunities_found", 0), 1) << json::dump(synced) << "\n" << log;

  // The order the page must show: best score first, then by id.
  struct Expected {
    storage::models::Opportunity opportunity;
    storage::models::Post source, target;
  };
  std::vector<Expected> expected;
  {
    auto db = open_database(app_.data_home());
    ASSERT_TRUE(db);
    auto stored = db->get_opportunities_for_site(site_id, std::nullopt, std::nullopt, 10000);
    ASSERT_TRUE(stored);
    for (auto& o : *stored) {
      auto source = db->get_post(site_id, o.source_post_id).value();
      auto target = db->get_post(site_id, o.target_post_id).value();
      ASSERT_TRUE(source && target);
      expected.push_back({o, *source, *target});
    }
  }
  std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
    if (a.opportunity.score != b.opportunity.score) return a.opportunity.score > b.opportunity.score;
    return a.opportunity.id < b.opportunity.id;
  });
  ASSERT_EQ(static_cast<int>(expected.size()), synced["opportunities_found"].get<int>());

  ASSERT_NO_FATAL_FAILURE(app_.launch());
  ASSERT_TRUE(open_page("Opportunities", "Link Opportunities"));
  ASSERT_TRUE(app_.wait_shown(exactly("main span", std::to_string(expected.size()) + " total")));
  ASSERT_TRUE(app_.wait_shown(css("main tbody tr")));
  auto rows = shown_opportunities();
  const auto shown = std::min<std::size_t>(expected.size(), 10);
  ASSERT_EQ(rows.size(), shown) << json::dump(rows);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& e = expected[i];
    json::Json row = {e.source.title, e.target.title, e.opportunity.keyword, percent(*e.opportunity.score)};
    EXPECT_EQ(rows[i], row) << "row " << i;
  }
  app_.screenshot("opportunities");

  // The best is applied through its preview; WordPress then holds exactly its link.
  const auto& best = expected.front();
  wordpress_->will_change(best.source.id);
  const std::string before = wordpress_->raw(best.source.id);
  ASSERT_TRUE(apply_best_row({best.source.title, best.target.title, best.target.permalink, best.opportunity.keyword}));
  EXPECT_TRUE(one_link_added(before, wordpress_->raw(best.source.id), best.target.permalink,
                             best.opportunity.keyword));
  // The other rows are as they were.
  auto after_rows = shown_opportunities();
  ASSERT_EQ(after_rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(after_rows[i], rows[i]) << "row " << i;
}

// ---- 5,000 opportunities ----------------------------------------------------------------

constexpr int kSeeded = 5000;
constexpr int kPosts = 20;

// The seeded opportunity of rank `rank` (0 is the best): its keyword names it.
std::string seeded_keyword(int rank) { return fmt::format("seeded anchor {:04}", rank); }

class ManyOpportunitiesTest : public PageTest {
 protected:
  // A site of `kPosts` posts (crawled from the fake WordPress) with `kSeeded` pending
  // opportunities between them, each rank scored below the one before.
  std::string seed_site() {
    for (int i = 1; i <= kPosts; ++i) {
      wordpress_.add_post(i, fmt::format("Garden note {:02}", i), "<p>A short note about the garden.</p>");
    }
    std::string id = add_site("Seeded Blog", wordpress_.base_url(), wordpress_.username(), wordpress_.password());
    cli("crawl_site", {{"siteId", id}});
    auto db = open_database(app_.data_home());
    EXPECT_TRUE(db);
    if (!db) return id;
    auto seeded = db->transaction([&](storage::db::Tx& tx) -> storage::db::DbResult<void> {
      for (int rank = 0; rank < kSeeded; ++rank) {
        storage::models::Opportunity o;
        o.id = fmt::format("00000000-0000-4000-8000-{:012}", rank);
        o.site_id = id;
        o.source_post_id = 1 + rank % kPosts;
        o.target_post_id = 1 + (rank + 1) % kPosts;
        o.keyword = seeded_keyword(rank);
        o.context = "A short note about the " + o.keyword + " in the garden.";
        o.score = 0.99 - rank * 0.0001;
        o.status = "pending";
        o.created_at = "2026-01-01T00:00:00+00:00";
        if (auto created = tx.create_opportunity(o); !created) return created;
      }
      return {};
    });
    EXPECT_TRUE(seeded) << seeded.error().message;
    return id;
  }

  // The keywords the table shows, in order.
  json::Json keywords() {
    return app_.eval_ok(AppDriver::prelude() +
                        "return [...document.querySelectorAll('main tbody tr code')].map((c) => norm(c.innerText));");
  }

  // Waits until the page shows page `page`: its pager and its ten rows.
  bool shows_page(int page) {
    json::Json wanted = json::Json::array();
    for (int rank = (page - 1) * 10; rank < page * 10; ++rank) wanted.push_back(seeded_keyword(rank));
    return !app_
                .wait_for(fmt::format("text({}) === 'Showing {}-{} of {}' && JSON.stringify([...document."
                                      "querySelectorAll('main tbody tr code')].map((c) => norm(c.innerText))) === "
                                      "'{}'",
                                      json::dump(containing("main span", "Showing ").to_json()), (page - 1) * 10 + 1, page * 10,
                                      kSeeded, json::dump(wanted)),
                          fmt::format("page {}", page))
                 .is_null();
  }

  FakeWordPress wordpress_;
};

// In the page: the time of each click on a pager button (the event's own time stamp) and
// of the first frame after the table shows the page the click asked for. Only listens.
constexpr const char* kPagingClockJs = R"JS(
  window.__paging = [];
  let pending = null;
  document.addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[aria-label$='page']");
    if (button) pending = {clicked: event.timeStamp, from: norm(document.querySelector("main tbody tr code")?.innerText)};
  }, true);
  new MutationObserver(() => {
    if (!pending) return;
    const first = norm(document.querySelector("main tbody tr code")?.innerText);
    if (!first || first === pending.from || document.querySelectorAll("main tbody tr").length !== 10) return;
    const started = pending;
    pending = null;
    const rendered = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => window.__paging.push({
      first, rendered: rendered - started.clicked, painted: performance.now() - started.clicked})));
  }).observe(document.querySelector("main"), {subtree: true, childList: true, characterData: true});
  return true;
)JS";

TEST_F(ManyOpportunitiesTest, ThePageReadsOnePageAtATimeAndMovesBetweenPages) {
  const std::string site_id = seed_site();
  ASSERT_FALSE(HasFailure());
  app_.set_env("TAVRIN_LOG", "info,tavrin=debug,tavrin::commands::opportunities=trace");
  ASSERT_NO_FATAL_FAILURE(app_.launch());
  ASSERT_TRUE(open_page("Opportunities", "Link Opportunities"));
  ASSERT_TRUE(app_.wait_shown(exactly("main span", std::to_string(kSeeded) + " total")));
  ASSERT_TRUE(shows_page(1));
  ASSERT_TRUE(app_.wait_text("1 / 500"));
  app_.screenshot("page-1");
  app_.eval_ok(AppDriver::prelude() + kPagingClockJs);

  // Forward through six pages, then back one: each click renders only its page.
  std::vector<int> visited{1};
  for (int page = 2; page <= 7; ++page) {
    ASSERT_TRUE(app_.click(css("button[aria-label='Next page']")));
    ASSERT_TRUE(shows_page(page));
    ASSERT_TRUE(app_.wait_text(fmt::format("{} / 500", page)));
    visited.push_back(page);
  }
  app_.screenshot("page-7");
  ASSERT_TRUE(app_.click(css("button[aria-label='Previous page']")));
  ASSERT_TRUE(shows_page(6));
  auto timings = app_.wait_for("window.__paging.length === 7 && window.__paging", "the paging times");
  ASSERT_EQ(timings.size(), 7u) << json::dump(timings);
  EXPECT_EQ(app_.eval_ok("return document.querySelectorAll('main tbody tr').length;"), 10);

  // The command was asked for those pages of ten and for nothing more of this site's list
  // (other pages count the opportunities with one page of one).
  std::regex line("Reading opportunities of site " + site_id + R"( \(every status\): page (\d+), (\d+) per page)");
  std::set<int> pages_read;
  int reads = 0;
  auto log = app_.stdout_text();
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it, ++reads) {
    int page = std::stoi((*it)[1]), per_page = std::stoi((*it)[2]);
    if (per_page == 10) {
      pages_read.insert(page);
    } else {
      EXPECT_EQ(std::pair(page, per_page), std::pair(1, 1)) << it->str();
    }
  }
  EXPECT_GE(reads, static_cast<int>(visited.size()));
  EXPECT_EQ(pages_read, std::set<int>(visited.begin(), visited.end()));

  // The figures: from the click on a pager button to the table showing its page and to
  // the first frame after that; and the command's own round trip from the page, for
  // twenty pages across the list.
  auto round_trips = app_.eval_ok("const siteId = " + json::dump(json::Json(site_id)) + ";" + R"JS(
    const times = [];
    for (let page = 1; page <= 500; page += 25) {
      const started = performance.now();
      const answer = await window.__TAVRIN__.invoke("get_opportunities", {siteId, page, perPage: 10});
      times.push(performance.now() - started);
      if (answer.items.length !== 10) throw new Error("page " + page + " has " + answer.items.length + " rows");
    }
    return times;
  )JS");
  auto summary = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return fmt::format("median {:.1f} ms (min {:.1f}, max {:.1f}, n={})", times[times.size() / 2], times.front(),
                       times.back(), times.size());
  };
  std::vector<double> rendered, painted, command;
  for (const auto& timing : timings) {
    rendered.push_back(timing["rendered"].get<double>());
    painted.push_back(timing["painted"].get<double>());
  }
  for (const auto& time : round_trips) command.push_back(time.get<double>());
  std::string figure = fmt::format("click to rows shown {}; click to painted frame {}; command round trip {}",
                                   summary(rendered), summary(painted), summary(command));
  std::cout << "[ paging   ] " << figure << "\n" << json::dump(timings) << std::endl;
  RecordProperty("paging", figure);
  app_.screenshot("page-6");
}

}  // namespace
}  // namespace tavrin::testing
