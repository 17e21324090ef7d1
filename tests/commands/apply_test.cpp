// apply_opportunity through the dispatcher against the WordPress test double: the direct
// path (raw content read in the edit context, written back whole), the builder path
// through the companion plugin, and every outcome that leaves WordPress as it was.
#include <gtest/gtest.h>

#include <functional>

#include "commands/apply_fixture.h"
#include "storage/secrets/keys.h"
#include "support/log_capture.h"
#include "time/rfc3339.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeFault;
using tavrin::testing::LogCapture;

// Both the edit-context read and the write-back of post 1 go to this path. A fault with
// from_request(1) lets the first request through and hits the write-back, as the "Failed to
// update" messages show.
constexpr std::string_view kPost1 = "/wp-json/wp/v2/posts/1";

// Only the first match is replaced. If `what` is absent, find returns npos and
// std::string::replace throws std::out_of_range, failing the test instead of leaving the text
// unchanged.
std::string replace_first(std::string text, std::string_view what, std::string_view with) {
  text.replace(text.find(what), what.size(), with);
  return text;
}

// The double sends this text where it would quote credentials. The expected messages end with it
// verbatim.
constexpr std::string_view kQuoted = tavrin::testing::FakeWordPress::kQuotedCredentialsRedacted;

class ApplyOpportunityTest : public testing::ApplyTest {
 protected:
  std::string composting() const { return wp_.base_url() + "/composting/"; }

  // Neither the application password nor its Basic token in the log.
  void expect_no_credentials_logged(const LogCapture& logs) const {
    // Both the password and the double's default Basic token are checked, since either one would
    // expose the credentials.
    for (std::string_view secret : {std::string_view(wp_.password()), tavrin::testing::FakeWordPress::kDefaultBasicToken}) {
      EXPECT_FALSE(logs.mentions(secret)) << secret;
    }
  }
};

TEST_F(ApplyOpportunityTest, LinksTheFirstLinkableOccurrenceOfTheRawContentAndChangesNothingElse) {
  LogCapture logs;
  auto id = opportunity(1, 2, "Compost");
  auto result = apply(id);
  ASSERT_TRUE(result) << result.error();

  std::vector<std::string> keys;
  for (const auto& [key, value] : result->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"opportunity_id", "success", "message", "applied_at"}));
  EXPECT_EQ((*result)["opportunity_id"], id);
  EXPECT_EQ((*result)["success"], true);
  EXPECT_EQ((*result)["message"], "Link applied successfully");
  auto applied_at = (*result)["applied_at"].get<std::string>();
  // applied_at must parse as RFC 3339, and the same string must be stored on the opportunity.
  EXPECT_TRUE(time::parse_rfc3339(applied_at)) << applied_at;
  EXPECT_EQ(stored(id).status, "applied");
  EXPECT_EQ(stored(id).applied_at, applied_at);

  // The editor's block comments survive; the link keeps the letter case of the text.
  std::string expected = replace_first(std::string(kCompost), "compost heap", link(composting(), "compost") + " heap");
  EXPECT_EQ(raw(1), expected);
  auto seen = wp_.requests();
  // Exactly two requests: the edit-context read limited to id, content and _links, then one POST.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/wp-json/wp/v2/posts/1?context=edit&_fields=id,content,_links");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, kPost1);
  // The body holds only the content field, so no other field of the post is sent back.
  EXPECT_EQ(json::parse(seen[1].body).value(), json::Json({{"content", expected}}));
  EXPECT_TRUE(logs.contains("Applying opportunity: " + id));
  EXPECT_TRUE(logs.contains("Successfully applied opportunity: " + id));
}

// Post 3 is a page, so the read and the write both use the pages route instead of the posts route.
TEST_F(ApplyOpportunityTest, APageIsReadAndWrittenThroughThePagesRoute) {
  auto id = opportunity(3, 2, "soil");
  auto result = apply(id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["success"], true);
  EXPECT_EQ(raw(3), "<p>We test " + link(composting(), "soil") + " and autumn beds.</p>");
  auto seen = wp_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/wp-json/wp/v2/pages/3");
  EXPECT_EQ(seen[1].path, "/wp-json/wp/v2/pages/3");
}

