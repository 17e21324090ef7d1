// The site management commands through the dispatcher, against the WordPress test double
// and an in-memory keychain.
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "storage/secrets/keys.h"
#include "support/log_capture.h"
#include "time/rfc3339.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

using tavrin::testing::FakeWordPress;
using tavrin::testing::LogCapture;

// Fixture for the site commands; its helpers give a site rows in every table and a vector
// collection, so the tests can check that reset and delete touch only the site they name.
class SitesTest : public testing::CommandTest {
 protected:
  // Fields go under "request" with the snake_case key "app_password"; the last test shows that the
  // camelCase spelling inside the request is refused.
  json::Json add_request(const std::string& url, const std::string& password) const {
    return {{"request", {{"name", "My blog"}, {"url", url}, {"username", wp_.username()}, {"app_password", password}}}};
  }

  // Reads the in-memory keychain item directly under wp_password_key, not the settings row, which
  // only holds the "[keychain]" marker; nullopt means no item exists.
  std::optional<std::string> secret_of(const std::string& site_id) const {
    return keychain_->item(storage::wp_password_key(site_id));
  }

  // Fills the tables that crawl, processing and analysis write for the site.
  void add_site_data(const std::string& site_id) {
    // Posts 1 and 2 give the site two post rows, while every other table below gets one row, which
    // is why the reset test expects 1 + (table == "posts") for the other site; the site id is
    // pasted into the SQL text verbatim.
    exec("INSERT INTO posts (id, site_id, type, title, permalink, content_raw, word_count) VALUES "
         "(1, '" + site_id + "', 'post', 'One', 'https://x/one', '<p>One</p>', 1), "
         "(2, '" + site_id + "', 'page', 'Two', 'https://x/two', '<p>Two</p>', 1)");
    // One link from post 1 to post 2, the only existing_links row for the site.
    storage::models::ExistingLink link{"link-" + site_id, site_id, 1, 2, "https://x/two", "Two", true, "t"};
    ASSERT_TRUE(db_->create_existing_link(link));
    // The chunk id starts with the site id (post 1, chunk 0), so the reset test can find the
    // site's embeddings with LIKE '<id>%'.
    storage::models::Chunk chunk{site_id + "_1_0", site_id, 1, 0, std::nullopt, "One", "h", 1,
                                 std::nullopt, std::nullopt, std::nullopt, "t"};
    ASSERT_TRUE(db_->create_chunk(chunk));
    // The embedding has two floats and declares dimension 2.
    ASSERT_TRUE(db_->create_chunk_embedding({chunk.id, {0.5f, 0.25f}, "m", 2, "t"}));
    storage::models::Opportunity opportunity{"opp-" + site_id, site_id, 1, 2, "two", std::nullopt, 0.9,
                                             std::nullopt, "pending", "t", std::nullopt};
    ASSERT_TRUE(db_->create_opportunity(opportunity));
    storage::models::SiteProfile profile;
    profile.site_id = site_id;
    profile.detected_type = "blog";
    profile.analyzed_at = "t";
    ASSERT_TRUE(db_->upsert_site_profile(profile));
    // Capability row for the site; reset keeps it and delete removes it.
    ASSERT_TRUE(db_->upsert_plugin_capabilities({site_id, "1.0", true, false, false, false, true, false, false,
                                                 false, "t"}));
    // Sets last_crawl_at so get_sites shows a string there and reset can be seen clearing it.
    ASSERT_TRUE(db_->update_site_last_crawl(site_id, time::now_rfc3339()));
    // The job is completed at once; only a running job makes delete and reset refuse, as the
    // job-slot test shows.
    ASSERT_TRUE(db_->create_job({"job-" + site_id, site_id, "crawling", "running", "t", std::nullopt, std::nullopt}));
    ASSERT_TRUE(db_->complete_job("job-" + site_id, "completed", "t", std::nullopt));
  }

