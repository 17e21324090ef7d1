// The sites, dashboard and posts pages in the real window, driven with real input only,
// against the test services' WordPress: the site is added through the form (its
// password goes to the test keyring), listed, analysed with the row's own "Analyze" (the
// sync, followed on the row to its end), summed up on the dashboard and its posts listed,
// searched and filtered. WordPress is only read.
#include <gtest/gtest.h>

#include "page_test.h"
#include "support/real_wordpress.h"

namespace tavrin::testing {
namespace {

class SitesPagesTest : public WordPressPageTest {
 protected:
  // The value of the figure card captioned `caption`.
  json::Json figure(const std::string& caption) { return app_.eval_ok("return " + figure_js(caption) + ";"); }
  static std::string figure_js(const std::string& caption) {
    return "[...document.querySelectorAll('main p')].find((p) => p.textContent === " +
           json::dump(json::Json(caption)) + ")?.previousElementSibling.textContent";
  }
};

constexpr const char* kSiteName = "Test Services Garden";

TEST_F(SitesPagesTest, AddTheSiteThroughTheFormThenSeeItListedAnalysedSummedUpAndItsPosts) {
  // The sync embeds and analyses with the configured provider: Ollama (the fake).
  cli("save_ai_settings", {{"provider", "ollama"}});
  ASSERT_NO_FATAL_FAILURE(app_.launch());
  app_.screenshot("dashboard-empty");

  // ---- Sites: empty, then the add-site sheet with a connection test.
  ASSERT_TRUE(open_page("Sites", "Sites"));
  ASSERT_TRUE(app_.wait_text("No sites connected"));
  app_.screenshot("sites-empty");
  ASSERT_TRUE(add_site_through_form(kSiteName));
  auto row = containing("main tbody tr", kSiteName);
  auto row_text = app_.text_of(row).get<std::string>();
  EXPECT_NE(row_text.find("New"), std::string::npos) << row_text;  // no posts yet
  EXPECT_NE(row_text.find(wp_.url), std::string::npos) << row_text;
  EXPECT_EQ(app_.eval_ok("return document.body.innerText.includes(" + json::dump(json::Json(wp_.app_password)) + ");"),
            false);

  // ---- Analyze: the sync crawls, processes, profiles and analyses the site, followed on
  // its row to the end. The fixture's posts are too short to link from: the finished sync
  // opens the site's opportunities, and there are none.
  auto analysed = analyze_and_follow(kSiteName, "Embedding");
  ASSERT_TRUE(analysed);
  EXPECT_EQ(*analysed, "Found 0 link opportunities");
  ASSERT_TRUE(app_.wait_text("No opportunities found"));
  app_.screenshot("opportunities-after-sync");
  size_t items = wp_.posts.size() + wp_.pages.size();
  ASSERT_TRUE(open_page("Dashboard", "Dashboard"));

  // ---- The dashboard sums the crawled site up.
  ASSERT_FALSE(app_.wait_for(figure_js("Total Content") + " === '" + std::to_string(items) + "'", "the total content")
                   .is_null());
  EXPECT_EQ(figure("Connected Sites"), "1");
  EXPECT_EQ(figure("Recently Active"), "1");
  EXPECT_EQ(figure("Link Opportunities"), "0");
  ASSERT_TRUE(app_.wait_shown(containing("main button", kSiteName)));  // under "Recent Sites"
  EXPECT_FALSE(app_.eval_ok("return document.body.innerText.includes('Getting Started');"));
  app_.screenshot("dashboard");

  // ---- Sites: the row now has its posts, its chunks and is ready; the profile the sync
  // stored names the niche.
  ASSERT_TRUE(open_page("Sites", "Sites"));
  ASSERT_TRUE(app_.wait_shown(button("Posts").inside("main tbody tr")));
  ASSERT_TRUE(app_.wait_shown(exactly("main tbody tr span", "Ready")));
  row_text = app_.text_of(row).get<std::string>();
  EXPECT_NE(row_text.find(" " + std::to_string(items) + " "), std::string::npos) << row_text;
  EXPECT_NE(row_text.find("home gardening"), std::string::npos) << row_text;
  app_.screenshot("sites-crawled");

  // ---- Its posts.
  ASSERT_TRUE(app_.click(button("Posts").inside("main tbody tr")));
  ASSERT_TRUE(app_.wait_shown(page_heading(std::string(kSiteName) + " Posts")));
  ASSERT_TRUE(app_.wait_text(std::to_string(items) + " posts and pages from " + wp_.url));
  ASSERT_TRUE(app_.wait_text(std::to_string(items) + " of " + std::to_string(items) + " posts"));
  int internal = 0, external = 0;
  for (const auto* list : {&wp_.posts, &wp_.pages}) {
    for (const auto& item : *list) {
      for (const auto& link : item.links) (link.url.starts_with(wp_.url + "/") ? internal : external) += 1;
    }
  }
  EXPECT_EQ(figure("Total Content"), std::to_string(items));
  EXPECT_EQ(figure("Internal Links"), std::to_string(internal));
  EXPECT_EQ(figure("External Links"), std::to_string(external));
  auto titles = app_.eval_ok("return [...document.querySelectorAll('main tbody tr')].map((r) => r.innerText);");
  EXPECT_EQ(titles.size(), items);
  for (const char* title : {"Growing Tomatoes Indoors", "Watering Schedules That Work", "About Us", "Our Team"}) {
    EXPECT_NE(titles.dump().find(title), std::string::npos) << title;
  }
  EXPECT_EQ(titles.dump().find("Pruning Fruit Trees"), std::string::npos);  // the draft
  app_.screenshot("posts");

  // Search ignores case and looks at titles only; the type filter keeps the pages.
  ASSERT_TRUE(app_.fill(css("input[aria-label='Search posts']"), "COMPOST"));
  ASSERT_TRUE(app_.wait_text("1 of " + std::to_string(items) + " posts"));
  ASSERT_TRUE(app_.wait_shown(containing("main tbody tr", "Composting")));
  app_.screenshot("posts-searched");
  ASSERT_TRUE(app_.fill(css("input[aria-label='Search posts']"), ""));
  ASSERT_TRUE(app_.press("Tab"));
  ASSERT_FALSE(app_.wait_for("document.activeElement === document.querySelector(\"select[aria-label='Type']\")",
                             "the focus on the type filter")
                   .is_null());
  ASSERT_TRUE(app_.choose(css("select[aria-label='Type']"), "Page"));
  ASSERT_TRUE(app_.wait_text(std::to_string(wp_.pages.size()) + " of " + std::to_string(items) + " posts"));
  app_.screenshot("posts-pages-only");

  // Back to the sites.
  ASSERT_TRUE(app_.click(css("main h1 button[aria-label='Back to sites']")));
  ASSERT_TRUE(app_.wait_shown(page_heading("Sites")));
}

}  // namespace
}  // namespace tavrin::testing
