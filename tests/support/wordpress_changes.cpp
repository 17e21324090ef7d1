/*
 * Records what a test does to the live WordPress site so that it can be reversed afterwards.
 * `publish` creates posts through the REST posts endpoint with an httplib client that carries
 * basic-auth credentials, and it remembers their ids. `will_change` stores a post's raw content in
 * a map before the test edits it. `undo`, which the destructor also runs, writes each stored
 * content back and reads it again to compare, then force-deletes the published posts and empties
 * both records. Free helpers build long gardening posts, count substrings and check that an edit
 * added exactly one link.
 */
#include "support/wordpress_changes.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <utility>

#include "json/json.h"
#include "utils/text.h"
#include "wordpress/client.h"

namespace tavrin::testing {
namespace {

// A new client is built from the stored credentials on each call. `raw` and `undo` use it for
// reading and restoring; publishing and deleting go through the member httplib client instead.
wordpress::WpClient admin(const RealWordPress& wp) { return wordpress::WpClient(wp.url, wp.user, wp.app_password); }

}  // namespace

std::string long_post(std::string_view topic_sentence) {
  std::string html;
  // Four rounds, each a fixed gardening paragraph followed by the topic paragraph, so the topic
  // sentence appears four times among eight paragraphs.
  for (int i = 0; i < 4; ++i) {
    html += "<p>Every vegetable garden needs good soil with steady water and plenty of sunlight through the long "
            "growing season, and patient gardeners plan their beds ahead.</p>\n";
    html += "<p>" + std::string(topic_sentence) + "</p>\n";
  }
  return html;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  // The search resumes at the end of the previous match, so overlapping matches are not counted:
  // "aaa" contains "aa" once.
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

::testing::AssertionResult one_link_added(const std::string& before, const std::string& after,
                                          const std::string& url, const std::string& keyword) {
  // The link starts where the two texts first differ: there `before` holds the keyword's
  // first letter and `after` the link's "<".
  std::size_t at = 0;
  while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
  // The keyword must fit in `before` starting at the first difference. Identical texts put `at` at
  // the end, so they fail here.
  if (at + keyword.size() > before.size()) {
    return ::testing::AssertionFailure() << "no change found before the end (at " << at << ")";
  }
  auto linked = before.substr(at, keyword.size());
  // The keyword, in any letter case, must fill the whole slice taken at `at`. Any other span means
  // the change did not start at the keyword.
  if (utils::find_case_insensitive(linked, keyword) != utils::ByteSpan{0, linked.size()}) {
    return ::testing::AssertionFailure() << "the change at " << at << " is not at the keyword '" << keyword
                                         << "' but at '" << before.substr(at, 40) << "'";
  }
  auto expected = before.substr(0, at) + "<a href=\"" + url + "\">" + linked + "</a>" +
                  before.substr(at + keyword.size());
  if (after != expected) {
    return ::testing::AssertionFailure() << "more than one link changed the post:\n after: " << after
                                         << "\n expected: " << expected;
  }
  return ::testing::AssertionSuccess();
}

WordPressChanges::WordPressChanges(RealWordPress wp)
    : wp_(std::move(wp)), client_(std::make_unique<httplib::Client>(wp_.url)) {
  // Every request made by this client sends the user and application password.
  client_->set_basic_auth(wp_.user, wp_.app_password);
  client_->set_read_timeout(60);
}

// Runs `undo` when the object goes out of scope, so changes are reverted even when a fatal
// assertion has returned from the test early.
WordPressChanges::~WordPressChanges() { undo(); }

std::int64_t WordPressChanges::publish(const std::string& title, const std::string& content) {
  json::Json body = {{"title", title}, {"content", content}, {"status", "publish"}};
  auto response = client_->Post("/wp-json/wp/v2/posts", json::dump(body), "application/json");
  EXPECT_TRUE(response) << "no answer from WordPress";
  // Without a response, 0 is returned and nothing is recorded, so `undo` will not try to delete
  // anything for this call.
  if (!response) return 0;
  // A wrong status only fails the expectation. If the body still carries an id, that post is
  // recorded and deleted later.
  EXPECT_EQ(response->status, 201) << response->body;
  auto created = json::parse(response->body);
  if (!created || !created->contains("id")) return 0;
  auto id = (*created)["id"].get<std::int64_t>();
  // The id is recorded before it is returned, so `undo` removes the post even if the test stops
  // right after publishing.
  published_.push_back(id);
  return id;
}

std::vector<std::int64_t> WordPressChanges::publish_long_posts() {
  std::vector<std::int64_t> ids;
  for (auto [title, sentence] : std::vector<std::pair<std::string, std::string>>{
           {"Linking test: tomato cages", "Tomato cages hold heavy vines upright when the fruit swells in July."},
           {"Linking test: leaf mould", "Leaf mould made from autumn leaves turns into soft dark crumbs in a year."},
           {"Linking test: rain barrels", "Rain barrels under the downpipe catch soft water for thirsty pots."},
           {"Linking test: bean poles", "Bean poles tied in a wigwam carry runner beans above the slugs."}}) {
    // A failed publish pushes 0, which keeps the returned ids in the same order as the four
    // titles.
    ids.push_back(publish(title, long_post(sentence)));
  }
  return ids;
}

std::string WordPressChanges::raw(std::int64_t id) const {
  auto content = admin(wp_).get_editable_post_content(id);
  EXPECT_TRUE(content) << "reading post " << id << ": " << content.error();
  return content ? content->raw : "(unreadable)";
}

void WordPressChanges::will_change(std::int64_t id) {
  // Only the first snapshot is kept. A later call, made after the test has already edited the
  // post, cannot replace the original content.
  if (!noted_.contains(id)) noted_.emplace(id, raw(id));
}

void WordPressChanges::undo() {
  auto client = admin(wp_);
  // Restoring runs before any deletion. Each restored post is then read back through `raw`, which
  // adds its own failure if the read fails.
  for (const auto& [id, original] : noted_) {
    auto restored = client.update_post_content(id, original);
    EXPECT_TRUE(restored) << "restoring post " << id << ": " << restored.error();
    EXPECT_EQ(raw(id), original) << "post " << id << " was not put back";
  }
  // Clearing both records makes a second `undo`, such as the destructor's after an explicit call,
  // do nothing.
  noted_.clear();
  for (auto id : published_) {
    // `force=true` deletes the post outright rather than moving it to the trash.
    auto deleted = client_->Delete("/wp-json/wp/v2/posts/" + std::to_string(id) + "?force=true");
    EXPECT_TRUE(deleted && deleted->status == 200) << "post " << id << " was not deleted";
  }
  published_.clear();
}

}  // namespace tavrin::testing