  // Gives each site a vector collection with one point.
  void add_site_vectors(const std::vector<std::string>& site_ids) {
    // Opens the vector store in the test directory with dimension 2, matching the two-float points
    // below.
    auto store = vector::init_store(app_, 2, true);
    ASSERT_TRUE(store) << store.error().message();
    for (const auto& site_id : site_ids) {
      // One chunk per site gives each site its own collection with exactly one point.
      auto added = store->add_chunks(site_id, {vector::ChunkDocument::create(site_id, 1, 0, std::nullopt, "One",
                                                                             "One", "https://x/one", {0.5f, 0.25f})});
      ASSERT_TRUE(added) << added.error();
    }
  }

  // A collection counts as present when its directory vectors/<collection_name> exists on disk.
  bool has_vectors(const std::string& site_id) const {
    return std::filesystem::exists(dir_.path() / "vectors" / vector::VectorStore::collection_name(site_id));
  }

  // Row count of one table for one site; the table name and id are pasted into the query.
  std::int64_t rows_of(const std::string& table, const std::string& site_id) {
    return count("SELECT COUNT(*) FROM " + table + " WHERE site_id = '" + site_id + "'");
  }

  FakeWordPress wp_;
};

// The URL carries a trailing "///", yet base_url comes back equal to the test double's URL, so
// trailing slashes are stripped before the site is stored.
TEST_F(SitesTest, AddSiteChecksTheCredentialsAndKeepsThePasswordOnlyInTheKeychain) {
  LogCapture logs;
  auto site = invoke_ok("add_site", add_request(wp_.base_url() + "///", wp_.password()));

  ASSERT_TRUE(site.is_object());
  std::vector<std::string> keys;
  // Keys are collected in iteration order, so the comparison checks both the field set and its
  // order.
  for (const auto& [key, value] : site.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "base_url", "username", "last_crawl_at", "created_at",
                                            "post_count"}));
  std::string id = site["id"];
  // The id is 36 characters long; the failed-insert test relies on the same length.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(site["name"], "My blog");
  EXPECT_EQ(site["base_url"], wp_.base_url());
  EXPECT_EQ(site["username"], wp_.username());
  EXPECT_TRUE(site["last_crawl_at"].is_null());
  EXPECT_TRUE(time::parse_rfc3339(site["created_at"].get<std::string>()).has_value());
  EXPECT_EQ(site["post_count"], 0);

  // Exactly one call to users/me: the credentials are checked once before anything is stored.
  ASSERT_EQ(wp_.requests_to("/wp-json/wp/v2/users/me").size(), 1u);
  EXPECT_EQ(secret_of(id), wp_.password());
  // The password reaches neither table: settings holds "[keychain]" and the site row holds
  // "[stored]".
  EXPECT_EQ(db_->get_setting(storage::wp_password_key(id)).value(), "[keychain]");
  auto row = db_->get_site(id).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->app_password_encrypted, "[stored]");
  EXPECT_EQ(row->base_url, wp_.base_url());
  EXPECT_TRUE(logs.contains("Password stored for site: " + id));
  EXPECT_FALSE(logs.mentions(wp_.password()));
}