TEST_F(ApplyOpportunityTest, AnAppliedOpportunityIsAnsweredFromStorageWithoutARequest) {
  auto id = opportunity(1, 2, "compost", "applied");
  // Sets a known applied_at, which the answer must echo unchanged.
  ASSERT_TRUE(db_->update_opportunity_status(id, "applied", std::string("2025-05-05T05:05:05+00:00")));
  auto result = apply(id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, json::OrderedJson({{"opportunity_id", id},
                                        {"success", false},
                                        {"message", "Opportunity already applied"},
                                        {"applied_at", "2025-05-05T05:05:05+00:00"}}));
  EXPECT_TRUE(wp_.requests().empty());
}

TEST_F(ApplyOpportunityTest, EveryOtherStatusIsAppliedLikePending) {
  // Only "applied" short-circuits. Post 1 is reset on each pass because the previous pass linked
  // it, and a post that already links to the target would be refused.
  for (std::string status : {"approved", "rejected", "deleted"}) {
    wp_.set_raw(1, std::string(kCompost));
    auto id = opportunity(1, 2, "compost", status);
    auto result = apply(id);
    ASSERT_TRUE(result) << status << ": " << result.error();
    EXPECT_EQ((*result)["success"], true) << status << ": " << (*result)["message"];
    EXPECT_EQ(stored(id).status, "applied") << status;
  }
}

// Each of these leaves the post and the opportunity as they were and says why.
TEST_F(ApplyOpportunityTest, OutcomesThatWriteNothingComeBackAsResults) {
  const std::string compost(kCompost);
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string message;
    // Empty means no warning is looked for. The check matches "<log> <id>: " anywhere in the
    // captured log.
    std::string log;  // a warning expected in the log, or empty
  };
  std::vector<Case> cases{
      {"keyword edited away", [&] { wp_.set_raw(1, "<p>Leaves and grass clippings.</p>"); },
       "Failed to insert link: Keyword 'compost' not found in content", "Failed to insert link for opportunity"},
      {"keyword only inside a link",
       [&] { wp_.set_raw(1, "<p>Read " + link("https://example.org/c", "compost") + " tips.</p>"); },
       "Failed to insert link: Keyword 'compost' is already inside an existing link", ""},
      {"post already links to the target",
       [&] { wp_.set_raw(1, compost + "<p>More in " + link(composting(), "our guide") + ".</p>"); },
       "The post already links to Composting & Soil", ""},
      {"post links to the target by a relative address",
       [&] { wp_.set_raw(1, compost + "<p>" + link("/composting", "More") + "</p>"); },
       "The post already links to Composting & Soil", ""},
      {"post links to the target with another host case and a fragment",
       [&] {
         auto upper = "HTTP://" + wp_.base_url().substr(7) + "/composting/#heaps";
         wp_.set_raw(1, compost + "<p>" + link(upper, "More") + "</p>");
       },
       "The post already links to Composting & Soil", ""},
      {"user may not save unfiltered HTML", [&] { wp_.set_unfiltered_html(false); },
       "WordPress would filter this post's HTML for this user; nothing was changed", ""},
      {"write-back refused by the server",
       [&] { wp_.add_fault(std::string(kPost1), FakeFault::answer(500).from_request(1)); },
       "Failed to update WordPress: Updating post: Your WordPress server returned an error (500 Internal Server "
       "Error). This is usually a hosting issue.",
       "Failed to update WordPress post for opportunity"},
      {"write-back blocked",
       [&] { wp_.add_fault(std::string(kPost1), FakeFault::answer(403).from_request(1)); },
       "Failed to update WordPress: Updating post: REST API access is blocked. Check security plugins (Wordfence, "
       "iThemes) or hosting firewall.",
       "Failed to update WordPress post for opportunity"},
      {"write-back with refused credentials",
       [&] { wp_.add_fault(std::string(kPost1), FakeFault::answer(401).from_request(1)); },
       "Failed to update WordPress: Updating post: Authentication failed. Check your username and Application "
       "Password.",
       ""},
      {"write-back refused by an answer that quotes the credentials",
       [&] { wp_.add_fault(std::string(kPost1), wp_.quoting_credentials(400).from_request(1)); },
       "Failed to update WordPress: Updating post (400 Bad Request): " + std::string(kQuoted),
       "Failed to update WordPress post for opportunity"},
  };
  // Each case first restores the double: faults cleared, unfiltered HTML allowed, post 1 reset.
  // Only then does arrange change one thing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wp_.clear_faults();
    wp_.set_unfiltered_html(true);
    wp_.set_raw(1, compost);
    c.arrange();
    // Taken after arrange, because several cases change the raw content there.
    std::string before = raw(1);
    // Cleared after arrange, so requests and logs reflect only the apply.
    wp_.clear_requests();
    LogCapture logs;

    auto id = opportunity(1, 2, "compost");
    auto result = apply(id);
    // All of these are successful command results with success false. Read failures, in the test
    // below, fail the command instead.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, json::OrderedJson({{"opportunity_id", id},
                                          {"success", false},
                                          {"message", c.message},
                                          {"applied_at", nullptr}}));
    EXPECT_EQ(raw(1), before);
    // The opportunity stays pending with no applied_at, so a later apply is not answered as
    // "already applied".
    EXPECT_EQ(stored(id).status, "pending");
    EXPECT_EQ(stored(id).applied_at, std::nullopt);
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.mentions(c.log + " " + id + ": "));
    }
    // This holds in every case, including answers that quote the credentials.
    expect_no_credentials_logged(logs);
  }
}

