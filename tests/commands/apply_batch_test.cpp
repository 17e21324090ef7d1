// apply_opportunities_batch through the dispatcher (pacing, counting, the stop after
// refused credentials), and applies that meet: two at once on one post, and a restart
// that waits for an apply in progress.
#include <gtest/gtest.h>

#include <future>

#include "commands/apply_fixture.h"
#include "support/log_capture.h"

namespace tavrin::commands {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::FakeFault;
using tavrin::testing::LogCapture;

// REST path of post 1 on the WordPress double.
constexpr std::string_view kPost1 = "/wp-json/wp/v2/posts/1";

class ApplyBatchTest : public testing::ApplyTest {
 protected:
  // The message of each result, in order.
  static std::vector<std::string> messages(const json::OrderedJson& batch) {
    // One message per item, in the order of the results array.
    std::vector<std::string> texts;
    for (const auto& result : batch["results"]) texts.push_back(result["message"]);
    return texts;
  }

  static void expect_totals(const json::OrderedJson& batch, int total, int succeeded, int failed) {
    EXPECT_EQ(batch["total"], total);
    EXPECT_EQ(batch["succeeded"], succeeded);
    EXPECT_EQ(batch["failed"], failed);
    // The results array must hold one entry for each item counted in total.
    EXPECT_EQ(batch["results"].size(), static_cast<std::size_t>(total));
  }
};

// Three links, two of them into the same post: each apply reads what the one before wrote.
TEST_F(ApplyBatchTest, AppliesInRequestOrderWithAPauseBetweenTwo) {
  // a and c both write into post 1, b into page 3, so c's apply must start from the content that a
  // wrote.
  LogCapture logs;
  auto a = opportunity(1, 2, "compost");
  auto b = opportunity(3, 2, "soil");
  auto c = opportunity(1, 3, "autumn");
  auto result = batch({a, b, c});

  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  // items() keeps insertion order, so this checks the key order of the answer.
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "succeeded", "failed", "results"}));
  expect_totals(result, 3, 3, 0);
  std::vector<std::string> ids;
  for (const auto& item : result["results"]) ids.push_back(item["opportunity_id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(messages(result), std::vector<std::string>(3, "Link applied successfully"));
  // Three items give two pauses of 500 ms: the batch pauses between items, not after the last one.
  EXPECT_EQ(batch_pauses(), (std::vector<std::chrono::milliseconds>{500ms, 500ms}));

  std::string post = raw(1);
  EXPECT_NE(post.find(link(wp_.base_url() + "/composting/", "compost")), std::string::npos) << post;
  // Both links on post 1 show that c's apply read a's write rather than an older copy.
  EXPECT_NE(post.find(link(wp_.base_url() + "/services/", "autumn")), std::string::npos) << post;
  for (const auto& id : {a, b, c}) EXPECT_EQ(stored(id).status, "applied");
  EXPECT_TRUE(logs.contains("Batch applying 3 opportunities"));
}

TEST_F(ApplyBatchTest, AnEmptyBatchDoesNothing) {
  EXPECT_EQ(batch({}), json::OrderedJson({{"total", 0}, {"succeeded", 0}, {"failed", 0},
                                          {"results", json::OrderedJson::array()}}));
  EXPECT_TRUE(batch_pauses().empty());
  // An empty batch sends no request and never pauses.
  EXPECT_TRUE(wp_.requests().empty());
}

// Credentials refused once are refused for every later item: the rest is skipped without
// a request or a pause.
TEST_F(ApplyBatchTest, RefusedCredentialsSkipTheRest) {
  struct Case {
    std::string what;
    FakeFault fault;
    std::string query;
    std::string message;
  };
  // The fault sits on page 3, the source of the second item; the first case refuses the editing
  // fetch and the second refuses the update, as their messages show.
  std::vector<Case> cases{
      {"content fetch", FakeFault::answer(401), "context=edit",
       "Failed to fetch current content: Fetching page content: Authentication failed. Check your username and "
       "Application Password."},
      {"write-back", FakeFault::answer(401).from_request(1), "",
       "Failed to update WordPress: Updating page: Authentication failed. Check your username and Application "
       "Password."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture logs;
    // Each case starts again: faults cleared, post 1's raw content put back after the previous
    // case linked it, requests cleared and the pauses already recorded counted.
    wp_.clear_faults();
    wp_.set_raw(1, std::string(kCompost));
    wp_.add_fault("/wp-json/wp/v2/pages/3", c.fault, c.query);
    auto first = opportunity(1, 2, "compost");
    auto second = opportunity(3, 2, "soil");
    auto third = opportunity(2, 3, "compost");
    auto fourth = opportunity(2, 1, "about");
    std::size_t pauses_before = batch_pauses().size();
    wp_.clear_requests();

    auto result = batch({first, second, third, fourth});
    expect_totals(result, 4, 1, 3);
    EXPECT_EQ(messages(result), (std::vector<std::string>{"Link applied successfully", c.message,
                                                          "Skipped: " + c.message, "Skipped: " + c.message}));
    // A skipped item is reported as failed with no applied_at.
    EXPECT_EQ(result["results"][2], json::OrderedJson({{"opportunity_id", third},
                                                       {"success", false},
                                                       {"message", "Skipped: " + c.message},
                                                       {"applied_at", nullptr}}));
    // Only the pause between the first and second items happens; once credentials are refused the
    // batch stops pausing.
    EXPECT_EQ(batch_pauses().size() - pauses_before, 1u);
    // The third and fourth items both take post 2 as source, and neither reached it.
    EXPECT_TRUE(wp_.requests_to("/wp-json/wp/v2/posts/2").empty());
    // A skipped opportunity keeps its pending status.
    EXPECT_EQ(stored(third).status, "pending");
    EXPECT_TRUE(logs.contains("Aborting batch apply: authentication failed, 2 remaining skipped"));
  }
}

TEST_F(ApplyBatchTest, OtherFailuresBecomeTheirItemsResultAndTheBatchGoesOn) {
  auto blocked = opportunity(3, 2, "soil");
  // A 403 shows that refusals other than 401 do not stop the batch.
  wp_.add_fault("/wp-json/wp/v2/pages/3", FakeFault::answer(403).from_request(1));
  auto done = opportunity(1, 2, "compost", "applied");
  auto unmarkable = opportunity(2, 3, "compost");
  // The trigger aborts any update of this one row, so marking it applied fails with the trigger's
  // text as the database error.
  exec("CREATE TRIGGER refuse_one BEFORE UPDATE ON opportunities WHEN OLD.id = '" + unmarkable +
       "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto last = opportunity(1, 2, "compost");

  // "missing" is an id that no stored opportunity has.
  auto result = batch({blocked, "missing", done, unmarkable, last});
  expect_totals(result, 5, 1, 4);
  EXPECT_EQ(messages(result),
            (std::vector<std::string>{
                "Failed to update WordPress: Updating page: REST API access is blocked. Check security plugins "
                "(Wordfence, iThemes) or hosting firewall.",
                "Opportunity not found", "Opportunity already applied", "Database error: disk full",
                "Link applied successfully"}));
  EXPECT_EQ(result["results"][1]["opportunity_id"], "missing");
  // Five items give four pauses: these failures keep the pacing as usual.
  EXPECT_EQ(batch_pauses().size(), 4u);
  EXPECT_EQ(stored(last).status, "applied");
}

// Without turns both would read the post before either wrote it, and the later write would
// drop the earlier link.
TEST_F(ApplyBatchTest, TwoAppliesToOnePostAtOnceKeepBothLinks) {
  // A 300 ms delay on the editing fetch of post 1 keeps the first apply busy reading while the
  // second one starts.
  wp_.add_fault(std::string(kPost1), FakeFault::slow(300ms), "context=edit");
  auto a = opportunity(1, 2, "compost");
  auto b = opportunity(1, 3, "autumn");

  auto first = std::async(std::launch::async, [&] { return apply(a); });
  // The second apply starts only once the first has reached post 1.
  ASSERT_TRUE(eventually([&] { return !wp_.requests_to(kPost1).empty(); }));
  auto second = std::async(std::launch::async, [&] { return apply(b); });
  for (auto* result : {&first, &second}) {
    auto answer = result->get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["message"], "Link applied successfully");
  }

  std::string post = raw(1);
  EXPECT_NE(post.find(link(wp_.base_url() + "/composting/", "compost")), std::string::npos) << post;
  EXPECT_NE(post.find(link(wp_.base_url() + "/services/", "autumn")), std::string::npos) << post;
  std::vector<std::string> methods;
  for (const auto& request : wp_.requests_to(kPost1)) methods.push_back(request.method);
  // Fetch and write alternate: the second apply reads post 1 only after the first one has written
  // it; interleaved reads would show GET, GET, POST, POST.
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "POST", "GET", "POST"}));
}

