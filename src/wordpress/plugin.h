// The records of the companion plugin's REST namespace "tavrin/v1" (the calls themselves
// are methods of WpClient, in plugin.cpp). Read strictly like the WordPress records.
// Plain value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace tavrin::wordpress {

struct PluginCapabilities {
  bool supports_bricks = false;
  bool supports_elementor = false;
  bool supports_wpbakery = false;
  bool supports_beaver = false;
  bool bricks_detected = false;
  bool elementor_detected = false;
  bool wpbakery_detected = false;
  bool beaver_detected = false;
  bool can_edit_posts = false;
  bool can_edit_pages = false;
};

// The answer of GET tavrin/v1/check.
struct PluginCheckResponse {
  bool ok = false;
  std::optional<std::string> plugin_version;
  PluginCapabilities capabilities;
};

struct BuilderContentElement {
  std::string id;
  std::string type;
  std::string text;
};

// The answer of GET tavrin/v1/posts/{id}/content: the text of a builder-owned post.
struct BuilderContentResponse {
  std::int64_t post_id = 0;
  std::string builder;
  std::string plain_text;
  std::int32_t word_count = 0;
  std::vector<BuilderContentElement> elements;
};

struct InsertLinkInsertedAt {
  std::string element_id;
  std::string type;
  std::string field;
};

// The answer of POST tavrin/v1/posts/{id}/insert-link.
struct InsertLinkResponse {
  bool success = false;
  std::optional<InsertLinkInsertedAt> inserted_at;
  std::optional<std::int64_t> post_id;
};

// Readers: throw json::DecodeError on a value that does not read.
PluginCheckResponse read_plugin_check_response(const json::Json& value);
BuilderContentResponse read_builder_content_response(const json::Json& value);
InsertLinkResponse read_insert_link_response(const json::Json& value);

// The insert-link request body: exactly "keyword", "occurrence", "target_url", in this order.
std::string insert_link_body(const std::string& keyword, std::uint32_t occurrence, const std::string& target_url);

}  // namespace tavrin::wordpress
