/*
 * Covers the client's calls to the Tavrin helper plugin routes under /wp-json/tavrin/v1 and the
 * records decoded from their answers. The record tests feed JSON text straight to the read_*
 * functions to pin defaults and strictness. The client tests run WpClient against a FakeWordPress,
 * whose install_plugin, set_builder_content, set_insert_link_answer and add_fault shape each
 * route's answer, and whose recorded requests show what the client sent. A missing plugin comes
 * back as an empty optional for the check and content calls but as an error for insert, and some
 * statuses map to fixed advice.
 */
#include <gtest/gtest.h>

#include "json/field_reader.h"
#include "support/fake_wordpress.h"
#include "wordpress/client.h"

namespace tavrin::wordpress {
namespace {

using namespace std::chrono_literals;
using testing::FakeFault;
using testing::FakeWordPress;

// The default timeout is five seconds; the slow-answer test shortens it to 200ms so that a
// three-second delay times out.
WpClient client_for(const FakeWordPress& wp, std::chrono::milliseconds timeout = 5s) {
  WpClientOptions options;
  options.timeout = timeout;
  return WpClient(wp.base_url(), wp.username(), wp.password(), options);
}

TEST(PluginRecords, CheckAnswerDefaultsAndStrictness) {
  // An empty object reads, with ok and every capability flag false and no plugin_version. A null
  // plugin_version also reads as absent, and setting one flag leaves the others false.
  auto empty = json::decode_text("{}", read_plugin_check_response);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->ok);
  EXPECT_FALSE(empty->plugin_version);
  const auto& f = empty->capabilities;
  for (bool flag : {f.supports_bricks, f.supports_elementor, f.supports_wpbakery, f.supports_beaver, f.bricks_detected,
                    f.elementor_detected, f.wpbakery_detected, f.beaver_detected, f.can_edit_posts, f.can_edit_pages}) {
    EXPECT_FALSE(flag);
  }
  auto bricks = json::decode_text(R"({"capabilities":{"supports_bricks":true}})", read_plugin_check_response);
  ASSERT_TRUE(bricks);
  EXPECT_TRUE(bricks->capabilities.supports_bricks);
  EXPECT_FALSE(bricks->capabilities.bricks_detected);
  auto no_version = json::decode_text(R"({"ok":true,"plugin_version":null})", read_plugin_check_response);
  ASSERT_TRUE(no_version);
  EXPECT_FALSE(no_version->plugin_version);

  // Bool fields refuse null, a string and the number 1, capabilities may not be null, a repeated
  // key fails, and an array is not a check answer.
  for (std::string bad : {R"({"ok":null})", R"({"ok":"yes"})", R"({"capabilities":null})",
                          R"({"capabilities":{"can_edit_posts":1}})", R"({"ok":true,"ok":false})", "[]"}) {
    EXPECT_FALSE(json::decode_text(bad, read_plugin_check_response)) << bad;
  }
}

TEST(PluginRecords, BuilderContentAndInsertLinkAnswers) {
  auto minimal = json::decode_text(R"({"post_id":5,"builder":"elementor"})", read_builder_content_response);
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->plain_text, "");
  EXPECT_EQ(minimal->word_count, 0);
  EXPECT_TRUE(minimal->elements.empty());
  // post_id and builder are required, while plain_text, word_count and elements default to empty,
  // zero and none. word_count takes 2147483647 but refuses 2147483648, elements may hold an item
  // with no fields but may not be null, and post_id 5.0 is not an integer.
  auto full = json::decode_text(
      R"({"post_id":5,"builder":"bricks","plain_text":"t","word_count":2147483647,"elements":[{"id":"a"},{}]})",
      read_builder_content_response);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->word_count, 2147483647);
  ASSERT_EQ(full->elements.size(), 2u);
  EXPECT_EQ(full->elements[0].id, "a");
  for (std::string bad : {R"({"builder":"x"})", R"({"post_id":5})", R"({"post_id":5,"builder":"x","word_count":2147483648})",
                          R"({"post_id":5,"builder":"x","elements":null})", R"({"post_id":5.0,"builder":"x"})"}) {
    EXPECT_FALSE(json::decode_text(bad, read_builder_content_response)) << bad;
  }

  // Only success is needed in an insert answer, so post_id and inserted_at stay absent; a missing
  // type inside inserted_at reads as an empty string.
  auto failed = json::decode_text(R"({"success":false})", read_insert_link_response);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  EXPECT_FALSE(failed->post_id);
  EXPECT_FALSE(failed->inserted_at);
  auto placed = json::decode_text(R"({"success":true,"post_id":9,"inserted_at":{"element_id":"e1","field":"text"}})",
                                  read_insert_link_response);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->post_id, 9);
  ASSERT_TRUE(placed->inserted_at);
  EXPECT_EQ(placed->inserted_at->element_id, "e1");
  EXPECT_EQ(placed->inserted_at->type, "");
}