// The auth error is wrapped as "Connection failed: ..." and neither sites nor settings gets a row.
TEST_F(SitesTest, AddSiteWithWrongCredentialsStoresNothing) {
  auto result = invoke("add_site", add_request(wp_.base_url(), "wrong password"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Connection failed: Authentication: Authentication failed. Check your username and Application "
            "Password.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
}

TEST_F(SitesTest, OnlyHttpAndHttpsSiteUrlsAreAcceptedAndNothingIsSentForOthers) {
  const std::string port = std::to_string(std::stoi(wp_.base_url().substr(wp_.base_url().rfind(':') + 1)));
  const std::string refused = "Validation error: The site URL must start with http:// or https://";
  // Refused forms: another scheme, no scheme, scheme-relative, a leading space, a scheme with no
  // host, and the empty string.
  const std::vector<std::string> urls = {"ftp://127.0.0.1:" + port, "file:///etc/passwd", "127.0.0.1:" + port,
                                         "//127.0.0.1:" + port,   " " + wp_.base_url(), "http://", ""};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto added = invoke("add_site", add_request(url, wp_.password()));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), refused);
    // test_wp_connection reports the same refusal inside a successful result (success false, error
    // text) instead of failing the command.
    auto tested = invoke_ok("test_wp_connection",
                            {{"url", url}, {"username", wp_.username()}, {"appPassword", wp_.password()}});
    EXPECT_EQ(tested["success"], false);
    EXPECT_TRUE(tested["user_name"].is_null());
    EXPECT_EQ(tested["error"], refused);
  }
  // No refused URL produced a request to the test double.
  EXPECT_TRUE(wp_.requests().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);

  // Replaces the leading "http" with "HTTP"; the upper-case scheme is accepted.
  std::string upper = "HTTP" + wp_.base_url().substr(4);
  EXPECT_TRUE(invoke("add_site", add_request(upper, wp_.password()))) << "the scheme is case-insensitive";
}

