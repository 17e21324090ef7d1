/*
 * Checks the readers that turn WordPress REST JSON into post, user, content and editable-response
 * records, decoding text through json::decode_text with a read_* function. Most cases start from
 * the complete post kFullPost and change a single key with post_with, so each check isolates one
 * field's rule: which keys are required, which accept null, which numeric forms an integer field
 * takes, and how duplicate keys and a bad list item fail the whole read. The last test covers how
 * compact link relations are expanded through curies.
 */
#include <gtest/gtest.h>

#include <set>

#include "json/field_reader.h"
#include "wordpress/models.h"

namespace tavrin::wordpress {
namespace {

// A post with every field the reader checks plus extra keys such as meta and _links; it still
// reads, so unknown keys do not fail a post. Its content carries no raw member.
constexpr std::string_view kFullPost = R"({
  "id": 42, "date": "2024-01-02T03:04:05", "date_gmt": "2024-01-02T02:04:05",
  "modified": "2024-02-02T03:04:05", "modified_gmt": "2024-02-02T02:04:05", "slug": "hello",
  "status": "publish", "type": "post", "link": "https://site.test/hello/",
  "title": {"rendered": "Hello"}, "content": {"rendered": "<p>Hi</p>", "protected": false},
  "excerpt": {"rendered": "<p>Hi</p>", "protected": false}, "author": 3,
  "categories": [1, 5], "tags": [], "meta": {"unknown": true}, "_links": {}
})";

// kFullPost with `key` removed or its value replaced by `value`.
std::string post_with(const std::string& key, std::optional<std::string> value) {
  // Parsing kFullPost does not fail, so value() is taken directly, and assigning through post[key]
  // adds the key if it was absent. For example post_with("id", "5.0") yields the full post with id
  // 5.0, which the reader must refuse.
  auto post = json::parse(kFullPost).value();
  if (value) {
    post[key] = json::parse(*value).value();
  } else {
    post.erase(key);
  }
  return json::dump(post);
}

TEST(WpModels, AFullPostReads) {
  auto post = json::decode_text(kFullPost, read_wp_post);
  ASSERT_TRUE(post) << post.error();
  EXPECT_EQ(post->id, 42);
  EXPECT_EQ(post->modified_gmt, "2024-02-02T02:04:05");
  EXPECT_EQ(post->title.rendered, "Hello");
  // kFullPost sends no raw member, so raw stays an empty optional rather than becoming an empty
  // string.
  EXPECT_FALSE(post->content.raw);
  ASSERT_TRUE(post->excerpt);
  EXPECT_EQ(post->author, 3);
  EXPECT_EQ(post->categories, (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(post->tags, std::vector<std::int64_t>{});
}

TEST(WpModels, RequiredFieldsAndTypesAreStrict) {
  struct Case {
    std::string key;
    std::optional<std::string> value;  // none: key removed
    bool reads;
  };
  // Removing modified_gmt, type, link, title, content or id fails the read, while the other keys
  // may be left out. Null is taken only for categories, excerpt and content.raw. id must be a
  // plain integer within the signed 64-bit range: 9223372036854775807 reads, one more does not,
  // and 5.0, 1e3 and a quoted "42" are refused.
  std::vector<Case> cases{
      {"modified_gmt", std::nullopt, false}, {"type", std::nullopt, false},   {"link", std::nullopt, false},
      {"title", std::nullopt, false},        {"content", std::nullopt, false}, {"id", std::nullopt, false},
      {"date", std::nullopt, true},          {"slug", std::nullopt, true},     {"status", std::nullopt, true},
      {"author", std::nullopt, true},        {"excerpt", std::nullopt, true},  {"categories", std::nullopt, true},
      {"tags", std::nullopt, true},          {"categories", "null", true},     {"excerpt", "null", true},
      {"author", "null", false},             {"date", "null", false},          {"link", "null", false},
      {"id", "5.0", false},                  {"id", "1e3", false},             {"id", "\"42\"", false},
      {"id", "9223372036854775807", true},   {"id", "9223372036854775808", false},
      {"id", "-7", true},                    {"categories", "[1, 2.5]", false}, {"categories", "[1, null]", false},
      {"title", "{}", false},                {"title", "\"Hello\"", false},    {"content", "{\"raw\": \"x\"}", false},
      {"content", "{\"rendered\": \"x\", \"protected\": null}", false},
      {"content", "{\"rendered\": \"x\", \"raw\": null}", true},
  };
  for (const auto& c : cases) {
    auto post = json::decode_text(post_with(c.key, c.value), read_wp_post);
    EXPECT_EQ(post.has_value(), c.reads) << c.key << " = " << c.value.value_or("<missing>")
                                         << (post ? "" : ": " + post.error());
  }
  // A missing author reads as 0, though a null author fails above; a null categories reads as an
  // empty optional, unlike tags: [] which gives an empty vector.
  auto defaults = json::decode_text(post_with("author", std::nullopt), read_wp_post);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->author, 0);
  auto absent = json::decode_text(post_with("categories", "null"), read_wp_post);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->categories);
}

