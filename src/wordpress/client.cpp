/*
 * Implements `WpClient` on top of `wp_send`. Each call builds a Basic-authenticated request to a
 * route under the base URL, sends it under a label, then checks the status (a failure is worded by
 * `status_failure`) and reads the body through `decode_answer` with one of the model readers. Post
 * and page variants are thin wrappers over private methods that take a `Kind`. List reads split
 * into building the request (`send_list_request`) and reading its answer (`read_list_page`), so
 * `get_all` can inspect a raw answer before it counts as a failure.
 */
#include "wordpress/client.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "logging.h"

namespace tavrin::wordpress {

namespace {

// Target under which this file's warnings are logged.
constexpr std::string_view kTarget = "tavrin::wordpress::client";

// The `_fields` lists used both by list requests and by the full-record fallback of `get_content`;
// the page list leaves out categories and tags.
constexpr std::string_view kPostFields =
    "id,date,date_gmt,modified,modified_gmt,slug,status,type,link,title,content,excerpt,author,categories,tags";
constexpr std::string_view kPageFields =
    "id,date,date_gmt,modified,modified_gmt,slug,status,type,link,title,content,excerpt,author";

// A missing header, or one holding any byte outside printable ASCII other than tab, reads as 0.
// `from_chars` rejects a leading '+', so one is stripped first; "+-5" is refused so the '-' cannot
// slip through after the strip. A plain "-3" still reads as -3. "+42" gives 42, while "42abc" and
// " 12" give 0 because parsing must consume the whole text.
std::int64_t read_total(const http::Headers& headers, std::string_view name) {
  auto value = headers.get(name);
  if (!value) return 0;
  for (char c : *value) {
    bool visible = (c >= 0x20 && c <= 0x7E) || c == '\t';
    if (!visible) return 0;
  }
  std::string_view digits = *value;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return 0;
  }
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return number;
}

// This label begins every failure text of a list request.
std::string_view list_label(bool posts) { return posts ? "Fetching posts" : "Fetching pages"; }

// The site's HTTP client: the time-out and nothing else (no user agent, no default headers).
http::ClientOptions client_options(std::chrono::milliseconds timeout) {
  http::ClientOptions options;
  options.timeout = timeout;
  return options;
}

}  // namespace

