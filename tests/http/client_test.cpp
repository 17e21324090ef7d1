#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "http/client.h"
#include "http/reason_phrase.h"
#include "http/redact.h"
#include "support/loopback_server.h"

namespace tavrin::http {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// A loopback peer with a few routes that exercise the client.
class Peer {
 public:
  explicit Peer(bool keep_alive = false) {
    if (keep_alive) server_.keep_alive();
    auto& s = server_.server();
    s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.set_header("X-Multi", "first");
      res.set_header("x-multi", "second");
      res.set_content("hello", "text/plain");
    });
    s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.status = 201;
      res.set_content(req.body, "application/json");
    });
    s.Get("/status/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      arrived_ = true;
      server_.pause(5s);
      res.set_content("late", "text/plain");
    });
    s.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    s.Get("/chunked-big", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        std::string block(1024, 'y');
        for (int i = 0; i < 8; ++i) sink.write(block.data(), block.size());
        sink.done();
        return true;
      });
    });
    s.Get("/drop", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("partial", 7);
        return false;
      });
    });
    s.Get("/redirect-to", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.set_redirect(req.get_param_value("url"));
    });
    s.Get("/loop", [this](const httplib::Request& req, httplib::Response& res) {
      server_.record(req);
      res.set_redirect("/loop");
    });
    server_.start();
  }

  std::string url(std::string_view path) const { return server_.base_url() + std::string(path); }
  LoopbackServer& server() { return server_; }
  bool arrived() const { return arrived_; }

 private:
  std::atomic<bool> arrived_{false};
  LoopbackServer server_;
};

TEST(ReasonPhrase, RegisteredCodesAndUnknownOnes) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(599), "");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(501), "501 Not Implemented");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(0), "0 <unknown status code>");
}

TEST(Headers, LookupIgnoresCaseAndTheFirstValueCounts) {
  Headers headers{{"X-WP-Total", "3"}, {"x-wp-total", "9"}};
  EXPECT_EQ(headers.get("x-wp-TOTAL"), "3");
  EXPECT_FALSE(headers.get("x-wp-totalpages"));
  headers.set("X-Wp-Total", "5");
  EXPECT_EQ(headers.fields().size(), 1u);
  EXPECT_EQ(headers.get("x-wp-total"), "5");
}

TEST(HttpClient, SendsBasicCredentialsHeadersAndJsonBody) {
  Peer peer;
  Client client;
  auto request = Request::post(peer.url("/echo")).basic("user name", "pa ss").header("X-Custom", "yes");
  request.json(json::Json{{"b", 1}, {"a", "x"}});
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"a":"x","b":1})");

  auto seen = peer.server().requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Authorization"), "Basic dXNlciBuYW1lOnBhIHNz");  // "user name:pa ss"
  EXPECT_EQ(seen.header("X-Custom"), "yes");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_FALSE(seen.header("User-Agent"));
  EXPECT_FALSE(seen.header("Expect"));
}

TEST(HttpClient, EmptyPasswordStillSendsTheColon) {
  Peer peer;
  auto response = Client().send(Request::get(peer.url("/echo")).basic("admin", ""));
  ASSERT_TRUE(response);
  EXPECT_EQ(peer.server().requests().at(0).header("Authorization"), "Basic YWRtaW46");  // "admin:"
}

TEST(HttpClient, AnyStatusIsAResponseWithItsHeaders) {
  Peer peer;
  Client client;
  for (int status : {200, 404, 500, 503}) {
    auto response = client.send(Request::get(peer.url("/status/" + std::to_string(status))));
    ASSERT_TRUE(response) << status;
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, "status body");
  }
  auto echo = client.send(Request::get(peer.url("/echo")));
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->headers.get("x-multi"), "first");
  EXPECT_EQ(echo->text(), "hello");
}

TEST(HttpClient, RefusesSchemesOtherThanHttpAndHttpsWithoutSending) {
  Client client;
  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "dict://127.0.0.1/"}) {
    auto response = client.send(Request::get(url));
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error().kind, ErrorKind::InvalidUrl) << url;
    EXPECT_NE(response.error().message.find("only http and https"), std::string::npos) << response.error().message;
  }
  auto relative = client.send(Request::get("/wp-json/wp/v2/users/me"));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().kind, ErrorKind::InvalidUrl);
}

