// The table records of `tavrin.db`: one plain struct per table, fields named after their
// columns and listed in the order the repositories select and bind them. Records have no
// behaviour; the code that builds them sets every field and the repositories copy them
// to and from the columns unchanged. Timestamps are RFC 3339 texts (time/rfc3339.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace tavrin::storage::models {

// What `Site::app_password_encrypted` always holds: the password itself is in the
// secret store.
inline constexpr std::string_view kStoredPasswordMarker = "[stored]";

// A connected WordPress site (table sites).
struct Site {
  std::string id;  // random version-4 UUID
  std::string name;
  std::string base_url;
  std::string username;
  std::string app_password_encrypted;  // always kStoredPasswordMarker
  std::optional<std::string> last_crawl_at;
  std::string created_at;

  bool operator==(const Site&) const = default;
};

// A crawled WordPress post or page (table posts; `post_type` is column `type`).
struct Post {
  std::int64_t id = 0;  // the WordPress id
  std::string site_id;
  std::string post_type;  // "post" or "page"
  std::string title;
  std::string permalink;
  std::string content_raw;  // the HTML as crawled
  std::optional<std::string> content_markdown;
  std::optional<std::string> content_clean;
  std::optional<std::string> content_hash;  // lower-case hex SHA-256
  std::int32_t word_count = 0;
  std::int32_t internal_link_count = 0;
  std::int32_t external_link_count = 0;
  std::int32_t incoming_internal_links = 0;
  std::optional<std::int32_t> depth;
  std::optional<std::string> wp_modified_gmt;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> builder_type;  // absent: ordinary post-body content

  bool operator==(const Post&) const = default;
};

// Where a stored post or page lives: its WordPress id and permalink.
struct PostPermalink {
  std::int64_t id = 0;
  std::string permalink;

  bool operator==(const PostPermalink&) const = default;
};

// One heading-aware piece of a post (table chunks).
struct Chunk {
  std::string id;  // "{site id}_{post id}_{chunk index}"
  std::string site_id;
  std::int64_t post_id = 0;
  std::int32_t chunk_index = 0;
  std::optional<std::string> heading;
  std::string content;
  std::string content_hash;
  std::int32_t word_count = 0;
  std::optional<std::int32_t> token_count;
  std::optional<std::string> embedding_model;  // absent until embedded
  std::optional<std::string> embedded_at;      // absent until embedded
  std::string created_at;

  bool operator==(const Chunk&) const = default;
};

// The embedding vector of one chunk (table chunk_embeddings).
struct ChunkEmbedding {
  std::string chunk_id;
  std::vector<float> embedding;
  std::string model;
  std::int32_t dimension = 0;  // as the writer states it; not checked against the vector
  std::string created_at;
};

// A link found in a post at crawl time (table existing_links).
struct ExistingLink {
  std::string id;  // random version-4 UUID
  std::string site_id;
  std::int64_t source_post_id = 0;
  std::optional<std::int64_t> target_post_id;  // absent when no crawled post matches
  std::string target_url;
  std::string anchor_text;
  bool is_internal = true;
  std::string created_at;

  bool operator==(const ExistingLink&) const = default;
};

// A proposed link from a source post to a target post (table opportunities).
struct Opportunity {
  std::string id;  // random version-4 UUID
  std::string site_id;
  std::int64_t source_post_id = 0;
  std::int64_t target_post_id = 0;
  std::string keyword;  // the anchor phrase
  std::optional<std::string> context;
  std::optional<double> score;
  std::optional<std::string> ai_reasoning;
  std::string status;  // "pending", "applied", "deleted", or what the user set
  std::string created_at;
  std::optional<std::string> applied_at;

  bool operator==(const Opportunity&) const = default;
};

// A persisted record of a long operation (table jobs).
struct Job {
  std::string id;  // random version-4 UUID
  std::string site_id;
  std::string job_type;  // "crawling", "processing", "embedding", "analyzing", "syncing"
  std::string status;    // "running", "completed", "failed" or "interrupted"
  std::string started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> error;

  bool operator==(const Job&) const = default;
};

// The classified profile of a site (table site_profiles).
struct SiteProfile {
  std::string site_id;
  std::string detected_type;  // e.g. "blog", "mixed"
  bool has_products = false;
  bool has_blog = false;
  bool has_docs = false;
  std::optional<std::int32_t> avg_post_length;
  std::optional<std::int32_t> total_posts;
  std::optional<std::int32_t> total_pages;
  std::optional<std::int32_t> category_count;
  std::optional<std::int32_t> tag_count;
  std::optional<std::string> niche;
  std::optional<std::string> audience;
  std::optional<std::string> tone;
  std::optional<std::string> themes;
  std::optional<std::string> content_style;
  std::optional<double> ai_confidence;
  std::string analyzed_at;

  bool operator==(const SiteProfile&) const = default;
};

// The cached answer of the companion plugin's capability check
// (table site_plugin_capabilities).
struct SitePluginCapabilities {
  std::string site_id;
  std::optional<std::string> plugin_version;  // absent: not found or not yet checked
  bool supports_bricks = false;
  bool supports_elementor = false;
  bool supports_wpbakery = false;
  bool supports_beaver = false;
  bool bricks_detected = false;
  bool elementor_detected = false;
  bool wpbakery_detected = false;
  bool beaver_detected = false;
  std::string checked_at;

  bool operator==(const SitePluginCapabilities&) const = default;
};

// How far a site has been processed: five independent counts.
struct ProcessingStatus {
  std::int32_t total_posts = 0;
  std::int32_t posts_with_markdown = 0;
  std::int32_t posts_with_clean = 0;
  std::int32_t total_chunks = 0;
  std::int32_t embedded_chunks = 0;

  bool operator==(const ProcessingStatus&) const = default;
};

}  // namespace tavrin::storage::models
