// The records read from a WordPress site's REST API, with their strict JSON readers
// (unknown keys ignored; missing required keys, wrong types and null outside the optional
// fields are errors). Plain value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tavrin::wordpress {

struct WpTitle {
  std::string rendered;
};

struct WpContent {
  std::string rendered;
  // Only the edit-context read carries the stored (unrendered) content.
  std::optional<std::string> raw;
  bool is_protected = false;  // JSON key "protected"
};

// One post or page.
struct WpPost {
  std::int64_t id = 0;
  std::string date;
  std::string date_gmt;
  std::string modified;
  std::string modified_gmt;
  std::string slug;
  std::string status;
  std::string type;
  std::string link;
  WpTitle title;
  WpContent content;
  std::optional<WpContent> excerpt;
  std::int64_t author = 0;
  std::optional<std::vector<std::int64_t>> categories;
  std::optional<std::vector<std::int64_t>> tags;
};

// The answer of the edit-context read, which asks only for id and content.
struct WpContentResponse {
  WpContent content;
};

// The link relation by which the edit-context read says that the user may save unfiltered
// HTML: without it WordPress runs a saved post through its HTML filter, which strips
// scripts, iframes, forms and unknown attributes from the whole content.
inline constexpr std::string_view kUnfilteredHtmlRelation = "https://api.w.org/action-unfiltered-html";

// The answer of the edit-context read that asks for id, content and "_links".
struct WpEditableResponse {
  WpContent content;
  // Every relation named under "_links", in its full form: a compact name such as
  // "wp:action-publish" is expanded through the answer's "curies" (WordPress sends the
  // "https://api.w.org/" relations that way).
  std::vector<std::string> link_relations;
};

// The authenticated user (the current-user request).
struct WpUser {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::string description;
  std::string link;
  std::string slug;
};

// Readers: throw json::DecodeError on a value that does not read (see json/field_reader.h).
WpTitle read_wp_title(const json::Json& value);
WpContent read_wp_content(const json::Json& value);
WpPost read_wp_post(const json::Json& value);
std::vector<WpPost> read_wp_post_list(const json::Json& value);
WpContentResponse read_wp_content_response(const json::Json& value);
WpEditableResponse read_wp_editable_response(const json::Json& value);
WpUser read_wp_user(const json::Json& value);

}  // namespace tavrin::wordpress
