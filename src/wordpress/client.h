// WpClient talks to the REST API of one WordPress site (and, in plugin.cpp, to the
// companion plugin's routes on it).
//
// An operation builds its own client from the site's base URL, user name and application
// password, sends a few requests one after another and drops it. Every request carries
// Basic authentication and a label naming the operation; every failure is one text that
// starts with that label (see wp_send.h). Nothing is retried. A client is used by one
// operation at a time; its requests block the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "http/client.h"
#include "wordpress/models.h"
#include "wordpress/plugin.h"
#include "wordpress/wp_send.h"

namespace tavrin::wordpress {

inline constexpr std::chrono::milliseconds kRequestTimeout{45'000};
inline constexpr std::uint32_t kItemsPerPage = 100;
inline constexpr std::uint32_t kMaxPages = 500;
inline constexpr std::chrono::milliseconds kPagePause{100};

struct WpClientOptions {
  // Bounds each request.
  std::chrono::milliseconds timeout = kRequestTimeout;
  // The pause between two list pages; sleeps the calling thread when not set.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// One page of a list request: the items in the order WordPress sent them and the totals
// of its paging headers.
struct WpListPage {
  std::vector<WpPost> items;
  std::int64_t total = 0;
  std::int64_t total_pages = 0;
};

// What a change of one post (page) starts from: its stored (raw) content, as the editor
// holds it with block markup and shortcodes, and whether WordPress lets this user save it
// unfiltered.
struct EditableContent {
  std::string raw;
  bool unfiltered_html = false;
};

// Called after each list page with its number and the total pages its headers report.
using PageCallback = std::function<void(std::uint32_t page, std::int64_t total_pages)>;

class WpClient {
 public:
  // Every trailing '/' of `base_url` is removed; nothing else is changed or checked.
  WpClient(std::string base_url, std::string username, std::string app_password, WpClientOptions options = {});

  const std::string& base_url() const { return base_url_; }

  // "x-wp-total" and "x-wp-totalpages" (any letter case, first value): a whole signed
  // decimal with an optional sign; anything else or a missing header reads as 0.
  static std::pair<std::int64_t, std::int64_t> get_totals(const http::Headers& headers);

  // GET users/me ("Authentication").
  Result<WpUser> validate_auth() const;

  // One page of published posts ("Fetching posts") or pages ("Fetching pages").
  Result<WpListPage> get_posts_page(std::uint32_t page, std::uint32_t per_page) const;
  Result<WpListPage> get_pages_page(std::uint32_t page, std::uint32_t per_page) const;

  // Every published post (page) from page 1 on, 100 per page, at most 500 pages, pausing
  // 100 ms between pages; the first failed request fails the whole read. Without a
  // readable total-pages header the next page is read while pages come back full (a
  // warning is logged), and a 400 past the last page ends the read.
  Result<std::vector<WpPost>> get_all_posts(const PageCallback& on_page) const;
  Result<std::vector<WpPost>> get_all_pages(const PageCallback& on_page) const;

  // The editable content of one post (page): the edit-context `raw` text when present,
  // else the rendered text; on 403 the rendered text of the full record.
  Result<std::string> get_post_content(std::int64_t id) const;
  Result<std::string> get_page_content(std::int64_t id) const;

  // One edit-context read of the content and the action links of one post (page). Unlike
  // `get_post_content` it never settles for rendered HTML, which cannot be written back
  // without losing block markup and shortcodes. Errors: the transport failures of
  // "Fetching post content (edit context)"; a 403 (the user may not edit the item) and an
  // answer without raw content, both worded under that label; any other status worded by
  // `format_wp_error` under "Fetching post content"; a body that does not read.
  Result<EditableContent> get_editable_post_content(std::int64_t id) const;
  Result<EditableContent> get_editable_page_content(std::int64_t id) const;

  // Replaces the content of one post (page) and returns the updated record. A 2xx answer
  // whose body cannot be read still means WordPress saved the content: that write counts
  // as done (none instead of the record, and a warning logged), so it is never repeated
  // onto content that already holds it.
  Result<std::optional<WpPost>> update_post_content(std::int64_t id, const std::string& content) const;
  Result<std::optional<WpPost>> update_page_content(std::int64_t id, const std::string& content) const;

  // The companion plugin (plugin.cpp). The check and the content read give none when the
  // route answers 404 (plugin not installed); any other failure is an error.
  Result<std::optional<PluginCheckResponse>> check_tavrin_plugin() const;
  Result<std::optional<BuilderContentResponse>> get_builder_content(std::int64_t post_id) const;
  // Asks the plugin to link occurrence `occurrence` (from 1) of `keyword` to `target_url`;
  // a 2xx answer is returned whatever its `success`.
  Result<InsertLinkResponse> insert_builder_link(std::int64_t post_id, const std::string& keyword,
                                                 const std::string& target_url, std::uint32_t occurrence) const;

  // A request to `url` with this client's Basic credentials.
  http::Request request(http::Method method, std::string url) const;
  // Sends through wp_send with this client's HTTP client.
  Result<WpResponse> send(const http::Request& request, std::string_view label) const;

 private:
  enum class Kind { Post, Page };
  Result<WpListPage> get_list_page(Kind kind, std::uint32_t page, std::uint32_t per_page) const;
  Result<WpResponse> send_list_request(Kind kind, std::uint32_t page, std::uint32_t per_page) const;
  Result<WpListPage> read_list_page(Kind kind, const WpResponse& answer) const;
  Result<std::vector<WpPost>> get_all(Kind kind, const PageCallback& on_page) const;
  Result<std::string> get_content(Kind kind, std::int64_t id) const;
  Result<EditableContent> get_editable_content(Kind kind, std::int64_t id) const;
  Result<std::optional<WpPost>> update_content(Kind kind, std::int64_t id, const std::string& content) const;

  std::string base_url_;
  std::string username_;
  std::string app_password_;
  http::Client client_;
  std::function<void(std::chrono::milliseconds)> sleep_;
};

}  // namespace tavrin::wordpress