TEST(HttpClient, RedirectsToOtherSchemesAreRefused) {
  Peer peer;
  auto response = Client().send(Request::get(peer.url("/redirect-to?url=file:///etc/passwd")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, ErrorKind::InvalidUrl);
  EXPECT_EQ(response.error().message, "redirect to a URL that is not http or https refused");
}

TEST(HttpClient, RedirectsAreFollowedUpToTheLimit) {
  Peer peer;
  ClientOptions options;
  options.max_redirects = 3;
  auto looped = Client(options).send(Request::get(peer.url("/loop")));
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, ErrorKind::TooManyRedirects);
  EXPECT_EQ(peer.server().requests().size(), 4u);

  auto followed = Client().send(Request::get(peer.url("/redirect-to?url=/echo")));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->body, "hello");
  EXPECT_EQ(followed->url, peer.url("/echo"));
}

TEST(HttpClient, CredentialsAreNotForwardedToAnotherHost) {
  Peer first;
  Peer second;
  // Same machine, other host name: the credentials must stay with the first host.
  std::string other = "http://localhost:" + std::to_string(second.server().port()) + "/echo";
  auto response = Client().send(Request::get(first.url("/redirect-to?url=" + other)).basic("admin", "secret-pass"));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_TRUE(first.server().requests().at(0).header("Authorization"));
  ASSERT_EQ(second.server().requests().size(), 1u);
  EXPECT_FALSE(second.server().requests().at(0).header("Authorization"));
}

TEST(HttpClient, ClientTimeOutStopsASlowAnswer) {
  Peer peer;
  ClientOptions options;
  options.timeout = 200ms;
  auto response = Client(options).send(Request::get(peer.url("/slow")));
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is_timeout()) << response.error().message;
  EXPECT_FALSE(response.error().status);
}

TEST(HttpClient, RequestTimeOutAndDeadlineTightenTheClientsOwn) {
  Peer peer;
  ClientOptions options;
  options.timeout = 30s;
  Client client(options);
  auto request = Request::get(peer.url("/slow"));
  request.timeout = 150ms;
  auto timed = client.send(request);
  ASSERT_FALSE(timed);
  EXPECT_TRUE(timed.error().is_timeout());

  auto past = Request::get(peer.url("/echo"));
  past.deadline = std::chrono::steady_clock::now() - 1ms;
  auto expired = client.send(past);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is_timeout());
  EXPECT_EQ(peer.server().requests().size(), 1u);  // the expired one was never sent
}

TEST(HttpClient, CancellationStopsARequestInFlight) {
  Peer peer;
  CancelToken token;
  auto request = Request::get(peer.url("/slow"));
  request.cancel = token;
  std::thread canceller([&] {
    while (!peer.arrived()) std::this_thread::sleep_for(1ms);
    token.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto response = Client().send(request);
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is_cancelled());
  EXPECT_EQ(response.error().message, "request cancelled");
  // The peer holds the answer for 5 s; the cancelled request must not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(HttpClient, ConnectFailureIsClassified) {
  auto response = Client().send(Request::get(testing::refused_base_url() + "/x"));
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is_connect()) << response.error().message;
}

TEST(HttpClient, ResponseSizeCapAppliesWithAndWithoutLength) {
  Peer peer;
  ClientOptions options;
  options.max_response_bytes = 1000;
  Client client(options);
  for (std::string path : {"/big", "/chunked-big"}) {
    auto response = client.send(Request::get(peer.url(path)));
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().kind, ErrorKind::TooLarge) << path << ": " << response.error().message;
  }
  options.max_response_bytes = 10000;
  EXPECT_TRUE(Client(options).send(Request::get(peer.url("/chunked-big"))));
}

TEST(HttpClient, BodyFailureAfterTheHeadersKeepsTheStatus) {
  Peer peer;
  auto response = Client().send(Request::get(peer.url("/drop")));
  ASSERT_FALSE(response);
  ASSERT_TRUE(response.error().status);
  EXPECT_EQ(*response.error().status, 200);
  EXPECT_EQ(response.error().kind, ErrorKind::Body) << response.error().message;
}