// A write-back answered 2xx counts as written even when its body cannot be read: the
// content reached WordPress, and marking it so keeps it from being applied again.
TEST_F(ApplyOpportunityTest, AWriteBackAnsweredTwoHundredCountsAsWrittenWhateverItsBody) {
  // Both faults answer 200 but damage the body, one unreadable and one cut short.
  for (auto fault : {FakeFault::broken_body(200), FakeFault::dropped(200)}) {
    wp_.clear_faults();
    wp_.set_raw(1, std::string(kCompost));
    // The read gets a normal answer; only the write-back's answer is damaged.
    wp_.add_fault(std::string(kPost1), fault.from_request(1));
    auto id = opportunity(1, 2, "compost");
    auto result = apply(id);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["success"], true) << (*result)["message"];
    // Marked applied despite the unreadable answer, so a second apply is answered from storage.
    EXPECT_EQ(stored(id).status, "applied");
  }
}

// WordPress saved the content, but its answer came after the time-out: the apply fails,
// and applying again finds the link instead of adding a second one.
TEST_F(ApplyOpportunityTest, ARetryAfterATimedOutWriteThatWordPressSavedAddsNoSecondLink) {
  // A copy of the fixture's options with a 300 ms client time-out.
  ApplyOptions impatient = options_;
  impatient.client.timeout = 300ms;
  // The write-back is delayed 1500 ms, well past the 300 ms time-out. The double still saves the
  // content once the delay ends.
  wp_.add_fault(std::string(kPost1), FakeFault::slow(1500ms).from_request(1), "", 1);
  auto id = opportunity(1, 2, "compost");

  // Called directly so the shorter time-out takes effect.
  auto first = apply_opportunity(*state_, id, impatient);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->success);
  EXPECT_EQ(first->message,
            "Failed to update WordPress: Updating post: Connection timed out. Check that your site is accessible and "
            "responsive.");
  EXPECT_EQ(stored(id).status, "pending");
  // Polls until the double has stored the late write, which lands after the client has already
  // given up.
  ASSERT_TRUE(eventually([&] { return raw(1).find(composting()) != std::string::npos; }));
  std::string saved = raw(1);

  // The retry's read finds the target URL in the content, so it refuses with "already links"
  // instead of writing.
  auto again = apply(id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["message"], "The post already links to Composting & Soil");
  EXPECT_EQ(raw(1), saved);
  // One write in total: the timed-out one.
  EXPECT_EQ(writes(), 1u);
}

