// get_plugin_status through the dispatcher: the live answer and its cache, the fallback
// to the cache, and the builder post count.
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "storage/secrets/keys.h"
#include "support/log_capture.h"
#include "time/rfc3339.h"

namespace tavrin::commands {
namespace {

using tavrin::testing::FakeFault;
using tavrin::testing::FakeWordPress;
using tavrin::testing::LogCapture;

// The fake WordPress path that the status probe calls. Tests count requests to it and inject
// faults on it.
constexpr std::string_view kCheckPath = "/wp-json/tavrin/v1/check";

class PluginStatusTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The site name "Garden Blog" appears in the fallback log line that one test checks for.
    site_id_ = add_site(wp_, "Garden Blog");
  }

  json::OrderedJson status() { return invoke_ok("get_plugin_status", {{"siteId", site_id_}}); }

  // value() requires the read itself to succeed. An empty optional means no cached row exists for
  // the site.
  std::optional<storage::models::SitePluginCapabilities> cached() {
    return db_->get_plugin_capabilities(site_id_).value();
  }

  // Sets all eight capability flags to the same value and writes a fixed checked_at stamp. Tests
  // compare against that stamp to tell whether a later call rewrote the row.
  void cache(std::optional<std::string> version, bool flags) {
    ASSERT_TRUE(db_->upsert_plugin_capabilities({site_id_, std::move(version), flags, flags, flags, flags, flags, flags,
                                                 flags, flags, "2026-01-02T03:04:05+00:00"}));
  }

  // The builder type is written by a separate update after the upsert, and the word count feeds
  // the short-post rule of the builder count.
  void add_post(std::int64_t id, int words, std::optional<std::string> builder) {
    storage::models::Post post;
    post.id = id;
    post.site_id = site_id_;
    post.post_type = "post";
    post.title = "P";
    post.permalink = "https://x/" + std::to_string(id);
    post.content_raw = "";
    post.word_count = words;
    ASSERT_TRUE(db_->upsert_post(post));
    ASSERT_TRUE(db_->update_post_builder_type(site_id_, id, builder));
  }

  // True only if all eight capability keys in the answer equal the given value.
  static bool all_flags(const json::OrderedJson& status, bool value) {
    for (auto key : {"supports_bricks", "supports_elementor", "supports_wpbakery", "supports_beaver", "bricks_detected",
                     "elementor_detected", "wpbakery_detected", "beaver_detected"}) {
      if (status[key] != value) return false;
    }
    return true;
  }

  FakeWordPress wp_;
  std::string site_id_;
};

TEST_F(PluginStatusTest, AHealthyPluginIsReportedLiveAndCached) {
  // The answer sets only some flags. The missing ones, such as supports_wpbakery, come back false,
  // and can_edit_posts appears nowhere in the result's keys.
  wp_.install_plugin(R"({"ok":true,"plugin_version":"2.1.0","capabilities":{"supports_bricks":true,
      "supports_elementor":true,"bricks_detected":true,"beaver_detected":true,"can_edit_posts":true}})");
  auto result = status();

  // The result's keys come in a fixed order: installed, plugin_version, the eight flags,
  // checked_at, then builder_post_count.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"installed", "plugin_version", "supports_bricks", "supports_elementor",
                                      "supports_wpbakery", "supports_beaver", "bricks_detected", "elementor_detected",
                                      "wpbakery_detected", "beaver_detected", "checked_at", "builder_post_count"}));
  EXPECT_EQ(result["installed"], true);
  EXPECT_EQ(result["plugin_version"], "2.1.0");
  EXPECT_EQ(result["supports_bricks"], true);
  EXPECT_EQ(result["supports_elementor"], true);
  EXPECT_EQ(result["supports_wpbakery"], false);
  EXPECT_EQ(result["bricks_detected"], true);
  EXPECT_EQ(result["beaver_detected"], true);
  EXPECT_TRUE(time::parse_rfc3339(result["checked_at"].get<std::string>()));
  EXPECT_EQ(wp_.requests_to(std::string(kCheckPath)).size(), 1u);

  auto row = cached();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->plugin_version, "2.1.0");
  EXPECT_TRUE(row->supports_bricks && row->supports_elementor && row->bricks_detected && row->beaver_detected);
  EXPECT_FALSE(row->supports_wpbakery || row->supports_beaver || row->elementor_detected || row->wpbakery_detected);
  // The cached stamp is no later than the one the live answer reports.
  EXPECT_LE(row->checked_at, result["checked_at"].get<std::string>());
}