// set_unreachable makes every keychain call fail; add_site then fails with "Keychain unavailable:
// " plus that reason and inserts no site.
TEST_F(SitesTest, AddSiteFailsWithoutAKeychainAndWritesNoRow) {
  keychain_->set_unreachable("no secret service");
  auto result = invoke("add_site", add_request(wp_.base_url(), wp_.password()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Keychain unavailable: no secret service");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 0);
}

TEST_F(SitesTest, AFailedSiteInsertTakesThePasswordBackOutOfTheKeychain) {
  // The trigger aborts every insert into sites, so add_site fails after the password has already
  // been written to the keychain.
  exec("CREATE TRIGGER refuse_sites BEFORE INSERT ON sites BEGIN SELECT RAISE(ABORT, 'sites are frozen'); END");
  LogCapture logs;
  auto result = invoke("add_site", add_request(wp_.base_url(), wp_.password()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database error: sites are frozen");

  std::string stored_for;
  for (const auto& entry : logs.entries()) {
    // "Password stored for site: " is 26 characters, so substr(26) leaves the id; the loop keeps
    // the last such entry.
    if (entry.message.starts_with("Password stored for site: ")) stored_for = entry.message.substr(26);
  }
  ASSERT_EQ(stored_for.size(), 36u) << "the password was stored before the insert";
  // The stored item was removed again after the failed insert, and no settings marker remains.
  EXPECT_EQ(secret_of(stored_for), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
}

// Adding the same URL twice is not merged: each call gets its own id and its own keychain item.
TEST_F(SitesTest, TheSameSiteAddedTwiceGetsTwoIds) {
  std::string first = add_site(wp_);
  std::string second = add_site(wp_);
  EXPECT_NE(first, second);
  EXPECT_EQ(secret_of(first), wp_.password());
  EXPECT_EQ(secret_of(second), wp_.password());
}

// Older is added first, so newest-first puts newer at index 0; only older has posts (2) and a last
// crawl time.
TEST_F(SitesTest, GetSitesListsNewestFirstWithPostCounts) {
  std::string older = add_site(wp_, "Older");
  std::string newer = add_site(wp_, "Newer");
  add_site_data(older);

  auto sites = invoke_ok("get_sites");
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0]["id"], newer);
  EXPECT_EQ(sites[0]["post_count"], 0);
  EXPECT_EQ(sites[1]["id"], older);
  EXPECT_EQ(sites[1]["name"], "Older");
  EXPECT_EQ(sites[1]["post_count"], 2);
  EXPECT_TRUE(sites[1]["last_crawl_at"].is_string());

  auto one = invoke_ok("get_site", {{"id", older}});
  // get_site returns the same object that get_sites lists; an unknown id gives null, not an error.
  EXPECT_EQ(one, sites[1]);
  EXPECT_TRUE(invoke_ok("get_site", {{"id", "no-such-site"}}).is_null());
}

// Success, a wrong password and a refused connection all come back through invoke_ok; the dumped
// text fixes the key order success, user_name, error.
TEST_F(SitesTest, TestConnectionReportsEveryOutcomeInsideItsResult) {
  wp_.set_user_name("Jane Doe");
  auto ok = invoke_ok("test_wp_connection",
                      {{"url", wp_.base_url()}, {"username", wp_.username()}, {"appPassword", wp_.password()}});
  EXPECT_EQ(json::dump(ok), R"({"success":true,"user_name":"Jane Doe","error":null})");

  auto wrong = invoke_ok("test_wp_connection",
                         {{"url", wp_.base_url()}, {"username", wp_.username()}, {"appPassword", "nope"}});
  EXPECT_EQ(json::dump(wrong),
            R"({"success":false,"user_name":null,"error":"Authentication: Authentication failed. Check your )"
            R"(username and Application Password."})");

  auto unreachable = invoke_ok("test_wp_connection", {{"url", tavrin::testing::refused_base_url()},
                                                      {"username", "a"},
                                                      {"appPassword", "b"}});
  EXPECT_EQ(unreachable["success"], false);
  EXPECT_EQ(unreachable["error"],
            "Authentication: Could not connect to your WordPress site. Check that the URL is correct and the site "
            "is online.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 0);
}

// Both sites get data so the test can show reset clears only the named site and keeps its name,
// URL, capabilities, job row and password.
TEST_F(SitesTest, ResetKeepsTheSiteItsPasswordPluginRowAndJobsButDropsItsData) {
  std::string id = add_site(wp_);
  std::string other = add_site(wp_);
  add_site_data(id);
  add_site_data(other);

  LogCapture logs;
  auto reset = invoke_ok("reset_site_data", {{"siteId", id}});
  EXPECT_TRUE(reset.is_null());
  EXPECT_TRUE(logs.contains("Resetting data for site: " + id));
  EXPECT_TRUE(logs.contains("Site data reset successfully: " + id));

  auto site = invoke_ok("get_site", {{"id", id}});
  EXPECT_EQ(site["post_count"], 0);
  EXPECT_TRUE(site["last_crawl_at"].is_null());
  EXPECT_EQ(site["name"], "Test site");
  EXPECT_EQ(site["base_url"], wp_.base_url());
  // Per table: 0 rows for the reset site and 1 for the other, or 2 for posts.
  for (std::string table : {"posts", "existing_links", "chunks", "opportunities", "site_profiles"}) {
    EXPECT_EQ(rows_of(table, id), 0) << table;
    EXPECT_EQ(rows_of(table, other), 1 + (table == "posts")) << table << " of the other site";
  }
  // chunk_embeddings is matched by chunk id prefix, since the chunk ids begin with the site id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chunk_embeddings WHERE chunk_id LIKE '" + id + "%'"), 0);
  EXPECT_EQ(rows_of("site_plugin_capabilities", id), 1);
  EXPECT_EQ(rows_of("jobs", id), 1);
  EXPECT_EQ(secret_of(id), wp_.password());
}

// A trigger blocks deletes from posts; the reset still runs its other steps and then returns the
// failing step's error.
TEST_F(SitesTest, AResetStepThatFailsIsReportedAfterTheOthersRan) {
  std::string id = add_site(wp_);
  add_site_data(id);
  exec("CREATE TRIGGER keep_posts BEFORE DELETE ON posts BEGIN SELECT RAISE(ABORT, 'posts are pinned'); END");

  LogCapture logs;
  auto reset = invoke("reset_site_data", {{"siteId", id}});
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), "Database error: posts are pinned");
  EXPECT_TRUE(logs.contains("Failed to delete posts for site " + id + ": posts are pinned"));
  EXPECT_FALSE(logs.contains("Site data reset successfully: " + id));
  // Opportunities and the profile are gone and last_crawl_at is cleared while both posts remain,
  // so the failure did not stop the later steps.
  EXPECT_EQ(rows_of("opportunities", id), 0);
  EXPECT_EQ(rows_of("site_profiles", id), 0);
  EXPECT_EQ(rows_of("posts", id), 2);
  EXPECT_TRUE(invoke_ok("get_site", {{"id", id}})["last_crawl_at"].is_null()) << "the step after it still ran";
}