TEST(HttpClient, ErrorTextsPassThroughTheRequestsRedaction) {
  std::string base = testing::refused_base_url();
  auto request = Request::get(base + "/x");
  // The port appears in libcurl's connect message; listing it as a secret shows the scrub.
  std::string port = base.substr(base.rfind(':') + 1);
  request.secrets.push_back(port);
  auto response = Client().send(request);
  ASSERT_FALSE(response);
  const std::string& message = response.error().message;
  EXPECT_EQ(message.find(port), std::string::npos) << message;
  EXPECT_NE(message.find("[redacted]"), std::string::npos) << message;
}

// Each credential a request can carry, quoted by a peer in a text about that request.
struct RedactCase {
  std::string name;
  std::function<void(Request&)> carry;
  std::string quoted;    // what the peer's text quotes
  std::string expected;  // the text after redaction

  friend void PrintTo(const RedactCase& c, std::ostream* out) { *out << c.name; }
};

class Redact : public ::testing::TestWithParam<RedactCase> {};

TEST_P(Redact, KeepsEachCredentialOutOfTheText) {
  const auto& c = GetParam();
  auto request = Request::get("https://example.com/x");
  c.carry(request);
  EXPECT_EQ(redact("refused: " + c.quoted + " (twice: " + c.quoted + ")", request), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Redact,
    ::testing::Values(
        RedactCase{"basic_password", [](Request& r) { r.basic("admin", "abcd EFGH ijkl MNOP"); },
                   "abcd EFGH ijkl MNOP", "refused: [redacted] (twice: [redacted])"},
        // base64("admin:abcd EFGH ijkl MNOP"), written out by hand.
        RedactCase{"basic_token", [](Request& r) { r.basic("admin", "abcd EFGH ijkl MNOP"); },
                   "Basic YWRtaW46YWJjZCBFRkdIIGlqa2wgTU5PUA==", "refused: Basic [redacted] (twice: Basic [redacted])"},
        RedactCase{"api_key_header_any_case", [](Request& r) { r.header("x-api-key", "header-secret"); },
                   "header-secret", "refused: [redacted] (twice: [redacted])"},
        RedactCase{"bearer_header", [](Request& r) { r.header("Authorization", "Bearer sk-live-0123"); },
                   "Authorization: Bearer sk-live-0123", "refused: Authorization: [redacted] (twice: Authorization: [redacted])"},
        RedactCase{"bearer_token_alone", [](Request& r) { r.header("Authorization", "Bearer sk-live-0123"); },
                   "token sk-live-0123", "refused: token [redacted] (twice: token [redacted])"},
        RedactCase{"listed_secret", [](Request& r) { r.secrets.push_back("abcd-secret-key"); },
                   "?key=abcd-secret-key", "refused: ?key=[redacted] (twice: ?key=[redacted])"},
        RedactCase{"ordinary_header_kept", [](Request& r) { r.header("Accept", "application/json"); },
                   "application/json", "refused: application/json (twice: application/json)"},
        RedactCase{"short_secret_kept", [](Request& r) { r.secrets.push_back("abc"); }, "abc",
                   "refused: abc (twice: abc)"}),
    [](const auto& info) { return info.param.name; });

TEST(HttpClient, ConnectionsAreReusedAndSafeAcrossThreads) {
  Peer peer(/*keep_alive=*/true);
  Client client;
  ASSERT_TRUE(client.send(Request::get(peer.url("/echo"))));
  ASSERT_TRUE(client.send(Request::get(peer.url("/echo"))));
  auto seen = peer.server().requests();
  EXPECT_EQ(seen.at(0).remote_port, seen.at(1).remote_port);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto response = client.send(Request::get(peer.url("/echo")));
        if (!response || response->body != "hello") ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(peer.server().requests().size(), 202u);
  std::set<int> ports;
  for (const auto& request : peer.server().requests()) ports.insert(request.remote_port);
  EXPECT_LT(ports.size(), 100u);  // far fewer connections than requests
}

}  // namespace
}  // namespace tavrin::http