// Without the raw content nothing may be written (rendered HTML would replace the
// editor's markup); every failed read is the command's error.
TEST_F(ApplyOpportunityTest, AFailedOrRenderedOnlyReadIsTheCommandsErrorAndWritesNothing) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string error;  // the whole text, or its start when `prefix_only`
    bool prefix_only = false;
  };
  std::vector<Case> cases{
      {"edit context forbidden",
       [&] { wp_.add_fault(std::string(kPost1), FakeFault::answer(403), "context=edit"); },
       "Failed to fetch current content: Fetching post content (edit context): WordPress refused the post's editable "
       "content (403 Forbidden): this user may not edit it, or a security plugin blocks the request"},
      {"no raw content", [&] { wp_.set_raw(1, std::nullopt); },
       "Failed to fetch current content: Fetching post content (edit context): WordPress sent only the rendered "
       "content, and saving that back would lose the post's block markup and shortcodes"},
      {"credentials refused", [&] { wp_.add_fault(std::string(kPost1), FakeFault::answer(401), "context=edit"); },
       "Failed to fetch current content: Fetching post content: Authentication failed. Check your username and "
       "Application Password."},
      {"server error", [&] { wp_.add_fault(std::string(kPost1), FakeFault::answer(502), "context=edit"); },
       "Failed to fetch current content: Fetching post content: Your WordPress server returned an error (502 Bad "
       "Gateway). This is usually a hosting issue."},
      {"body cut short", [&] { wp_.add_fault(std::string(kPost1), FakeFault::dropped(200), "context=edit"); },
       "Failed to fetch current content: ", true},
      {"an answer that quotes the credentials",
       [&] { wp_.add_fault(std::string(kPost1), wp_.quoting_credentials(409), "context=edit"); },
       "Failed to fetch current content: Fetching post content (409 Conflict): " + std::string(kQuoted)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wp_.clear_faults();
    // Faults tagged "context=edit" only hit the read, so every case here fails before any write.
    wp_.set_raw(1, std::string(kCompost));
    c.arrange();
    wp_.clear_requests();
    LogCapture logs;
    auto id = opportunity(1, 2, "compost");
    auto result = apply(id);
    // A failed read fails the command itself, unlike the write-back failures above, which came
    // back as results.
    ASSERT_FALSE(result);
    expect_no_credentials_logged(logs);
    if (c.prefix_only) {
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(stored(id).status, "pending");
  }

  // The time-out case runs outside the loop because it needs the shorter client time-out.
  wp_.clear_faults();
  wp_.set_raw(1, std::string(kCompost));
  // The read is delayed 2 s against a 200 ms time-out.
  wp_.add_fault(std::string(kPost1), FakeFault::slow(2s), "context=edit");
  ApplyOptions impatient = options_;
  impatient.client.timeout = 200ms;
  auto timed_out = apply_opportunity(*state_, opportunity(1, 2, "compost"), impatient);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(),
            "Failed to fetch current content: Fetching post content (edit context): Connection timed out. Check that "
            "your site is accessible and responsive.");
}