// Delete clears all seven tables, the settings marker and the keychain item for the site, and
// leaves the other site's rows and password alone.
TEST_F(SitesTest, DeleteRemovesTheSiteItsRowsAndItsKeychainItem) {
  std::string id = add_site(wp_);
  std::string other = add_site(wp_);
  add_site_data(id);
  add_site_data(other);

  LogCapture logs;
  EXPECT_TRUE(invoke_ok("delete_site", {{"id", id}}).is_null());
  EXPECT_TRUE(logs.contains("Deleting site: " + id));
  EXPECT_TRUE(logs.contains("Site deleted successfully: " + id));
  EXPECT_TRUE(invoke_ok("get_site", {{"id", id}}).is_null());
  EXPECT_EQ(secret_of(id), std::nullopt);
  EXPECT_EQ(db_->get_setting(storage::wp_password_key(id)).value(), std::nullopt);
  for (std::string table : {"posts", "existing_links", "chunks", "opportunities", "site_profiles",
                            "site_plugin_capabilities", "jobs"}) {
    EXPECT_EQ(rows_of(table, id), 0) << table;
    EXPECT_GT(rows_of(table, other), 0) << table << " of the other site";
  }
  EXPECT_EQ(secret_of(other), wp_.password());

  // An unknown id still succeeds with null and logs success.
  EXPECT_TRUE(invoke_ok("delete_site", {{"id", "no-such-site"}}).is_null());
  EXPECT_TRUE(logs.contains("Site deleted successfully: no-such-site"));
}

// Three sites with one collection each: delete and reset each drop only their own collection, and
// the kept one still answers a search.
TEST_F(SitesTest, DeleteAndResetDropOnlyTheSitesOwnVectorCollection) {
  std::string deleted = add_site(wp_);
  std::string reset = add_site(wp_);
  std::string kept = add_site(wp_);
  add_site_vectors({deleted, reset, kept});

  LogCapture logs;
  EXPECT_TRUE(invoke_ok("delete_site", {{"id", deleted}}).is_null());
  EXPECT_FALSE(has_vectors(deleted));
  EXPECT_TRUE(invoke_ok("reset_site_data", {{"siteId", reset}}).is_null());
  EXPECT_FALSE(has_vectors(reset));
  EXPECT_TRUE(has_vectors(kept));
  EXPECT_FALSE(logs.mentions("Failed to delete vector store"));

  // Reopens the store; the kept site's single point is found with a limit of 5.
  auto store = vector::init_store(app_, 2, false);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->search_chunks(kept, {0.5f, 0.25f}, 5, {}).value().size(), 1u);
}

// With no vector store ever created, neither command creates the vectors directory or logs a
// warning.
TEST_F(SitesTest, DeleteAndResetBeforeAnyProcessingSkipTheVectorStepSilently) {
  std::string id = add_site(wp_);
  std::string other = add_site(wp_);
  LogCapture logs;
  EXPECT_TRUE(invoke_ok("reset_site_data", {{"siteId", id}}).is_null());
  EXPECT_TRUE(invoke_ok("delete_site", {{"id", other}}).is_null());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "vectors"));
  for (const auto& entry : logs.entries()) {
    EXPECT_NE(entry.level, "WARN") << entry.message;
  }
}

