// What a test changes on the real WordPress of the test services, and undoes afterwards:
// posts it publishes (force-deleted again) and posts whose content it changes (written
// back, then read again to check). Works as the administrator of `RealWordPress`.
//
// The fixture's posts are too short for the analysis to link from; `publish_long_posts`
// adds four that are long enough, about gardening like the rest of the site.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/real_wordpress.h"

namespace httplib {
class Client;
}

namespace tavrin::testing {

// A post of several paragraphs that repeat a gardening sentence and `topic_sentence`.
std::string long_post(std::string_view topic_sentence);

// Counts the occurrences of `what` in `text`.
std::size_t count_of(std::string_view text, std::string_view what);

// Success when `after` is `before` with exactly one link added: `<a href="url">` and `</a>`
// around one occurrence of `keyword` (in any letter case), every other byte unchanged.
::testing::AssertionResult one_link_added(const std::string& before, const std::string& after,
                                          const std::string& url, const std::string& keyword);

class WordPressChanges {
 public:
  explicit WordPressChanges(RealWordPress wp);
  // Undoes whatever `undo` has not undone yet.
  ~WordPressChanges();
  WordPressChanges(const WordPressChanges&) = delete;
  WordPressChanges& operator=(const WordPressChanges&) = delete;

  // Publishes a post; its WordPress id, or 0 (and a failed test) when WordPress refused.
  std::int64_t publish(const std::string& title, const std::string& content);
  // Publishes the four long posts; their ids (0 for one that failed, with a failed test).
  std::vector<std::int64_t> publish_long_posts();

  // The post's stored content, read in the edit context ("(unreadable)" and a failed test
  // when WordPress does not answer it).
  std::string raw(std::int64_t id) const;
  // Notes the post's content before the test may change it; `undo` writes it back. A post
  // noted twice keeps the first content.
  void will_change(std::int64_t id);

  // Writes every noted post back and checks it reads as before, then force-deletes every
  // published post; each failure fails the test. Afterwards there is nothing to undo.
  void undo();

  const RealWordPress& wordpress() const { return wp_; }

 private:
  RealWordPress wp_;
  std::unique_ptr<httplib::Client> client_;
  std::vector<std::int64_t> published_;
  std::map<std::int64_t, std::string> noted_;
};

}  // namespace tavrin::testing
