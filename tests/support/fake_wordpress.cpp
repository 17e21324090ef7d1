/*
 * Implements the fake WordPress site. One handler records each request, applies the first matching
 * fault, and checks the Basic credentials. It then dispatches by method and path to the user,
 * list, plugin and single-item routes. Posts live in posts_ keyed by id, and order_ keeps their
 * first insertion order for lists. The store, plugin and paging settings are guarded by mutex_,
 * which the setters take on the test thread and the routes take while serving. The destructor
 * stops the server before any member is destroyed.
 */
#include "support/fake_wordpress.h"

#include <charconv>
#include <regex>

#include "json/json.h"

namespace tavrin::testing {

namespace {

using json::OrderedJson;

// regex_match needs the whole path to match: "/wp-json/wp/v2/pages/42" gives group 1 "pages" and
// group 2 "42". A trailing slash or query never matches.
const std::regex kItemPath(R"(/wp-json/wp/v2/(posts|pages)/(\d+))");
const std::regex kPluginPostPath(R"(/wp-json/tavrin/v1/posts/(\d+)/(content|insert-link))");

// Standard base64 with '=' padding. Each full three bytes become four characters, and a trailing
// one or two bytes are padded: "Ma" gives "TWE=".
std::string base64(std::string_view input) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Writing i + 2 < size rather than i < size - 2 avoids unsigned underflow for inputs shorter
  // than two bytes. After the loop, zero, one or two bytes remain.
  for (; i + 2 < input.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(input[i]) << 16) | (static_cast<unsigned char>(input[i + 1]) << 8) |
                 static_cast<unsigned char>(input[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  if (i + 1 == input.size()) {
    unsigned n = static_cast<unsigned char>(input[i]) << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == input.size()) {
    unsigned n = (static_cast<unsigned char>(input[i]) << 16) | (static_cast<unsigned char>(input[i + 1]) << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// A missing parameter yields fallback. from_chars leaves number unchanged when nothing parses, so
// "abc" also yields fallback. "12x" yields 12, and "-3" yields -3, which serve_list rejects.
std::int64_t param_or(const httplib::Request& request, const char* name, std::int64_t fallback) {
  if (!request.has_param(name)) return fallback;
  std::string value = request.get_param_value(name);
  std::int64_t number = fallback;
  std::from_chars(value.data(), value.data() + value.size(), number);
  return number;
}

// Takes an already serialised body, so stored plugin and builder bodies go out byte for byte.
void send_json(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json; charset=UTF-8");
}

}  // namespace

// OrderedJson keeps the keys in the order code, message, data.
std::string wp_error_body(std::string_view code, std::string_view message, int status) {
  OrderedJson body{{"code", code}, {"message", message}, {"data", {{"status", status}}}};
  return json::dump(body);
}

FakeWordPress::FakeWordPress(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
  server_.server().Get(".*", handler);
  server_.server().Post(".*", handler);
  server_.start();
}

FakeWordPress::~FakeWordPress() { server_.stop(); }

void FakeWordPress::add_post(std::int64_t id, std::string title, std::string html, std::string type,
                             std::string link) {
  FakePost post;
  post.id = id;
  post.type = std::move(type);
  post.title = std::move(title);
  // Copied before html is moved on the next line, so raw starts equal to html.
  post.raw = html;
  post.html = std::move(html);
  // Id 7 gives the link "{base_url}/?p=7" and the slug "item-7".
  post.link = link.empty() ? base_url() + "/?p=" + std::to_string(id) : std::move(link);
  post.slug = "item-" + std::to_string(id);
  add_post(std::move(post));
}

void FakeWordPress::add_post(FakePost post) {
  std::lock_guard lock(mutex_);
  // Only a new id is appended, so replacing a post keeps its list position and never duplicates
  // it.
  if (!posts_.contains(post.id)) order_.push_back(post.id);
  posts_[post.id] = std::move(post);
}

void FakeWordPress::add_posts(std::int64_t first_id, int count, std::string type) {
  for (int i = 0; i < count; ++i) {
    // Ids run from first_id to first_id + count - 1; a count of zero or less adds nothing.
    std::int64_t id = first_id + i;
    add_post(id, "Item " + std::to_string(id), "<p>Body of item " + std::to_string(id) + ".</p>", type);
  }
}

std::optional<FakePost> FakeWordPress::post(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = posts_.find(id);
  // Returns a copy, unaffected by later updates through the REST routes.
  return it == posts_.end() ? std::nullopt : std::optional<FakePost>(it->second);
}

void FakeWordPress::set_raw(std::int64_t id, std::optional<std::string> raw) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an id never added.
  posts_.at(id).raw = std::move(raw);
}

void FakeWordPress::set_user_name(std::string name) {
  std::lock_guard lock(mutex_);
  user_name_ = std::move(name);
}

void FakeWordPress::set_unfiltered_html(bool allowed) {
  std::lock_guard lock(mutex_);
  unfiltered_html_ = allowed;
}

void FakeWordPress::install_plugin(std::string check_body) {
  std::lock_guard lock(mutex_);
  plugin_check_ = std::move(check_body);
}

void FakeWordPress::remove_plugin() {
  std::lock_guard lock(mutex_);
  plugin_check_.reset();
}

void FakeWordPress::set_builder_content(std::int64_t id, std::string body) {
  std::lock_guard lock(mutex_);
  builder_content_[id] = std::move(body);
}

void FakeWordPress::set_insert_link_answer(std::string body) {
  std::lock_guard lock(mutex_);
  insert_link_answer_ = std::move(body);
}

void FakeWordPress::override_total_pages(std::string value) {
  std::lock_guard lock(mutex_);
  // Override and omission exclude each other; setting one clears the other.
  totals_override_ = std::move(value);
  omit_totals_ = false;
}

void FakeWordPress::omit_totals() {
  std::lock_guard lock(mutex_);
  omit_totals_ = true;
  totals_override_.reset();
}

FakeFault FakeWordPress::quoting_credentials(int status) const {
  // The quoted token is always kDefaultBasicToken, whatever username_ and password_ are.
  return FakeFault::answer(status, "denied " + password_ + " / Basic " + std::string(kDefaultBasicToken), "text/plain");
}

void FakeWordPress::add_fault(std::string path, FakeFault fault, std::string query_part, int times) {
  faults_.add(std::move(path), std::move(fault), std::move(query_part), times);
}

void FakeWordPress::clear_faults() { faults_.clear(); }

bool FakeWordPress::authorised(const httplib::Request& request) const {
  // Exact comparison: the scheme's case, the spacing and the padding must all match the encoding
  // of "user:password".
  return request.get_header_value("Authorization") == "Basic " + base64(username_ + ":" + password_);
}

void FakeWordPress::handle(const httplib::Request& request, httplib::Response& response) {
  // Recording comes first, so faulted and unauthorised requests appear in requests() too.
  server_.record(request);

  // Faults are taken before the credential check, so they answer even requests without
  // credentials. A broken body here is a list cut off inside the first title.
  if (auto fault = faults_.take(request)) {
    if (serve_fault(*fault, server_, response, "[{\"id\": 1, \"title\": {\"rendered\": \"Trunc")) return;
  }

  if (!authorised(request)) {
    send_json(response, 401,
              wp_error_body("incorrect_password", "The provided password is an invalid application password.", 401));
    return;
  }

  const std::string& path = request.path;
  std::smatch match;
  // The exact list paths and the plugin prefix are tested before the item regex. The plugin and
  // item routes check the method themselves, and a POST to a list path ends in the 404.
  if (request.method == "GET" && path == "/wp-json/wp/v2/users/me") {
    // The lock guards user_name_ while the answer is built.
    std::lock_guard lock(mutex_);
    OrderedJson user{{"id", 1},          {"name", user_name_}, {"url", ""},
                     {"description", ""}, {"link", base_url() + "/author/admin/"}, {"slug", "admin"}};
    send_json(response, 200, json::dump(user));
  } else if (request.method == "GET" && path == "/wp-json/wp/v2/posts") {
    serve_list(request, response, "post");
  } else if (request.method == "GET" && path == "/wp-json/wp/v2/pages") {
    serve_list(request, response, "page");
  } else if (path.starts_with("/wp-json/tavrin/v1/")) {
    serve_plugin(request, response);
  } else if (std::regex_match(path, match, kItemPath)) {
    // match[1] is "posts" or "pages", and the resource type is the name without its "s".
    serve_item(request, response, match[1] == "posts" ? "post" : "page", std::stoll(match[2]));
  } else {
    send_json(response, 404, wp_error_body("rest_no_route", "No route was found matching the URL and request method.", 404));
  }
}

std::string FakeWordPress::post_json(const FakePost& post, bool edit_context, bool with_links) const {
  // raw appears only in the edit context and only when the post has one.
  OrderedJson content{{"rendered", post.html}, {"protected", false}};
  if (edit_context && post.raw) content["raw"] = *post.raw;
  OrderedJson body{{"id", post.id},
                   {"date", post.modified_gmt},
                   {"date_gmt", post.modified_gmt},
                   {"modified", post.modified_gmt},
                   {"modified_gmt", post.modified_gmt},
                   {"slug", post.slug},
                   {"status", "publish"},
                   {"type", post.type},
                   {"link", post.link},
                   {"title", {{"rendered", post.title}}},
                   {"content", content},
                   {"excerpt", {{"rendered", ""}, {"protected", false}}},
                   {"author", 1}};
  if (post.type == "post") {
    body["categories"] = OrderedJson::array({1});
    body["tags"] = OrderedJson::array();
  }
  if (with_links) {
    // The plural comes from appending "s" to the type: a page with id 7 links to
    // ".../wp/v2/pages/7".
    std::string self = base_url() + "/wp-json/wp/v2/" + post.type + "s/" + std::to_string(post.id);
    OrderedJson links{{"self", OrderedJson::array({{{"href", self}}})},
                      {"wp:action-publish", OrderedJson::array({{{"href", self}}})}};
    // Reads unfiltered_html_ unlocked, so every caller holds mutex_ while calling post_json.
    if (edit_context && unfiltered_html_) links["wp:action-unfiltered-html"] = OrderedJson::array({{{"href", self}}});
    links["curies"] = OrderedJson::array({{{"name", "wp"}, {"href", "https://api.w.org/{rel}"}, {"templated", true}}});
    body["_links"] = links;
  }
  return json::dump(body);
}

void FakeWordPress::serve_plugin(const httplib::Request& request, httplib::Response& response) {
  // Built once, on the first call.
  static const std::string kNoRoute =
      wp_error_body("rest_no_route", "No route was found matching the URL and request method.", 404);
  std::lock_guard lock(mutex_);
  std::smatch match;
  // Without the plugin, every tavrin/v1 path answers 404, the check included.
  if (!plugin_check_) {
    send_json(response, 404, kNoRoute);
  } else if (request.method == "GET" && request.path == "/wp-json/tavrin/v1/check") {
    send_json(response, 200, *plugin_check_);
  } else if (std::regex_match(request.path, match, kPluginPostPath)) {
    std::int64_t id = std::stoll(match[1]);
    if (request.method == "GET" && match[2] == "content") {
      auto it = builder_content_.find(id);
      if (it == builder_content_.end()) {
        send_json(response, 404, wp_error_body("tavrin_no_builder", "No builder content for this post.", 404));
      } else {
        send_json(response, 200, it->second);
      }
    } else if (request.method == "POST" && match[2] == "insert-link") {
      // The default answer takes the id from the path, and the request body is not parsed. A POST
      // to ".../posts/12/insert-link" gives {"success":true,"post_id":12}.
      send_json(response, 200,
                insert_link_answer_.value_or("{\"success\":true,\"post_id\":" + std::to_string(id) + "}"));
    } else {
      send_json(response, 404, kNoRoute);
    }
  } else {
    send_json(response, 404, kNoRoute);
  }
}

void FakeWordPress::serve_list(const httplib::Request& request, httplib::Response& response,
                               const std::string& type) {
  std::int64_t page = param_or(request, "page", 1);
  std::int64_t per_page = param_or(request, "per_page", 10);
  std::lock_guard lock(mutex_);
  std::vector<const FakePost*> items;
  for (auto id : order_) {
    const auto& post = posts_.at(id);
    if (post.type == type) items.push_back(&post);
  }
  std::int64_t total = static_cast<std::int64_t>(items.size());
  // Ceiling division: 25 items at 10 per page make 3 pages. The guard on per_page avoids dividing
  // by zero.
  std::int64_t total_pages = per_page > 0 ? (total + per_page - 1) / per_page : 0;
  // Page 1 is always accepted, so an empty store answers []. With an override, pages past the end
  // are served empty instead of 400.
  if (page < 1 || per_page < 1 || per_page > 100 ||
      (!totals_override_ && page > 1 && page > total_pages)) {
    send_json(response, 400,
              wp_error_body("rest_post_invalid_page_number",
                            "The page number requested is larger than the number of pages available.", 400));
    return;
  }
  std::string body = "[";
  // Serves indices from (page - 1) * per_page up to min(total, page * per_page): page 3 at 10 per
  // page with 25 items gives 20 to 24. A start past the end leaves "[]".
  for (std::int64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i) {
    // A comma goes before every element but the first, since the body is longer than "[" only
    // after one.
    if (body.size() > 1) body += ",";
    body += post_json(*items[static_cast<std::size_t>(i)], false);
  }
  body += "]";
  // The override text is sent as both headers unchanged, so it need not be a number.
  if (totals_override_) {
    response.set_header("X-WP-Total", *totals_override_);
    response.set_header("X-WP-TotalPages", *totals_override_);
  } else if (!omit_totals_) {
    response.set_header("X-WP-Total", std::to_string(total));
    response.set_header("X-WP-TotalPages", std::to_string(total_pages));
  }
  send_json(response, 200, body);
}

void FakeWordPress::serve_item(const httplib::Request& request, httplib::Response& response, const std::string& type,
                               std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto it = posts_.find(id);
  // A type mismatch is also an invalid id: "/pages/5" for post 5 answers 404.
  if (it == posts_.end() || it->second.type != type) {
    send_json(response, 404, wp_error_body("rest_post_invalid_id", "Invalid post ID.", 404));
    return;
  }
  FakePost& post = it->second;
  if (request.method == "POST") {
    // The update must be a JSON object with a string "content". It replaces raw and html alike,
    // and the answer uses the edit context without links.
    auto body = json::parse(request.body);
    if (!body || !body->is_object() || !body->contains("content") || !(*body)["content"].is_string()) {
      send_json(response, 400, wp_error_body("rest_invalid_param", "Invalid parameter(s): content", 400));
      return;
    }
    post.raw = (*body)["content"].get<std::string>();
    post.html = *post.raw;
    send_json(response, 200, post_json(post, true));
    return;
  }
  bool edit_context = request.has_param("context") && request.get_param_value("context") == "edit";
  // Links come with no _fields at all, or when _fields contains "_links" anywhere: "id,_links"
  // includes them, while "id,title" does not.
  bool with_links =
      !request.has_param("_fields") || request.get_param_value("_fields").find("_links") != std::string::npos;
  send_json(response, 200, post_json(post, edit_context, with_links));
}

}  // namespace tavrin::testing