// A trigger blocks deletes from sites; on that failure the site stays listed and keeps its
// password and its vector collection.
TEST_F(SitesTest, AFailedRowDeletionKeepsTheSiteAndItsPassword) {
  std::string id = add_site(wp_);
  add_site_vectors({id});
  exec("CREATE TRIGGER keep_sites BEFORE DELETE ON sites BEGIN SELECT RAISE(ABORT, 'sites are pinned'); END");

  LogCapture logs;
  auto deleted = invoke("delete_site", {{"id", id}});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "Database error: sites are pinned");
  EXPECT_TRUE(logs.contains("Failed to delete site " + id + " from database: sites are pinned"));
  EXPECT_FALSE(invoke_ok("get_site", {{"id", id}}).is_null());
  EXPECT_EQ(secret_of(id), wp_.password()) << "a listed site keeps its password";
  EXPECT_TRUE(has_vectors(id)) << "and its vectors";
}

// The keychain is unreachable during delete, yet the delete succeeds: the site and its settings
// marker go, and a warning names the key.
TEST_F(SitesTest, DeletingWhileTheKeychainIsUnreachableSaysThePasswordStayedThere) {
  std::string id = add_site(wp_);
  keychain_->set_unreachable("no secret service");

  LogCapture logs;
  EXPECT_TRUE(invoke_ok("delete_site", {{"id", id}}).is_null());
  EXPECT_TRUE(invoke_ok("get_site", {{"id", id}}).is_null());
  EXPECT_EQ(db_->get_setting(storage::wp_password_key(id)).value(), std::nullopt);
  // The warning shows the key format: wp_password_ followed by the site id.
  EXPECT_TRUE(logs.contains("Keychain unavailable for 'wp_password_" + id +
                            "': the secret was not deleted (no secret service)"));
  EXPECT_TRUE(logs.contains("Site deleted successfully: " + id));
  EXPECT_FALSE(logs.mentions(wp_.password()));

  // Once reachable again, the item is still there: the failed keychain delete is not retried.
  keychain_->set_unreachable(std::nullopt);
  EXPECT_EQ(secret_of(id), wp_.password()) << "the item outlives its site; the warning is its only trace";
}

// A job held in memory by state_ makes both commands refuse, with the job type in the message, and
// leaves data and password untouched.
TEST_F(SitesTest, DeleteAndResetAreRefusedWhileAJobRunsForTheSite) {
  std::string id = add_site(wp_);
  add_site_data(id);
  {
    auto guard = state_->start_job(id, JobType::Crawling);
    ASSERT_TRUE(guard) << guard.error();
    // Each command with its own id argument name: "id" for delete_site, "siteId" for
    // reset_site_data.
    for (auto [name, key] : {std::pair{"delete_site", "id"}, std::pair{"reset_site_data", "siteId"}}) {
      auto refused = invoke(name, {{key, id}});
      ASSERT_FALSE(refused) << name;
      EXPECT_EQ(refused.error(), "A crawling job is already running for this site") << name;
    }
    EXPECT_EQ(rows_of("posts", id), 2);
    EXPECT_EQ(secret_of(id), wp_.password());
    // The guard is completed here so the in-memory slot is free; the refusal below then has to
    // come from the job row alone.
    std::move(*guard).complete();
  }

  // A job row left "running" (another instance, a crash) refuses as well.
  ASSERT_TRUE(db_->create_job({"stale", id, "syncing", "running", "t", std::nullopt, std::nullopt}));
  auto refused = invoke("delete_site", {{"id", id}});
  ASSERT_FALSE(refused);
  // A "running" row in the jobs table refuses too, and the message ends in "(from DB)".
  EXPECT_EQ(refused.error(), "A syncing job is already running for this site (from DB)");
  EXPECT_FALSE(invoke_ok("get_site", {{"id", id}}).is_null());
}

// "appPassword" inside the request does not count as app_password; argument decoding fails before
// the handler, so nothing is sent to WordPress.
TEST_F(SitesTest, AddSiteArgumentsAreCheckedBeforeTheHandlerRuns) {
  auto missing = invoke("add_site", {{"request", {{"name", "x"}, {"url", wp_.base_url()}, {"username", "u"},
                                                  {"appPassword", wp_.password()}}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Invalid argument `request` for command `add_site`: missing field `app_password`");
  EXPECT_TRUE(wp_.requests().empty());
}

}  // namespace
}  // namespace tavrin::commands
