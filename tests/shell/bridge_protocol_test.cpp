/*
 * Tests the message format between the page and the shell. `parse_request` turns a call's JSON
 * text into a command name and its arguments or an error text. `envelope` and `error_envelope`
 * wrap a command's result or error as `{"ok":...}` JSON. `event_delivery_script` turns a batch of
 * pending events into one script call on the page's receiver.
 */
#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>

namespace tavrin::shell {
namespace {

TEST(BridgeProtocol, ReadsACall) {
  auto request = parse_request(R"({"cmd":"get_logs","args":{"count":3}})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->cmd, "get_logs");
  EXPECT_EQ(request->args, json::Json({{"count", 3}}));

  auto bare = parse_request(R"({"cmd":"get_sites"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->args.is_null());
  // Absent and explicit null arguments read the same, as null.
  EXPECT_TRUE(parse_request(R"({"cmd":"get_sites","args":null})")->args.is_null());
}

TEST(BridgeProtocol, RefusesMalformedCalls) {
  struct Case {
    std::string_view text;
    std::string_view error_start;
  };
  // An empty or non-text command name gets the same error as a missing one. Arguments must be an
  // object when present, and that error names the command.
  const Case cases[] = {
      {"not json", "Malformed bridge message: "},
      {"[1,2]", "Malformed bridge message: expected an object"},
      {R"({"args":{}})", "Malformed bridge message: missing command name"},
      {R"({"cmd":""})", "Malformed bridge message: missing command name"},
      {R"({"cmd":5})", "Malformed bridge message: missing command name"},
      {R"({"cmd":"get_site","args":[1]})", "Invalid arguments for command `get_site`: expected a JSON object"},
      {R"({"cmd":"get_site","args":"id"})", "Invalid arguments for command `get_site`: expected a JSON object"},
  };
  for (const auto& c : cases) {
    auto request = parse_request(c.text);
    ASSERT_FALSE(request) << c.text;
    EXPECT_TRUE(request.error().starts_with(c.error_start)) << c.text << " -> " << request.error();
  }
}

TEST(BridgeProtocol, EnvelopeCarriesTheResultOrExactlyTheErrorText) {
  // `OrderedJson` keeps keys in insertion order, so "b" stays before "a" in the output.
  EXPECT_EQ(envelope(CommandResult(json::OrderedJson{{"b", 1}, {"a", "x"}})),
            R"({"ok":true,"value":{"b":1,"a":"x"}})");
  EXPECT_EQ(envelope(CommandResult(json::OrderedJson(nullptr))), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope(CommandResult(tl::unexpected(std::string("A crawling job is already running for this site")))),
            R"({"ok":false,"error":"A crawling job is already running for this site"})");

  // The page parses the envelope back; quotes, backslashes and line breaks survive.
  std::string tricky = "Database error: near \"x\": syntax error\\\n\u2028";
  // The error text goes through unchanged, and the parsed-back value must equal it byte for byte.
  auto parsed = json::parse(error_envelope(tricky));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["error"], tricky);
}

TEST(BridgeProtocol, EnvelopeReplacesInvalidUtf8InsteadOfFailing) {
  auto text = envelope(CommandResult(tl::unexpected(std::string("bad \xff byte"))));
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed) << text;
  // The invalid byte becomes U+FFFD, the replacement character, so the envelope stays valid JSON.
  EXPECT_EQ((*parsed)["error"], "bad \xEF\xBF\xBD byte");
}

TEST(BridgeProtocol, EventScriptDeliversTheBatchInOrder) {
  std::vector<PendingEvent> events{
      {"sync_progress", R"({"site_id":"s1","step":"crawling"})"},
      {"opportunities_created", R"({"site_id":"s1","count":2})"},
      {"x\"]);alert(1);//", "null"},
  };
  // The event name is written as a JSON string, so its quote is escaped and the rest stays inside
  // the literal. The payload text is inserted as given. The `&&` guard skips the call when the
  // page has no receiver yet.
  EXPECT_EQ(event_delivery_script(events),
            "window.__TAVRIN__&&window.__TAVRIN__.receive(["
            R"(["sync_progress",{"site_id":"s1","step":"crawling"}],)"
            R"(["opportunities_created",{"site_id":"s1","count":2}],)"
            R"(["x\"]);alert(1);//",null]]);)");
  // An empty batch still produces a call, with an empty array.
  EXPECT_EQ(event_delivery_script({}), "window.__TAVRIN__&&window.__TAVRIN__.receive([]);");
}

}  // namespace
}  // namespace tavrin::shell
