/*
 * Tests the WordPress REST client against a local fake server. Fixture builds each client with a
 * short time-out and a sleep hook that records pauses instead of waiting. The fake records every
 * request, so targets, headers and bodies can be compared exactly. Errors are text made of a
 * request label, such as "Fetching posts", followed by a status text. One shared status table
 * feeds both the formatting test and the over-the-wire test. The paging tests cover page counts
 * read from headers, the fallback when those headers are missing, and the 500-page cap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/fake_wordpress.h"
#include "support/log_capture.h"
#include "wordpress/client.h"

namespace tavrin::wordpress {
namespace {

using namespace std::chrono_literals;
using testing::FakeFault;
using testing::FakeWordPress;

// The posts list path, which is also the key under which faults are added.
constexpr std::string_view kPostsPath = "/wp-json/wp/v2/posts";

// A client for the fake with a short time-out and a pause that only records.
struct Fixture {
  FakeWordPress wp;
  // Every pause the client asked for, in order.
  std::vector<std::chrono::milliseconds> pauses;

  WpClient client(std::chrono::milliseconds timeout = 5s) { return client_for(wp.base_url(), timeout); }
  // An empty password means the fake's real one, so only a non-empty argument can be wrong.
  WpClient client_for(std::string base, std::chrono::milliseconds timeout = 5s, std::string password = "") {
    WpClientOptions options;
    options.timeout = timeout;
    // The client calls this hook instead of waiting. It captures this, so the Fixture must outlive
    // every client it makes.
    options.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    return WpClient(std::move(base), wp.username(), password.empty() ? wp.password() : password, options);
  }
};

// Only trailing slashes are removed: case and path stay as they are, and a url made only of
// slashes becomes empty.
TEST(WpClient, TrailingSlashesAreRemovedAndNothingElse) {
  EXPECT_EQ(WpClient("https://x.test///", "u", "p").base_url(), "https://x.test");
  EXPECT_EQ(WpClient("HTTPS://X.test/blog/", "u", "p").base_url(), "HTTPS://X.test/blog");
  EXPECT_EQ(WpClient("///", "u", "p").base_url(), "");
}

// Extra trailing slashes on the base still give the plain users/me target, and no User-Agent
// header is sent.
TEST(WpClient, ValidateAuthReturnsTheUserAndSendsBasicCredentials) {
  Fixture f;
  f.wp.set_user_name("Jane Editor");
  auto user = f.client_for(f.wp.base_url() + "//").validate_auth();
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->name, "Jane Editor");
  EXPECT_EQ(user->id, 1);
  auto seen = f.wp.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/wp-json/wp/v2/users/me");
  EXPECT_FALSE(seen.header("User-Agent"));
}

// A wrong password gets the authentication failure, under the Authentication label.
TEST(WpClient, WrongPasswordGivesTheAuthenticationText) {
  Fixture f;
  auto user = f.client_for(f.wp.base_url(), 5s, "wrong password").validate_auth();
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error(), "Authentication: Authentication failed. Check your username and Application Password.");
}

// A failure status, the body it comes with, and the text after the request's label.
struct StatusText {
  std::uint16_t status;
  std::string body;
  // Includes its own separator: ": " before a fixed hint, or " (code reason): " before the body.
  std::string after_label;
  bool over_http = true;  // also sent by the test double (it cannot send every status)
};

const std::vector<StatusText>& status_texts() {
  // Statuses with a fixed hint drop the body. Every other status shows its code, its reason phrase
  // and the body, and 599 has no known reason phrase.
  static const std::vector<StatusText> cases{
      {401, "", ": Authentication failed. Check your username and Application Password."},
      {403, "", ": REST API access is blocked. Check security plugins (Wordfence, iThemes) or hosting firewall."},
      {404, "", ": REST API not found. Make sure WordPress is installed at this URL and permalinks are enabled."},
      {429, "", ": Rate limited by your WordPress host. Please wait a moment and try again."},
      {500, "", ": Your WordPress server returned an error (500 Internal Server Error). This is usually a hosting issue."},
      {502, "", ": Your WordPress server returned an error (502 Bad Gateway). This is usually a hosting issue."},
      {503, "maintenance",
       ": Your WordPress server returned an error (503 Service Unavailable). This is usually a hosting issue."},
      {501, "down", " (501 Not Implemented): down"},
      {504, "{\"a\":1}", " (504 Gateway Timeout): {\"a\":1}"},
      {400, "body text", " (400 Bad Request): body text"},
      {302, "body text", " (302 Found): body text", false},
      {599, "body text", " (599 <unknown status code>): body text", false},
  };
  return cases;
}

// The text after the label for `status`, from the list above.
std::string after_label(std::uint16_t status) {
  for (const auto& c : status_texts()) {
    if (c.status == status) return c.after_label;
  }
  ADD_FAILURE() << "no status text for " << status;
  return {};
}

TEST(FormatWpError, EachStatusClassHasItsText) {
  // The label "L" is joined to the table text directly, so each table entry supplies the
  // separator.
  for (const auto& c : status_texts()) EXPECT_EQ(format_wp_error(c.status, "L", c.body), "L" + c.after_label);
}

// A 200 HTML page and a broken body both fail decoding and carry no label. Every status the fake
// can send gives "Fetching posts" followed by its table text.
TEST(WpClient, FaultsOnTheListGiveTheLabelledTexts) {
  struct Case {
    FakeFault fault;
    std::string expected;
  };
  std::vector<Case> cases{
      {FakeFault::answer(200, "<html><body>Hello</body></html>", "text/html"), "error decoding response body"},
      {FakeFault::broken_body(), "error decoding response body"},
  };
  for (const auto& c : status_texts()) {
    if (c.over_http) cases.push_back({FakeFault::answer(c.status, c.body, "text/plain"), "Fetching posts" + c.after_label});
  }
  for (const auto& c : cases) {
    Fixture f;
    f.wp.add_fault(std::string(kPostsPath), c.fault);
    auto page = f.client().get_posts_page(1, 100);
    ASSERT_FALSE(page) << c.expected;
    EXPECT_EQ(page.error(), c.expected);
  }
}

// The fake answers after 3 s, but the client waits only 200 ms.
TEST(WpClient, SlowReplyPastTheTimeOutIsAConnectionTimeOut) {
  Fixture f;
  f.wp.add_fault(std::string(kPostsPath), FakeFault::slow(3s));
  auto page = f.client(200ms).get_posts_page(1, 100);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Fetching posts: Connection timed out. Check that your site is accessible and responsive.");
}

// A connection dropped while reading a 200 body gives the client's own read error, without a
// label. On a 504 the body counts as empty, so the text ends right after the reason.
TEST(WpClient, DroppedConnectionInTheBodyIsTheClientsErrorWithoutLabel) {
  Fixture f;
  f.wp.add_fault(std::string(kPostsPath), FakeFault::dropped());
  auto page = f.client().get_posts_page(1, 100);
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().starts_with("error reading response body")) << page.error();

  // The same drop on an error status reads the body as empty text.
  Fixture g;
  g.wp.add_fault(std::string(kPostsPath), FakeFault::dropped(504));
  auto failed = g.client().get_posts_page(1, 100);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Fetching posts (504 Gateway Timeout): ");
}

TEST(WpClient, TransportFailuresCarryTheLabel) {
  Fixture f;
  // A refused connection is reported as a connect failure under the request's label.
  auto refused = f.client_for(testing::refused_base_url()).validate_auth();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Authentication: Could not connect to your WordPress site. Check that the URL is correct and the site is "
            "online.");

  // Schemes other than http and https, and a base without a host, fail before any request is made,
  // with text other than the connect failure.
  for (std::string base : {"file:///etc", "ftp://127.0.0.1", "///"}) {
    auto refused_scheme = f.client_for(base).validate_auth();
    ASSERT_FALSE(refused_scheme) << base;
    EXPECT_TRUE(refused_scheme.error().starts_with("Authentication: ")) << refused_scheme.error();
    EXPECT_EQ(refused_scheme.error().find("Could not connect"), std::string::npos);
  }
  EXPECT_EQ(f.client_for("file:///etc").validate_auth().error(),
            "Authentication: URL scheme \"file\" is not allowed (only http and https)");
  // None of these attempts reached the fake.
  EXPECT_TRUE(f.wp.requests().empty());
}

// The first call's result is ignored because only its request matters. Posts ask for categories
// and tags, while pages do not.
TEST(WpClient, ListRequestsAreSentByteExact) {
  Fixture f;
  auto client = f.client();
  (void)client.get_posts_page(2, 7);
  ASSERT_TRUE(client.get_pages_page(1, 100));
  auto seen = f.wp.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target,
            "/wp-json/wp/v2/posts?page=2&per_page=7&status=publish&_fields=id,date,date_gmt,modified,modified_gmt,"
            "slug,status,type,link,title,content,excerpt,author,categories,tags");
  EXPECT_EQ(seen[1].target,
            "/wp-json/wp/v2/pages?page=1&per_page=100&status=publish&_fields=id,date,date_gmt,modified,modified_gmt,"
            "slug,status,type,link,title,content,excerpt,author");
}

// Items come back in the order the fake added them, 7 before 3, and the page record appears only
// in the pages list. Totals are read from headers, and an empty site reports 0 pages.
TEST(WpClient, ListPageReadsItemsInOrderWithTheTotals) {
  Fixture f;
  f.wp.add_post(7, "Seven", "<p>seven</p>");
  f.wp.add_post(3, "Three", "<p>three</p>");
  f.wp.add_post(9, "About", "<p>about</p>", "page", "https://site.test/about/");
  auto posts = f.client().get_posts_page(1, 100);
  ASSERT_TRUE(posts) << posts.error();
  ASSERT_EQ(posts->items.size(), 2u);
  EXPECT_EQ(posts->items[0].id, 7);
  EXPECT_EQ(posts->items[0].title.rendered, "Seven");
  EXPECT_EQ(posts->items[0].content.rendered, "<p>seven</p>");
  EXPECT_EQ(posts->items[1].id, 3);
  EXPECT_EQ(posts->total, 2);
  EXPECT_EQ(posts->total_pages, 1);

  auto pages = f.client().get_pages_page(1, 100);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->items.size(), 1u);
  EXPECT_EQ(pages->items[0].type, "page");
  EXPECT_EQ(pages->items[0].link, "https://site.test/about/");

  Fixture empty;
  auto none = empty.client().get_posts_page(1, 100);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty());
  EXPECT_EQ(none->total_pages, 0);
}

// Only a whole number with an optional sign that fits int64, without spaces or any other
// characters, is read. Anything else, or a missing header, gives 0. Header names match regardless
// of case and the first match wins, so the later "77" is ignored.
TEST(WpClient, GetTotalsReadsWholeSignedNumbersOnly) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t expected;
  };
  std::vector<Case> cases{{"3", 3},     {"+3", 3},    {"-2", -2}, {" 3", 0}, {"3 ", 0},
                          {"3.0", 0},   {"three", 0}, {"", 0},    {"+", 0},  {"+-3", 0},
                          {"9223372036854775807", INT64_MAX},     {"9223372036854775808", 0},
                          {"3\x01", 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    http::Headers headers;
    if (c.value) {
      headers.add("X-WP-TotalPages", *c.value);
      headers.add("x-wp-total", *c.value);
      headers.add("X-WP-TOTAL", "77");  // a later duplicate never counts
    }
    auto [total, pages] = WpClient::get_totals(headers);
    EXPECT_EQ(pages, c.expected) << c.value.value_or("<absent>");
    EXPECT_EQ(total, c.expected) << c.value.value_or("<absent>");
  }
}

// 250 posts at 100 per page make 3 pages. Progress reports each page with the page count 3, and a
// 100 ms pause comes between requests but none after the last.
TEST(WpClient, PagingReadsEveryPageWithPausesBetween) {
  Fixture f;
  f.wp.add_posts(1, 250);
  std::vector<std::pair<std::uint32_t, std::int64_t>> progress;
  auto all =
      f.client().get_all_posts([&](std::uint32_t page, std::int64_t total) { progress.emplace_back(page, total); });
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 250u);
  EXPECT_EQ(all->front().id, 1);
  EXPECT_EQ(all->back().id, 250);
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint32_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(f.pauses, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
  auto seen = f.wp.requests_to(kPostsPath);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].target.starts_with("/wp-json/wp/v2/posts?page=3&per_page=100&"));
}

// A proxy or cache that drops the paging headers: full pages are followed by the next one,
// a short page or WordPress's 400 past the last page ends the read, and a warning says so.
TEST(WpClient, PagingWithoutTotalsReadsOnWhilePagesAreFull) {
  struct Case {
    int items;
    std::size_t requests;
  };
  // Item count paired with requests made. 200 needs a third request that answers 400 past the last
  // page, 250 ends on a short third page, and 99 or 0 end on the short first page.
  for (const auto& c : std::vector<Case>{{250, 3}, {200, 3}, {150, 2}, {100, 2}, {99, 1}, {0, 1}}) {
    Fixture f;
    if (c.items > 0) f.wp.add_posts(1, c.items, "page");
    f.wp.omit_totals();
    testing::LogCapture logs;
    std::vector<std::int64_t> totals;
    auto all = f.client().get_all_pages([&](std::uint32_t, std::int64_t total) { totals.push_back(total); });
    ASSERT_TRUE(all) << c.items << ": " << all.error();
    EXPECT_EQ(all->size(), static_cast<std::size_t>(c.items));
    if (c.items > 0) {
      EXPECT_EQ(all->back().id, c.items);
    }
    EXPECT_EQ(f.wp.requests_to("/wp-json/wp/v2/pages").size(), c.requests) << c.items;
    // One pause between each pair of requests.
    EXPECT_EQ(f.pauses.size(), c.requests - 1) << c.items;
    // A 400 past the last page reports no page.
    EXPECT_EQ(totals.size(), c.items % 100 == 0 && c.items > 0 ? c.requests - 1 : c.requests) << c.items;
    // The warning appears only when a second page was requested.
    EXPECT_EQ(logs.mentions("came without a total page count"), c.requests > 1) << c.items;
  }
}

// The fault answers every request with a full page of 100 posts and no totals. Only the cap stops
// the read, at 500 pages and 50000 items.
TEST(WpClient, PagingWithoutTotalsStopsAtFiveHundredPages) {
  Fixture f;
  std::string page = "[";
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) page += ",";
    page += R"({"id":)" + std::to_string(i) +
            R"(,"modified_gmt":"2024-01-01T00:00:00","type":"post","link":"/p","title":{"rendered":"t"},)"
            R"("content":{"rendered":"c"}})";
  }
  page += "]";
  // Every page full and none with a total.
  f.wp.add_fault(std::string(kPostsPath), FakeFault::answer(200, page, "application/json; charset=UTF-8"));
  auto all = f.client().get_all_posts(nullptr);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(f.wp.requests_to(kPostsPath).size(), 500u);
  EXPECT_EQ(all->size(), 50000u);
  EXPECT_EQ(f.pauses.size(), 499u);
}

// Page 2 answers 400 with this body. The read fails with that status and body instead of ending
// quietly, as it does on a 400 past the last page.
TEST(WpClient, PagingWithoutTotalsStillFailsOnOtherErrors) {
  Fixture f;
  f.wp.add_posts(1, 150);
  f.wp.omit_totals();
  f.wp.add_fault(std::string(kPostsPath), FakeFault::answer(400, R"({"code":"rest_invalid_param"})"), "page=2&");
  auto all = f.client().get_all_posts(nullptr);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), R"(Fetching posts (400 Bad Request): {"code":"rest_invalid_param"})");
}

// The header claims 600 pages although only 3 posts exist. The client requests 500 pages and
// stops, keeping the 3 posts from the first page.
TEST(WpClient, PagingStopsAtFiveHundredPages) {
  Fixture f;
  f.wp.add_posts(1, 3);
  f.wp.override_total_pages("600");
  std::uint32_t last_page = 0;
  auto all = f.client().get_all_posts([&](std::uint32_t page, std::int64_t) { last_page = page; });
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(last_page, 500u);
  EXPECT_EQ(f.wp.requests_to(kPostsPath).size(), 500u);
  EXPECT_EQ(f.pauses.size(), 499u);
  EXPECT_EQ(all->size(), 3u);
}

// Page 2 answers 500, so the read fails with that text. The callback ran only for page 1, and page
// 3 was never requested.
TEST(WpClient, AFailedPageFailsTheWholeRead) {
  Fixture f;
  f.wp.add_posts(1, 250);
  f.wp.add_fault(std::string(kPostsPath), FakeFault::answer(500), "page=2&");
  int callbacks = 0;
  auto all = f.client().get_all_posts([&](std::uint32_t, std::int64_t) { ++callbacks; });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(),
            "Fetching posts: Your WordPress server returned an error (500 Internal Server Error). This is usually a "
            "hosting issue.");
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(f.wp.requests_to(kPostsPath).size(), 2u);
}

// Raw content is used whenever the edit answer has it, even when empty. The rendered HTML comes
// back only when raw is absent, and each call fetches again, so each set_raw change shows.
TEST(WpClient, EditContextReadPrefersRawEvenWhenEmpty) {
  Fixture f;
  f.wp.add_post(5, "Five", "<p>rendered</p>");
  f.wp.set_raw(5, "<!-- wp:paragraph --><p>raw</p><!-- /wp:paragraph -->");
  auto client = f.client();
  EXPECT_EQ(client.get_post_content(5).value(), "<!-- wp:paragraph --><p>raw</p><!-- /wp:paragraph -->");
  f.wp.set_raw(5, "");
  EXPECT_EQ(client.get_post_content(5).value(), "");
  f.wp.set_raw(5, std::nullopt);
  EXPECT_EQ(client.get_post_content(5).value(), "<p>rendered</p>");
  EXPECT_EQ(f.wp.requests().at(0).target, "/wp-json/wp/v2/posts/5?context=edit&_fields=id,content");
}

// A 403 on the edit-context request leads to a second request for the full rendered record, with a
// logged warning. When that request is also refused, its own 403 text comes back under "Fetching
// post".
TEST(WpClient, ForbiddenEditContextFallsBackToTheRenderedRecord) {
  Fixture f;
  testing::LogCapture logs;
  f.wp.add_post(12, "Page", "<p>rendered page</p>", "page");
  f.wp.add_fault("/wp-json/wp/v2/pages/12", FakeFault::answer(403), "context=edit");
  auto content = f.client().get_page_content(12);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(*content, "<p>rendered page</p>");
  auto seen = f.wp.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target,
            "/wp-json/wp/v2/pages/12?_fields=id,date,date_gmt,modified,modified_gmt,slug,status,type,link,title,"
            "content,excerpt,author");
  EXPECT_TRUE(logs.contains("context=edit forbidden for page 12, falling back to rendered content. Block editor "
                            "structure may not be preserved."));

  Fixture g;
  g.wp.add_post(4, "Post", "<p>x</p>");
  g.wp.add_fault("/wp-json/wp/v2/posts/4", FakeFault::answer(403));
  auto both = g.client().get_post_content(4);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(),
            "Fetching post: REST API access is blocked. Check security plugins (Wordfence, iThemes) or hosting "
            "firewall.");
  EXPECT_EQ(g.wp.requests().at(1).target,
            "/wp-json/wp/v2/posts/4?_fields=id,date,date_gmt,modified,modified_gmt,slug,status,type,link,title,"
            "content,excerpt,author,categories,tags");
}

// A missing post fails under "Fetching post content". A time-out on the edit request fails under
// "Fetching page content (edit context)".
TEST(WpClient, EditContextFailuresUseTheirOwnLabels) {
  Fixture f;
  auto missing = f.client().get_post_content(404);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Fetching post content: REST API not found. Make sure WordPress is installed at this URL and permalinks "
            "are enabled.");

  f.wp.add_post(8, "Slow", "<p>x</p>", "page");
  f.wp.add_fault("/wp-json/wp/v2/pages/8", FakeFault::slow(3s));
  auto slow = f.client(200ms).get_page_content(8);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(),
            "Fetching page content (edit context): Connection timed out. Check that your site is accessible and "
            "responsive.");
}

// The editable read adds _links to the requested fields. The unfiltered_html flag follows the
// fake's setting and turns false once the fake drops it.
TEST(WpClient, EditableContentIsTheRawTextWithTheUnfilteredHtmlRight) {
  Fixture f;
  f.wp.add_post(5, "Five", "<p>rendered</p>");
  f.wp.set_raw(5, "<!-- wp:paragraph --><p>raw</p><!-- /wp:paragraph -->");
  f.wp.add_post(6, "Six", "<p>page</p>", "page");
  auto client = f.client();

  auto post = client.get_editable_post_content(5);
  ASSERT_TRUE(post) << post.error();
  EXPECT_EQ(post->raw, "<!-- wp:paragraph --><p>raw</p><!-- /wp:paragraph -->");
  EXPECT_TRUE(post->unfiltered_html);
  EXPECT_EQ(f.wp.requests().at(0).target, "/wp-json/wp/v2/posts/5?context=edit&_fields=id,content,_links");

  f.wp.set_unfiltered_html(false);
  auto page = client.get_editable_page_content(6);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->raw, "<p>page</p>");
  EXPECT_FALSE(page->unfiltered_html);
  EXPECT_EQ(f.wp.requests().at(1).target, "/wp-json/wp/v2/pages/6?context=edit&_fields=id,content,_links");
}

// Rendered HTML written back would lose block markup and shortcodes, so the editable read
// never falls back to it: a 403 and an answer without raw content are failures, after one
// request.
TEST(WpClient, EditableContentNeverSettlesForRenderedHtml) {
  struct Case {
    std::string type;
    FakeFault fault;
    bool drop_raw;
    std::string error;
  };
  // Only the forbidden case and the rendered-only case get their own explanations under the
  // edit-context label. The forbidden case's body is a WordPress error object.
  std::vector<Case> cases{
      {"post", FakeFault::answer(403, testing::wp_error_body("rest_forbidden_context", "Sorry.", 403)), false,
       "Fetching post content (edit context): WordPress refused the post's editable content (403 Forbidden): this "
       "user may not edit it, or a security plugin blocks the request"},
      {"page", {}, true,
       "Fetching page content (edit context): WordPress sent only the rendered content, and saving that back would "
       "lose the page's block markup and shortcodes"},
      // Other failures take the plain label.
      {"post", FakeFault::answer(401), false, "Fetching post content" + after_label(401)},
      {"page", FakeFault::answer(500), false, "Fetching page content" + after_label(500)},
      {"post", FakeFault::broken_body(), false, "error decoding response body"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.wp.add_post(9, "Nine", "<p>rendered</p>", c.type);
    if (c.drop_raw) f.wp.set_raw(9, std::nullopt);
    // A fault is added only when the case sets a status or a broken body; the rendered-only case
    // uses the fake as it is.
    if (c.fault.status != 0 || c.fault.broken_json) f.wp.add_fault("/wp-json/wp/v2/" + c.type + "s/9", c.fault);
    auto client = f.client();
    auto read = c.type == "post" ? client.get_editable_post_content(9) : client.get_editable_page_content(9);
    ASSERT_FALSE(read) << c.error;
    EXPECT_EQ(read.error(), c.error);
    // Exactly one request in every case, so there is never a fallback read.
    EXPECT_EQ(f.wp.requests().size(), 1u) << c.error;
  }

  // A time-out on the editable read keeps the edit-context label.
  Fixture slow;
  slow.wp.add_post(8, "Slow", "<p>x</p>");
  slow.wp.add_fault("/wp-json/wp/v2/posts/8", FakeFault::slow(3s));
  auto timed_out = slow.client(200ms).get_editable_post_content(8);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(),
            "Fetching post content (edit context): Connection timed out. Check that your site is accessible and "
            "responsive.");
}

// The content is sent as a JSON object with its quotes escaped and its UTF-8 bytes left unchanged.
// The result holds the updated record, and a later read returns the new content.
TEST(WpClient, UpdatesPostTheContentAsJson) {
  Fixture f;
  f.wp.add_post(21, "Post", "<p>old</p>");
  f.wp.add_post(22, "Page", "<p>old page</p>", "page");
  auto client = f.client();
  std::string html = "<p>new \"quoted\" <a href=\"/x\">link</a> caf\xC3\xA9</p>";
  auto updated = client.update_post_content(21, html);
  ASSERT_TRUE(updated) << updated.error();
  ASSERT_TRUE(*updated);
  EXPECT_EQ((*updated)->id, 21);
  EXPECT_EQ(client.get_post_content(21).value(), html);
  auto sent = f.wp.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/wp-json/wp/v2/posts/21");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, "{\"content\":\"<p>new \\\"quoted\\\" <a href=\\\"/x\\\">link</a> caf\xC3\xA9</p>\"}");

  ASSERT_TRUE(client.update_page_content(22, "<p>p</p>"));
  // The fake now holds the page's new raw text.
  EXPECT_EQ(f.wp.post(22)->raw, "<p>p</p>");


  // Updating a post that does not exist gives the not-found text under "Updating post".
  auto unknown = client.update_post_content(999, "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "Updating post: REST API not found. Make sure WordPress is installed at this URL and permalinks are "
            "enabled.");
}

// WordPress saved the content, but its answer cannot be used: the write is done all the
// same, so a caller never repeats it onto content that already holds the change.
TEST(WpClient, AnUpdateAnsweredTwoHundredCountsAsWrittenWhateverItsBody) {
  Fixture f;
  f.wp.add_post(22, "Page", "<p>old page</p>", "page");
  auto client = f.client();
  // Three answers are tried: 200 with a partial record, 201 with an HTML page, and 200 whose body
  // is dropped. Each one counts as written, with no record returned and a log line.
  for (auto fault : {FakeFault::answer(200, "{\"id\":22}"), FakeFault::answer(201, "<html>cached</html>", "text/html"),
                     FakeFault::dropped(200)}) {
    f.wp.add_fault("/wp-json/wp/v2/pages/22", fault, "", 1);
    testing::LogCapture logs;
    auto written = client.update_page_content(22, "<p>q</p>");
    ASSERT_TRUE(written) << written.error();
    EXPECT_FALSE(*written) << "no record to return";
    EXPECT_TRUE(logs.mentions("Updating page 22: WordPress saved the content (status ")) << fault.status;
  }
}

}  // namespace
}  // namespace tavrin::wordpress