TEST(PluginRecords, InsertLinkBodyHasItsThreeKeysInOrder) {
  // The keys come out as keyword, occurrence, target_url in that order, quotes in the keyword are
  // escaped, occurrence is written in full up to 4294967295, and the ampersand in the URL is left
  // as is.
  EXPECT_EQ(insert_link_body("k", 1, "u"), R"({"keyword":"k","occurrence":1,"target_url":"u"})");
  EXPECT_EQ(insert_link_body("", 0, ""), R"({"keyword":"","occurrence":0,"target_url":""})");
  EXPECT_EQ(insert_link_body("a \"b\"", 4294967295u, "https://x/?a=1&b"),
            R"({"keyword":"a \"b\"","occurrence":4294967295,"target_url":"https://x/?a=1&b"})");
}

// With no plugin installed on the fake, check and builder content succeed with an empty optional,
// and the recorded requests show one request for each, in that order. Insert does not treat
// absence as a plain answer and returns the not-found advice under its label.
TEST(PluginClient, AbsentPluginIsNoAnswerNotAnError) {
  FakeWordPress wp;
  auto client = client_for(wp);
  auto check = client.check_tavrin_plugin();
  ASSERT_TRUE(check) << check.error();
  EXPECT_FALSE(*check);
  auto content = client.get_builder_content(5);
  ASSERT_TRUE(content);
  EXPECT_FALSE(*content);
  EXPECT_EQ(wp.requests().at(0).target, "/wp-json/tavrin/v1/check");
  EXPECT_EQ(wp.requests().at(1).target, "/wp-json/tavrin/v1/posts/5/content");

  auto insert = client.insert_builder_link(5, "k", "u", 1);
  ASSERT_FALSE(insert);
  EXPECT_EQ(insert.error(),
            "Inserting builder link: REST API not found. Make sure WordPress is installed at this URL and permalinks "
            "are enabled.");
}

TEST(PluginClient, InstalledPluginAnswers) {
  FakeWordPress wp;
  // The check answer given here is returned as the plugin's record, and builder content is set
  // only for post 7.
  wp.install_plugin(R"({"ok":true,"plugin_version":"2.0.1","capabilities":{"supports_bricks":true,"bricks_detected":true}})");
  wp.set_builder_content(
      7, R"({"post_id":7,"builder":"elementor","plain_text":"twenty words of text","word_count":20,"elements":[]})");
  auto client = client_for(wp);

  auto check = client.check_tavrin_plugin();
  ASSERT_TRUE(check && *check);
  EXPECT_TRUE((*check)->ok);
  EXPECT_EQ((*check)->plugin_version, "2.0.1");
  EXPECT_TRUE((*check)->capabilities.supports_bricks);

  auto content = client.get_builder_content(7);
  ASSERT_TRUE(content && *content);
  EXPECT_EQ((*content)->builder, "elementor");
  EXPECT_EQ((*content)->word_count, 20);
  // Post 8 has no builder content on the fake, which reads as no answer rather than an error.
  auto other = client.get_builder_content(8);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  auto inserted = client.insert_builder_link(7, "internal links", "https://site.test/target/", 1);
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_TRUE(inserted->success);
  EXPECT_EQ(inserted->post_id, 7);
  // The insert goes out as a POST with a JSON body in the same form that insert_link_body builds.
  auto sent = wp.requests_to("/wp-json/tavrin/v1/posts/7/insert-link").at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, R"({"keyword":"internal links","occurrence":1,"target_url":"https://site.test/target/"})");

  // A refusal by the plugin is still a successful call, whose record says success is false.
  wp.set_insert_link_answer(R"({"success":false})");
  auto refused = client.insert_builder_link(7, "k", "u", 2);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
}

