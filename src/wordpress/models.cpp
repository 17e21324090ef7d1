#include "wordpress/models.h"

#include "json/field_reader.h"

namespace tavrin::wordpress {

using json::FieldReader;
using json::Json;

WpTitle read_wp_title(const Json& value) {
  FieldReader fields(value);
  return WpTitle{fields.string("rendered")};
}

WpContent read_wp_content(const Json& value) {
  FieldReader fields(value);
  WpContent content;
  content.rendered = fields.string("rendered");
  content.raw = fields.optional_string("raw");
  content.is_protected = fields.bool_or("protected", false);
  return content;
}

WpPost read_wp_post(const Json& value) {
  FieldReader fields(value);
  WpPost post;
  post.id = fields.i64("id");
  post.date = fields.string_or("date");
  post.date_gmt = fields.string_or("date_gmt");
  post.modified = fields.string_or("modified");
  post.modified_gmt = fields.string("modified_gmt");
  post.slug = fields.string_or("slug");
  post.status = fields.string_or("status");
  post.type = fields.string("type");
  post.link = fields.string("link");
  post.title = fields.record("title", read_wp_title);
  post.content = fields.record("content", read_wp_content);
  post.excerpt = fields.optional_record("excerpt", read_wp_content);
  post.author = fields.i64_or("author", 0);
  post.categories = fields.optional_list("categories", json::as_i64);
  post.tags = fields.optional_list("tags", json::as_i64);
  return post;
}

std::vector<WpPost> read_wp_post_list(const Json& value) {
  if (!value.is_array()) throw json::DecodeError("invalid type, expected a sequence of posts");
  std::vector<WpPost> posts;
  posts.reserve(value.size());
  for (const auto& item : value) posts.push_back(read_wp_post(item));
  return posts;
}

WpContentResponse read_wp_content_response(const Json& value) {
  FieldReader fields(value);
  return WpContentResponse{fields.record("content", read_wp_content)};
}

namespace {

// The relations of a "_links" object, compact names expanded through its "curies" (a
// templated "href" with "{rel}"); a name whose prefix has no curie stays as it is.
std::vector<std::string> read_link_relations(const Json& links) {
  if (!links.is_object()) throw json::DecodeError("invalid type for `_links`, expected a map");
  std::vector<std::pair<std::string, std::string>> curies;
  if (auto found = links.find("curies"); found != links.end() && found->is_array()) {
    for (const auto& curie : *found) {
      if (!curie.is_object()) continue;
      auto name = curie.find("name");
      auto href = curie.find("href");
      if (name != curie.end() && name->is_string() && href != curie.end() && href->is_string()) {
        curies.emplace_back(name->get<std::string>(), href->get<std::string>());
      }
    }
  }
  std::vector<std::string> relations;
  for (const auto& [relation, targets] : links.items()) {
    if (relation == "curies") continue;
    std::string expanded = relation;
    if (auto colon = relation.find(':'); colon != std::string::npos) {
      std::string_view prefix = std::string_view(relation).substr(0, colon);
      for (const auto& [name, href] : curies) {
        auto placeholder = href.find("{rel}");
        if (name != prefix || placeholder == std::string::npos) continue;
        expanded = href.substr(0, placeholder) + relation.substr(colon + 1) + href.substr(placeholder + 5);
        break;
      }
    }
    relations.push_back(std::move(expanded));
  }
  return relations;
}

}  // namespace

WpEditableResponse read_wp_editable_response(const Json& value) {
  FieldReader fields(value);
  return WpEditableResponse{fields.record("content", read_wp_content),
                            fields.record_or("_links", read_link_relations, std::vector<std::string>{})};
}

WpUser read_wp_user(const Json& value) {
  FieldReader fields(value);
  WpUser user;
  user.id = fields.i64("id");
  user.name = fields.string("name");
  user.url = fields.string_or("url");
  user.description = fields.string_or("description");
  user.link = fields.string_or("link");
  user.slug = fields.string_or("slug");
  return user;
}

}  // namespace tavrin::wordpress
