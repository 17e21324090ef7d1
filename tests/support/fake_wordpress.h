// A WordPress site for tests: the REST routes the application uses, served by a
// LoopbackServer on 127.0.0.1, backed by a mutable store of posts and pages.
//
// Routes: users/me; the companion plugin's tavrin/v1 check, builder content and
// insert-link (absent, answering 404, until `install_plugin`); the posts and pages lists with WordPress's paging (page, per_page,
// "X-WP-Total" and "X-WP-TotalPages" headers, 400 past the last page); one post or page
// (with the stored raw content, and on request the action links, in the edit context);
// updates of one post or page.
// Every route requires the configured Basic credentials (else a WordPress-shaped 401).
// Faults can be switched on per path: any status with a body, a delay, a broken JSON
// body, a connection dropped in the middle of the body. Every request is recorded.
// Safe to configure from the test thread while requests are served.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_fault.h"
#include "support/loopback_server.h"

namespace tavrin::testing {

struct FakePost {
  std::int64_t id = 0;
  std::string type = "post";  // "post" or "page"
  std::string title;
  std::string html;                // content.rendered
  std::optional<std::string> raw;  // content.raw of the edit context; absent when none
  std::string link;
  std::string modified_gmt = "2024-01-01T00:00:00";
  std::string slug;
};

class FakeWordPress {
 public:
  // The Basic token of the default credentials, base64("admin:abcd EFGH 1234 ijkl"), written
  // out by hand: what a request of a client for this site carries in its Authorization.
  static constexpr std::string_view kDefaultBasicToken = "YWRtaW46YWJjZCBFRkdIIDEyMzQgaWprbA==";

  explicit FakeWordPress(std::string username = "admin", std::string password = "abcd EFGH 1234 ijkl");
  ~FakeWordPress();

  std::string base_url() const { return server_.base_url(); }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }

  // Adds or replaces an item; `link` defaults to "{base_url}/?p={id}"; raw = html.
  void add_post(std::int64_t id, std::string title, std::string html, std::string type = "post",
                std::string link = "");
  void add_post(FakePost post);
  // Adds `count` posts with ids first_id.. and short generated content.
  void add_posts(std::int64_t first_id, int count, std::string type = "post");
  std::optional<FakePost> post(std::int64_t id) const;
  void set_raw(std::int64_t id, std::optional<std::string> raw);
  void set_user_name(std::string name);
  // Whether the user may save unfiltered HTML (true by default): an edit-context read that
  // asks for "_links" then lists the action "wp:action-unfiltered-html", compact as
  // WordPress writes it, with the "curies" that expand it.
  void set_unfiltered_html(bool allowed);

  // The companion plugin. Installed, the check answers `check_body`; a builder-content
  // read answers the body set for that post (404 when none); insert-link answers
  // `insert_link_body` ({"success":true,"post_id":<id>} by default) and records nothing
  // else (the request log holds the bodies sent).
  void install_plugin(std::string check_body = R"({"ok":true,"plugin_version":"1.2.0","capabilities":{}})");
  void remove_plugin();
  void set_builder_content(std::int64_t id, std::string body);
  void set_insert_link_answer(std::string body);

  // Paging headers: the real counts by default. `override_total_pages` sends that text as
  // both totals (and serves an empty list past the stored items instead of 400);
  // `omit_totals` sends neither header.
  void override_total_pages(std::string value);
  void omit_totals();

  // Applies `fault` to requests whose path equals `path` and whose query contains
  // `query_part`, `times` times (-1: always). Faults are tried in the order added.
  void add_fault(std::string path, FakeFault fault, std::string query_part = "", int times = -1);
  // An answer of `status` that quotes the credentials of this site's requests, the
  // password and the default credentials' Basic token, as a security plugin or a proxy
  // echoing the Authorization header may. Worded without them, its body reads
  // kQuotedCredentialsRedacted.
  FakeFault quoting_credentials(int status) const;
  static constexpr std::string_view kQuotedCredentialsRedacted = "denied [redacted] / Basic [redacted]";
  void clear_faults();

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }
  void clear_requests() { server_.clear_requests(); }

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  bool authorised(const httplib::Request& request) const;
  void serve_list(const httplib::Request& request, httplib::Response& response, const std::string& type);
  void serve_item(const httplib::Request& request, httplib::Response& response, const std::string& type,
                  std::int64_t id);
  std::string post_json(const FakePost& post, bool edit_context, bool with_links = false) const;
  void serve_plugin(const httplib::Request& request, httplib::Response& response);

  std::string username_;
  std::string password_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, FakePost> posts_;
  std::vector<std::int64_t> order_;  // insertion order, the order lists are served in
  std::string user_name_ = "Site Admin";
  bool unfiltered_html_ = true;
  std::optional<std::string> totals_override_;
  bool omit_totals_ = false;
  FaultRules faults_;
  std::optional<std::string> plugin_check_;  // none: plugin absent
  std::map<std::int64_t, std::string> builder_content_;
  std::optional<std::string> insert_link_answer_;
  LoopbackServer server_;
};

// The JSON body WordPress sends with an error status.
std::string wp_error_body(std::string_view code, std::string_view message, int status);

}  // namespace tavrin::testing