TEST(PluginClient, FailingAndMalformedAnswers) {
  struct Case {
    std::string path;
    FakeFault fault;
    std::string expected;
  };
  // 401, 403, 429 and 500 map to fixed advice after the route's label, while another status such
  // as 418 gives the label with status and reason and then the body text. An answer that does not
  // decode, whether from a null bool, a missing required field or a broken body, yields the bare
  // decode message without a label.
  std::vector<Case> cases{
      {"/wp-json/tavrin/v1/check", FakeFault::answer(401),
       "Checking Tavrin Helper plugin: Authentication failed. Check your username and Application Password."},
      {"/wp-json/tavrin/v1/check", FakeFault::answer(500),
       "Checking Tavrin Helper plugin: Your WordPress server returned an error (500 Internal Server Error). This is "
       "usually a hosting issue."},
      {"/wp-json/tavrin/v1/check", FakeFault::answer(418, "teapot", "text/plain"),
       "Checking Tavrin Helper plugin (418 I'm a teapot): teapot"},
      {"/wp-json/tavrin/v1/check", FakeFault::answer(200, R"({"ok":null})"), "error decoding response body"},
      {"/wp-json/tavrin/v1/check", FakeFault::broken_body(), "error decoding response body"},
      {"/wp-json/tavrin/v1/posts/3/content", FakeFault::answer(403),
       "Fetching builder content: REST API access is blocked. Check security plugins (Wordfence, iThemes) or "
       "hosting firewall."},
      {"/wp-json/tavrin/v1/posts/3/content", FakeFault::answer(200, R"({"post_id":3})"),
       "error decoding response body"},
      {"/wp-json/tavrin/v1/posts/3/insert-link", FakeFault::answer(429),
       "Inserting builder link: Rate limited by your WordPress host. Please wait a moment and try again."},
  };
  // Each case gets a fresh fake with the plugin installed, so one case's fault never reaches the
  // next; the path's ending picks which call to make.
  for (const auto& c : cases) {
    FakeWordPress wp;
    wp.install_plugin();
    wp.add_fault(c.path, c.fault);
    auto client = client_for(wp);
    std::string error;
    if (c.path.ends_with("/check")) {
      error = client.check_tavrin_plugin().error();
    } else if (c.path.ends_with("/content")) {
      error = client.get_builder_content(3).error();
    } else {
      error = client.insert_builder_link(3, "k", "u", 1).error();
    }
    EXPECT_EQ(error, c.expected) << c.path;
  }

  FakeWordPress wp;
  // This fake has no plugin installed, and the fault makes the check route answer 404 with a body
  // that would otherwise read as ok.
  wp.add_fault("/wp-json/tavrin/v1/check", FakeFault::answer(404, "{\"ok\":true}"));
  auto check = client_for(wp).check_tavrin_plugin();
  ASSERT_TRUE(check);
  EXPECT_FALSE(*check);  // a 404 is "not installed" whatever its body says

  // The same fake is reused; a three-second delay against a 200ms timeout gives the timeout advice
  // under the builder content label.
  wp.add_fault("/wp-json/tavrin/v1/posts/4/content", FakeFault::slow(3s));
  auto slow = client_for(wp, 200ms).get_builder_content(4);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(),
            "Fetching builder content: Connection timed out. Check that your site is accessible and responsive.");
}

}  // namespace
}  // namespace tavrin::wordpress