TEST_F(PluginStatusTest, AnAbsentOrUnhealthyPluginIsCachedAsNotInstalled) {
  struct Case {
    const char* name;
    std::optional<std::string> check_body;  // none: plugin absent (404)
  };
  for (const Case& c :
       {Case{"absent", std::nullopt},
        Case{"ok false", R"({"ok":false,"plugin_version":"2.0.0","capabilities":{"supports_bricks":true}})"}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from a cached row with version 1.0.0 and every flag true, which the probe
    // must overwrite.
    cache("1.0.0", true);
    if (c.check_body) {
      wp_.install_plugin(*c.check_body);
    } else {
      wp_.remove_plugin();
    }
    // An answer with ok false is treated like an absent plugin: its version and flags are dropped
    // even though the body carries them.
    auto result = status();
    EXPECT_EQ(result["installed"], false);
    EXPECT_TRUE(result["plugin_version"].is_null());
    EXPECT_TRUE(all_flags(result, false));
    EXPECT_TRUE(result["checked_at"].is_string());
    auto row = cached();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->plugin_version, std::nullopt);
    EXPECT_FALSE(row->supports_bricks || row->bricks_detected || row->beaver_detected);
    // A changed stamp shows the row was rewritten rather than left from the earlier cache call.
    EXPECT_NE(row->checked_at, "2026-01-02T03:04:05+00:00");
  }
}

TEST_F(PluginStatusTest, AFailedProbeFallsBackToTheCachedRow) {
  wp_.install_plugin();
  // The probe gets a 503, so the answer must come from the cache or, with no row, from all-false
  // defaults.
  wp_.add_fault(std::string(kCheckPath), FakeFault::answer(503, "busy"));

  LogCapture logs;
  auto without_row = status();
  // With no cached row, the fallback reports the plugin as not installed, with a null checked_at.
  EXPECT_EQ(without_row["installed"], false);
  EXPECT_TRUE(without_row["checked_at"].is_null());
  EXPECT_TRUE(all_flags(without_row, false));
  EXPECT_TRUE(logs.contains(
      "Plugin probe failed for Garden Blog: Checking Tavrin Helper plugin: Your WordPress server returned an error "
      "(503 Service Unavailable). This is usually a hosting issue. - falling back to cache"));
  EXPECT_FALSE(cached()) << "a failed probe writes no row";

  cache("1.4.0", true);
  auto with_row = status();
  EXPECT_EQ(with_row["installed"], true);
  EXPECT_EQ(with_row["plugin_version"], "1.4.0");
  EXPECT_TRUE(all_flags(with_row, true));
  // The fallback hands back the cached row's own stamp, not the time of this call.
  EXPECT_EQ(with_row["checked_at"], "2026-01-02T03:04:05+00:00");

  // Flags that are all true do not make the plugin installed when the cached row has no version.
  cache(std::nullopt, true);
  EXPECT_EQ(status()["installed"], false) << "a cached row without a version means not installed";
}

TEST_F(PluginStatusTest, WithoutAPasswordOnlyTheCacheAnswers) {
  wp_.install_plugin();
  // The password is removed from both the keychain and the settings table, so the site has none
  // anywhere and no probe is sent.
  keychain_->erase(storage::wp_password_key(site_id_));
  ASSERT_TRUE(db_->delete_setting(storage::wp_password_key(site_id_)));
  cache("3.0.0", false);
  // Clears the requests made while the site was added, so the empty check below sees only calls
  // made by get_plugin_status.
  wp_.clear_requests();

  auto result = status();
  EXPECT_EQ(result["installed"], true);
  EXPECT_EQ(result["plugin_version"], "3.0.0");
  EXPECT_TRUE(wp_.requests().empty());

  // A keychain that cannot be read also skips the probe and answers from the cache.
  keychain_->set_unreachable("locked");
  EXPECT_EQ(status()["plugin_version"], "3.0.0") << "an unreadable password also falls back";
  EXPECT_TRUE(wp_.requests().empty());
}

TEST_F(PluginStatusTest, AHealthyPluginWithoutAVersionIsInstalledLiveButNotFromTheCache) {
  // A healthy answer without a version still counts as installed while live. The row it caches has
  // no version.
  wp_.install_plugin(R"({"ok":true,"capabilities":{"supports_beaver":true}})");
  auto live = status();
  EXPECT_EQ(live["installed"], true);
  EXPECT_TRUE(live["plugin_version"].is_null());
  EXPECT_EQ(live["supports_beaver"], true);

  // Once the probe fails, that versionless row is read as not installed.
  wp_.add_fault(std::string(kCheckPath), FakeFault::answer(500, ""));
  EXPECT_EQ(status()["installed"], false);
}

TEST_F(PluginStatusTest, CountsBuilderPostsAndShortPosts) {
  wp_.remove_plugin();
  add_post(1, 500, std::nullopt);
  add_post(2, 19, std::nullopt);
  add_post(3, 20, std::nullopt);
  add_post(4, 800, "elementor");
  // Post 4 counts by its builder and post 2 by having fewer than 20 words. Post 3, at exactly 20
  // words, and post 1, at 500 words, are not counted, giving 2.
  EXPECT_EQ(status()["builder_post_count"], 2);
}

TEST_F(PluginStatusTest, AnUnknownSiteIsNotFound) {
  auto result = invoke("get_plugin_status", {{"siteId", "no-such-site"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Site not found");
}

}  // namespace
}  // namespace tavrin::commands