WpClient::WpClient(std::string base_url, std::string username, std::string app_password, WpClientOptions options)
    : base_url_(std::move(base_url)),
      username_(std::move(username)),
      app_password_(std::move(app_password)),
      client_(client_options(options.timeout)),
      sleep_(std::move(options.sleep)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  // Without an injected sleeper, the calling thread sleeps, so `get_all` can always call `sleep_`.
  if (!sleep_) sleep_ = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

// Returns the pair in the order (total, total pages).
std::pair<std::int64_t, std::int64_t> WpClient::get_totals(const http::Headers& headers) {
  return {read_total(headers, "x-wp-total"), read_total(headers, "x-wp-totalpages")};
}

http::Request WpClient::request(http::Method method, std::string url) const {
  http::Request request;
  request.method = method;
  request.url = std::move(url);
  // Every request carries the client's user name and application password as Basic credentials.
  request.basic(username_, app_password_);
  return request;
}

Result<WpResponse> WpClient::send(const http::Request& request, std::string_view label) const {
  return wp_send(client_, request, label);
}

Result<WpUser> WpClient::validate_auth() const {
  constexpr std::string_view kLabel = "Authentication";
  // A non-2xx answer becomes a `status_failure` worded under "Authentication" before the body is
  // decoded.
  auto answer = send(request(http::Method::Get, base_url_ + "/wp-json/wp/v2/users/me"), kLabel);
  if (!answer) return tl::unexpected(answer.error());
  if (!answer->is_success()) return tl::unexpected(status_failure(*answer, kLabel));
  return decode_answer(*answer, read_wp_user);
}

Result<WpListPage> WpClient::get_list_page(Kind kind, std::uint32_t page, std::uint32_t per_page) const {
  auto answer = send_list_request(kind, page, per_page);
  if (!answer) return tl::unexpected(answer.error());
  return read_list_page(kind, *answer);
}

// Asks only for published items with a fixed field list; `page` and `per_page` go into the query
// unchecked.
Result<WpResponse> WpClient::send_list_request(Kind kind, std::uint32_t page, std::uint32_t per_page) const {
  bool posts = kind == Kind::Post;
  std::string url = fmt::format("{}/wp-json/wp/v2/{}?page={}&per_page={}&status=publish&_fields={}", base_url_,
                                posts ? "posts" : "pages", page, per_page, posts ? kPostFields : kPageFields);
  return send(request(http::Method::Get, std::move(url)), list_label(kind == Kind::Post));
}

// The status is checked before the totals or the body are read, so a failed page never yields
// items.
Result<WpListPage> WpClient::read_list_page(Kind kind, const WpResponse& answer) const {
  if (!answer.is_success()) return tl::unexpected(status_failure(answer, list_label(kind == Kind::Post)));
  auto [total, total_pages] = get_totals(answer.headers);
  auto items = decode_answer(answer, read_wp_post_list);
  if (!items) return tl::unexpected(items.error());
  return WpListPage{std::move(*items), total, total_pages};
}

Result<WpListPage> WpClient::get_posts_page(std::uint32_t page, std::uint32_t per_page) const {
  return get_list_page(Kind::Post, page, per_page);
}

Result<WpListPage> WpClient::get_pages_page(std::uint32_t page, std::uint32_t per_page) const {
  return get_list_page(Kind::Page, page, per_page);
}

// Pages follow one another while the total-pages header says there are more. Without a
// readable header (a proxy or cache may drop it) a full page is followed by the next one;
// WordPress answers a page past the last one with 400 "rest_post_invalid_page_number",
// which then only ends the read.
Result<std::vector<WpPost>> WpClient::get_all(Kind kind, const PageCallback& on_page) const {
  std::vector<WpPost> all;
  bool guessing = false;  // reading on without a total
  // The loop only ends through a return: on the total being reached, a short page, the page cap, a
  // tolerated 400 or a failure.
  for (std::uint32_t page = 1;; ++page) {
    auto sent = send_list_request(kind, page, kItemsPerPage);
    if (!sent) return tl::unexpected(sent.error());
    // The invalid-page 400 ends the read only while guessing. With a known total, the same answer
    // falls through to `read_list_page` and fails the read.
    if (guessing && sent->status == 400 && sent->body &&
        sent->body->find("rest_post_invalid_page_number") != std::string::npos) {
      return all;
    }
    auto answer = read_list_page(kind, *sent);
    if (!answer) return tl::unexpected(answer.error());
    // Called before the items are appended; `total_pages` is 0 here when the header was
    // unreadable.
    if (on_page) on_page(page, answer->total_pages);
    // Fullness is taken before the items are moved out of the page.
    bool full = answer->items.size() >= kItemsPerPage;
    std::move(answer->items.begin(), answer->items.end(), std::back_inserter(all));
    // The cap is checked after appending, so the items of page 500 are kept.
    if (page >= kMaxPages) return all;
    // A readable total ends guessing. With a total of 3, pages 1, 2 and 3 are read and the loop
    // returns after page 3.
    if (answer->total_pages > 0) {
      guessing = false;
      if (static_cast<std::int64_t>(page) >= answer->total_pages) return all;
    } else {
      // Without a total, pages of 100, 100 and 37 items end after the third. Pages of 100 and 100
      // lead to a request for page 3, whose 400 then ends the read with 200 items.
      if (!full) return all;
      if (!guessing) {
        // Logged only on the first page read without a total, not on each later one.
        logging::warn(kTarget,
                      "{}: page {} came without a total page count (X-WP-TotalPages); reading on while pages come "
                      "back full",
                      list_label(kind == Kind::Post), page);
      }
      guessing = true;
    }
    // The pause is skipped after the last page because every ending path returns first.
    sleep_(kPagePause);
  }
}

Result<std::vector<WpPost>> WpClient::get_all_posts(const PageCallback& on_page) const {
  return get_all(Kind::Post, on_page);
}

Result<std::vector<WpPost>> WpClient::get_all_pages(const PageCallback& on_page) const {
  return get_all(Kind::Page, on_page);
}

// First tries the edit context, whose `raw` text keeps block markup; `rendered` is used only when
// WordPress sends no `raw`.
Result<std::string> WpClient::get_content(Kind kind, std::int64_t id) const {
  bool posts = kind == Kind::Post;
  std::string_view noun = posts ? "post" : "page";
  std::string_view route = posts ? "posts" : "pages";
  std::string edit_label = fmt::format("Fetching {} content (edit context)", noun);

  auto answer = send(
      request(http::Method::Get, fmt::format("{}/wp-json/wp/v2/{}/{}?context=edit&_fields=id,content", base_url_,
                                             route, id)),
      edit_label);
  if (!answer) return tl::unexpected(answer.error());
  if (answer->is_success()) {
    auto content = decode_answer(*answer, read_wp_content_response);
    if (!content) return tl::unexpected(content.error());
    return content->content.raw ? std::move(*content->content.raw) : std::move(content->content.rendered);
  }
  // Only a 403 leads to the fallback; any other non-2xx answer fails under "Fetching post content"
  // or "Fetching page content".
  if (answer->status != 403) {
    return tl::unexpected(status_failure(*answer, fmt::format("Fetching {} content", noun)));
  }

  logging::warn(kTarget,
                "context=edit forbidden for {} {}, falling back to rendered content. Block editor structure may not "
                "be preserved.",
                noun, id);
  std::string full_label = fmt::format("Fetching {}", noun);
  // The fallback reads the full record in the default context, which carries only rendered
  // content.
  auto full = send(request(http::Method::Get, fmt::format("{}/wp-json/wp/v2/{}/{}?_fields={}", base_url_, route, id,
                                                          posts ? kPostFields : kPageFields)),
                   full_label);
  if (!full) return tl::unexpected(full.error());
  if (!full->is_success()) return tl::unexpected(status_failure(*full, full_label));
  auto post = decode_answer(*full, read_wp_post);
  if (!post) return tl::unexpected(post.error());
  return std::move(post->content.rendered);
}

Result<EditableContent> WpClient::get_editable_content(Kind kind, std::int64_t id) const {
  bool posts = kind == Kind::Post;
  std::string_view noun = posts ? "post" : "page";
  std::string edit_label = fmt::format("Fetching {} content (edit context)", noun);

  auto answer = send(request(http::Method::Get, fmt::format("{}/wp-json/wp/v2/{}/{}?context=edit&_fields=id,content,_links",
                                                            base_url_, posts ? "posts" : "pages", id)),
                     edit_label);
  if (!answer) return tl::unexpected(answer.error());
  // Checked before `is_success` so that a 403 gets its own wording; unlike `get_content`, there is
  // no fallback here.
  if (answer->status == 403) {
    return tl::unexpected(fmt::format(
        "{}: WordPress refused the {}'s editable content (403 Forbidden): this user may not edit it, or a "
        "security plugin blocks the request",
        edit_label, noun));
  }
  if (!answer->is_success()) return tl::unexpected(status_failure(*answer, fmt::format("Fetching {} content", noun)));
  auto read = decode_answer(*answer, read_wp_editable_response);
  if (!read) return tl::unexpected(read.error());
  // Rendered HTML is refused rather than returned, because writing it back would replace the
  // stored markup.
  if (!read->content.raw) {
    return tl::unexpected(fmt::format(
        "{}: WordPress sent only the rendered content, and saving that back would lose the {}'s block markup "
        "and shortcodes",
        edit_label, noun));
  }
  // `unfiltered_html` is true only when the `_links` relations asked for above include
  // `kUnfilteredHtmlRelation`.
  bool unfiltered = std::find(read->link_relations.begin(), read->link_relations.end(), kUnfilteredHtmlRelation) !=
                    read->link_relations.end();
  return EditableContent{std::move(*read->content.raw), unfiltered};
}

Result<EditableContent> WpClient::get_editable_post_content(std::int64_t id) const {
  return get_editable_content(Kind::Post, id);
}

Result<EditableContent> WpClient::get_editable_page_content(std::int64_t id) const {
  return get_editable_content(Kind::Page, id);
}

Result<std::string> WpClient::get_post_content(std::int64_t id) const { return get_content(Kind::Post, id); }
Result<std::string> WpClient::get_page_content(std::int64_t id) const { return get_content(Kind::Page, id); }

Result<std::optional<WpPost>> WpClient::update_content(Kind kind, std::int64_t id, const std::string& content) const {
  bool posts = kind == Kind::Post;
  std::string_view label = posts ? "Updating post" : "Updating page";
  // The update is a POST to the item's route with a JSON body holding only `content`.
  auto update = request(http::Method::Post,
                        fmt::format("{}/wp-json/wp/v2/{}/{}", base_url_, posts ? "posts" : "pages", id));
  update.json(json::Json{{"content", content}});
  auto answer = send(update, label);
  if (!answer) return tl::unexpected(answer.error());
  if (!answer->is_success()) return tl::unexpected(status_failure(*answer, label));
  auto updated = decode_answer(*answer, read_wp_post);
  // A 2xx answer has already saved the content, so an unreadable body gives none instead of an
  // error. A caller retrying on error would otherwise write the same content twice.
  if (!updated) {
    logging::warn(kTarget, "{} {}: WordPress saved the content (status {}) but its answer could not be read: {}",
                  label, id, answer->status, updated.error());
    return std::nullopt;
  }
  return std::move(*updated);
}

Result<std::optional<WpPost>> WpClient::update_post_content(std::int64_t id, const std::string& content) const {
  return update_content(Kind::Post, id, content);
}

Result<std::optional<WpPost>> WpClient::update_page_content(std::int64_t id, const std::string& content) const {
  return update_content(Kind::Page, id, content);
}

}  // namespace tavrin::wordpress