TEST_F(ApplyBatchTest, TheSameOpportunityAppliedTwiceAtOnceWritesOneLink) {
  wp_.add_fault(std::string(kPost1), FakeFault::slow(300ms), "context=edit");
  auto id = opportunity(1, 2, "compost");

  auto first = std::async(std::launch::async, [&] { return apply(id); });
  ASSERT_TRUE(eventually([&] { return !wp_.requests_to(kPost1).empty(); }));
  auto second = std::async(std::launch::async, [&] { return apply(id); });
  std::vector<std::string> outcomes;
  for (auto* result : {&first, &second}) {
    auto answer = result->get();
    ASSERT_TRUE(answer) << answer.error();
    outcomes.push_back((*answer)["message"]);
  }
  // The two calls may finish in either order, so the messages are sorted before they are compared.
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"Link applied successfully", "Opportunity already applied"}));
  // Only one call writes; the other finds the opportunity already applied.
  EXPECT_EQ(writes(), 1u);
}

// A restart closes the gate and waits: it goes on only once the apply in progress has
// written its link and marked the opportunity.
TEST_F(ApplyBatchTest, ARestartWaitsForTheApplyInProgress) {
  wp_.add_fault(std::string(kPost1), FakeFault::slow(300ms), "context=edit");
  auto id = opportunity(1, 2, "compost");
  auto running = std::async(std::launch::async, [&] { return apply(id); });
  ASSERT_TRUE(eventually([&] { return !wp_.requests_to(kPost1).empty(); }));
  // The running apply holds one pass through the gate.
  EXPECT_EQ(state_->applies().passes_held(), 1u);

  {
    // close() returns only after the apply in progress has ended, so its write and its status are
    // already visible inside this block.
    auto closed = state_->applies().close();
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(stored(id).status, "applied");
  }
  auto answer = running.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["success"], true);
  EXPECT_EQ(state_->applies().passes_held(), 0u);
  // Once the apply has finished, no pass is held and no post turn is left in use.
  EXPECT_EQ(state_->post_turns().keys_in_use(), 0u);
}

}  // namespace
}  // namespace tavrin::commands