// The repeated key is refused even though both values are valid strings, and the error names the
// key.
TEST(WpModels, DuplicateKeysAreRefused) {
  auto duplicate = json::decode_text(R"({"id": 1, "name": "A", "name": "B"})", read_wp_user);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "duplicate field `name`");
}

TEST(WpModels, OneBadItemFailsTheWholeList) {
  // The second item lacks link, so the whole list fails instead of returning only the first post;
  // an empty array reads, and an object is not a list.
  std::string list = "[" + std::string(kFullPost) + "," + post_with("link", std::nullopt) + "]";
  EXPECT_FALSE(json::decode_text(list, read_wp_post_list));
  EXPECT_TRUE(json::decode_text("[]", read_wp_post_list));
  EXPECT_FALSE(json::decode_text("{}", read_wp_post_list));
}

TEST(WpModels, UserAndContentResponse) {
  // A user needs a name besides its id, while slug falls back to an empty string. For the content
  // response an empty raw stays a present empty string.
  auto user = json::decode_text(R"({"id": 1, "name": "Admin", "avatar_urls": {}})", read_wp_user);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, "Admin");
  EXPECT_EQ(user->slug, "");
  EXPECT_FALSE(json::decode_text(R"({"id": 1})", read_wp_user));

  auto content = json::decode_text(R"({"id": 3, "content": {"rendered": "<p>r</p>", "raw": ""}})",
                                   read_wp_content_response);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->content.raw, "");
  EXPECT_FALSE(json::decode_text(R"({"id": 3})", read_wp_content_response));
}

// WordPress writes its own relations compact ("wp:action-publish") and expands them
// through "curies"; other relations and full names are kept as they are.
TEST(WpModels, EditableResponseExpandsCompactRelations) {
  // wp:action-unfiltered-html expands through the wp curie's {rel} template and is expected to
  // equal kUnfilteredHtmlRelation. The acme prefix has no curie so it stays as written, the full
  // api.w.org name is kept, the curie without href does not fail the read, and curies itself is
  // not listed as a relation.
  auto read = json::decode_text(R"({"id": 3, "content": {"rendered": "<p>r</p>", "raw": "<p>raw</p>"},
      "_links": {"self": [{"href": "https://s.test/wp-json/wp/v2/posts/3"}],
                 "wp:action-unfiltered-html": [{"href": "https://s.test/wp-json/wp/v2/posts/3"}],
                 "https://api.w.org/action-sticky": [{"href": "x"}],
                 "acme:action-other": [{"href": "x"}],
                 "curies": [{"name": "wp", "href": "https://api.w.org/{rel}", "templated": true},
                            {"name": "broken"}]}})",
                                read_wp_editable_response);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->content.raw, "<p>raw</p>");
  std::set<std::string> relations(read->link_relations.begin(), read->link_relations.end());
  EXPECT_EQ(relations, (std::set<std::string>{"self", std::string(kUnfilteredHtmlRelation),
                                              "https://api.w.org/action-sticky", "acme:action-other"}));

  // Without _links there are no relations and no raw; _links given as an array instead of an
  // object fails the read.
  auto without = json::decode_text(R"({"id": 3, "content": {"rendered": "<p>r</p>"}})", read_wp_editable_response);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->link_relations.empty());
  EXPECT_FALSE(without->content.raw);
  EXPECT_FALSE(json::decode_text(R"({"id": 3, "content": {"rendered": ""}, "_links": []})",
                                 read_wp_editable_response));
}

}  // namespace
}  // namespace tavrin::wordpress