TEST_F(ApplyOpportunityTest, WhatTheOpportunityNamesMustBeStored) {
  EXPECT_EQ(apply("no-such-id").error(), "Opportunity not found");
  EXPECT_EQ(apply(opportunity(99, 2, "compost")).error(), "Source post not found");
  EXPECT_EQ(apply(opportunity(1, 99, "compost")).error(), "Target post not found");

  auto id = opportunity(1, 2, "compost");
  // With the site's password key erased, the apply stops before any request.
  keychain_->erase(storage::wp_password_key(site_id_));
  EXPECT_EQ(apply(id).error(), "Password not found. Please delete and re-add the site.");
  // Makes every keychain access fail with this text; the error must carry it. It is cleared
  // afterwards so later calls reach the keychain again.
  keychain_->set_unreachable("the keyring is locked");
  auto locked = apply(id);
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().find("the keyring is locked"), std::string::npos) << locked.error();
  keychain_->set_unreachable(std::nullopt);

  // Foreign keys are off only while an opportunity pointing at the missing site "gone" is
  // inserted, then turned back on.
  exec("PRAGMA foreign_keys = OFF;");
  storage::models::Opportunity orphan = stored(id);
  orphan.id = "orphan";
  orphan.site_id = "gone";
  ASSERT_TRUE(db_->create_opportunity(orphan));
  exec("PRAGMA foreign_keys = ON;");
  EXPECT_EQ(apply("orphan").error(), "Site not found");
  // None of the failures above, including the keychain ones, made a request.
  EXPECT_TRUE(wp_.requests().empty());
}

// WordPress holds the link but the opportunity could not be marked: the command fails with
// the database's text, and the opportunity keeps its status.
TEST_F(ApplyOpportunityTest, AFailedMarkAfterTheWriteFailsTheCommand) {
  auto id = opportunity(1, 2, "compost");
  // Aborts every update of opportunities with "disk full". The write-back has already succeeded,
  // so only the status mark fails.
  exec("CREATE TRIGGER refuse_marks BEFORE UPDATE ON opportunities BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto result = apply(id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database error: disk full");
  // WordPress keeps the link even though the command failed.
  EXPECT_NE(raw(1).find(composting()), std::string::npos);
  EXPECT_EQ(stored(id).status, "pending");
}

class ApplyBuilderTest : public ApplyOpportunityTest {
 protected:
  void SetUp() override {
    ApplyOpportunityTest::SetUp();
    // Each test here starts with post 1 marked as a builder post, which sends the apply down the
    // plugin path.
    ASSERT_TRUE(db_->update_post_builder_type(site_id_, 1, std::string("elementor")));
  }

  // Stores the site's plugin capability row. `version` may be absent, and `elementor` sets the one
  // flag the cases vary; the other flags and the timestamp are fixed.
  void cache_plugin(std::optional<std::string> version, bool elementor) {
    ASSERT_TRUE(db_->upsert_plugin_capabilities({site_id_, std::move(version), true, elementor, true, true, false,
                                                 false, false, false, "2026-01-02T03:04:05+00:00"}));
  }
};

TEST_F(ApplyBuilderTest, ThePluginInsertsTheLinkIntoTheBuildersContent) {
  LogCapture logs;
  cache_plugin("1.2.0", true);
  wp_.install_plugin();
  auto id = opportunity(1, 2, "compost");
  auto result = apply(id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["success"], true);
  EXPECT_EQ((*result)["message"], "Link applied in elementor content");
  EXPECT_EQ((*result)["applied_at"], stored(id).applied_at.value());
  EXPECT_EQ(stored(id).status, "applied");

  auto seen = wp_.requests();
  // The builder path skips the raw-content read and write-back entirely.
  ASSERT_EQ(seen.size(), 1u) << "the post's own content is neither read nor written";
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/wp-json/tavrin/v1/posts/1/insert-link");
  // Occurrence 1 asks the plugin to link the first match of the keyword.
  EXPECT_EQ(seen[0].body, "{\"keyword\":\"compost\",\"occurrence\":1,\"target_url\":\"" + composting() + "\"}");
  // The stored raw content is untouched, since the plugin changed the builder's data instead.
  EXPECT_EQ(raw(1), kCompost);
  EXPECT_TRUE(logs.contains("Applied via plugin (builder=elementor): opportunity " + id));
}

TEST_F(ApplyBuilderTest, BuilderOutcomesThatApplyNothing) {
  const std::string install =
      "This post uses elementor. Install the free Tavrin Helper plugin on your WordPress site to enable automatic "
      "link insertion for page builder content.";
  const std::string unsupported =
      "The installed Tavrin Helper plugin does not support elementor yet. Update the plugin to the latest version "
      "and try again.";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string message;
    std::size_t requests;
  };
  std::vector<Case> cases{
      {"no plugin row", [] {}, install, 0},
      {"row without a version", [&] { cache_plugin(std::nullopt, true); }, install, 0},
      {"builder not supported", [&] { cache_plugin("1.0.0", false); }, unsupported, 0},
      {"builder the table does not know",
       [&] {
         cache_plugin("1.0.0", true);
         // "divi" is not a builder the table knows, so even a row with the flag set gets the "does
         // not support" message naming it.
         ASSERT_TRUE(db_->update_post_builder_type(site_id_, 1, std::string("divi")));
       },
       "The installed Tavrin Helper plugin does not support divi yet. Update the plugin to the latest version and "
       "try again.",
       0},
      {"plugin inserted nothing",
       [&] {
         cache_plugin("1.0.0", true);
         // A well-formed answer reporting success false is a refusal, not an error.
         wp_.set_insert_link_answer(R"({"success":false,"post_id":1})");
       },
       "Plugin reported no insertion (keyword may no longer match)", 1},
      {"plugin route gone",
       [&] {
         cache_plugin("1.0.0", true);
         wp_.remove_plugin();
       },
       "Failed to apply via Tavrin Helper: Inserting builder link: REST API not found. Make sure WordPress is "
       "installed at this URL and permalinks are enabled.",
       1},
      {"plugin failed",
       [&] {
         cache_plugin("1.0.0", true);
         wp_.add_fault("/wp-json/tavrin/v1/posts/1/insert-link", FakeFault::answer(500));
       },
       "Failed to apply via Tavrin Helper: Inserting builder link: Your WordPress server returned an error (500 "
       "Internal Server Error). This is usually a hosting issue.",
       1},
      {"plugin refused with an answer that quotes the credentials",
       [&] {
         cache_plugin("1.0.0", true);
         wp_.add_fault("/wp-json/tavrin/v1/posts/1/insert-link", wp_.quoting_credentials(400));
       },
       "Failed to apply via Tavrin Helper: Inserting builder link (400 Bad Request): " + std::string(kQuoted), 1},
      {"plugin answer unreadable",
       [&] {
         cache_plugin("1.0.0", true);
         // A cut-off JSON answer yields the body decoding error.
         wp_.set_insert_link_answer("{\"success\": tru");
       },
       "Failed to apply via Tavrin Helper: error decoding response body", 1},
  };
  // Each pass undoes the previous case: capability rows deleted, builder set back to elementor
  // after the divi case, faults cleared, plugin installed with a successful answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM site_plugin_capabilities;");
    ASSERT_TRUE(db_->update_post_builder_type(site_id_, 1, std::string("elementor")));
    wp_.clear_faults();
    wp_.install_plugin();
    wp_.set_insert_link_answer(R"({"success":true,"post_id":1})");
    c.arrange();
    wp_.clear_requests();
    LogCapture logs;

    auto id = opportunity(1, 2, "compost");
    auto result = apply(id);
    // Every builder refusal is a result with success false, never a failed command.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["success"], false);
    EXPECT_EQ((*result)["message"], c.message);
    EXPECT_EQ((*result)["applied_at"], nullptr);
    // The first four cases are decided from the stored capabilities without contacting WordPress;
    // the rest make the one plugin request.
    EXPECT_EQ(wp_.requests().size(), c.requests);
    EXPECT_EQ(stored(id).status, "pending");
    // Only failures of the plugin call itself log the warning.
    if (c.message.starts_with("Failed to apply via Tavrin Helper: ")) {
      EXPECT_TRUE(logs.mentions("Plugin insert-link failed for opportunity " + id + ": "));
    }
    expect_no_credentials_logged(logs);
  }
}

}  // namespace
}  // namespace tavrin::commands
