// The real executable on the test display: what keeps other pages away from the native
// commands. Only the application's own page is served by the bridge, no frame loads, a
// script cannot take the view or the system's browser anywhere without the user's click,
// and no command's arguments reach the log.
#include <gtest/gtest.h>

#include "app_driver.h"

namespace tavrin::testing {
namespace {

constexpr const char* kRefusedLine = "Refused a bridge call from a page that is not the application's";

class WindowSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(AppDriver::test_display().empty())
        << "TAVRIN_TEST_DISPLAY is not set: run the tests through scripts/with-test-services (display service)";
  }

  void start_app() {
    ASSERT_NO_FATAL_FAILURE(app_.launch());
  }

  AppDriver app_;
};

// Posts `message` to the shell's message handler as a page script would, without the
// interface's bridge module; the raw reply.
std::string post_raw(const std::string& message) {
  return "return await window.webkit.messageHandlers.tavrin.postMessage(" + json::dump(json::Json(message)) + ");";
}

TEST_F(WindowSecurityTest, TheBridgeServesOnlyTheApplicationsOwnPageAndNeverLogsArguments) {
  const std::string password = "abcd EFGH 1234 ijkl";
  app_.set_env("TAVRIN_LOG", "trace");
  start_app();

  // The application's page: a command with a password in its arguments runs and fails
  // on the unreachable address it names.
  auto own = app_.eval_ok(post_raw(json::dump(json::Json{
      {"cmd", "test_wp_connection"},
      {"args", {{"url", "http://127.0.0.1:9/"}, {"username", "admin"}, {"appPassword", password}}}})));
  auto answer = json::parse(own.get<std::string>());
  ASSERT_TRUE(answer) << own;
  EXPECT_EQ((*answer)["ok"], true) << own;
  EXPECT_EQ((*answer)["value"]["success"], false) << own;

  // A document of another origin in the same view (as if one slipped past the navigation
  // policy) finds the same message handler, and is refused by it.
  auto loaded = app_.request({{"op", "load_foreign"},
                              {"html", "<!doctype html><title>Elsewhere</title><p>elsewhere</p>"},
                              {"uri", "https://elsewhere.example/"}});
  ASSERT_EQ(loaded["ok"], true) << json::dump(loaded);
  EXPECT_EQ(loaded["value"], "https://elsewhere.example/");
  const json::Json refused{{"ok", false}, {"error", "The command bridge only serves the application's own page"}};
  for (const auto& call : {json::Json{{"cmd", "get_logs"}, {"args", {{"count", 5}}}},
                           json::Json{{"cmd", "shell:open_url"}, {"args", {{"url", "https://example.com/"}}}},
                           json::Json{{"cmd", "shell:exit"}, {"args", {{"code", 0}}}}}) {
    auto reply = app_.eval_ok(post_raw(json::dump(call)));
    EXPECT_EQ(json::parse(reply.get<std::string>()).value_or(json::Json()), refused) << reply;
  }
  EXPECT_TRUE(app_.wait_for_output(kRefusedLine)) << app_.stdout_text();
  EXPECT_EQ(app_.eval_ok("return document.title;"), "Elsewhere") << "the refused exit left the process running";

  auto out = app_.stdout_text();
  EXPECT_NE(out.find("TRACE"), std::string::npos) << "every log line was on";
  EXPECT_EQ(out.find(password), std::string::npos) << out;
  EXPECT_EQ(app_.stderr_text().find(password), std::string::npos) << app_.stderr_text();
}

// Opens what the page asks for when the page has loaded: no user gesture is involved.
constexpr const char* kScriptedNavigations = R"JS(
  window.addEventListener("load", () => {
    window.__opened = window.open("https://example.com/scripted-window");
    location.href = "https://example.com/scripted-navigation";
  });
)JS";

TEST_F(WindowSecurityTest, NoFrameLoadsAndScriptsAloneNavigateNowhere) {
  LinkRecorder recorder(app_);
  start_app();

  // Frames of another origin, of data, of the application itself and of inline text.
  auto frames = app_.eval_ok(R"JS(
    const out = {violations: []};
    document.addEventListener("securitypolicyviolation", e => out.violations.push(e.effectiveDirective));
    const frames = [{src: "https://example.com/framed"},
                    {src: "data:text/html,<script>parent.__framedRan = true</script>"},
                    {src: "/index.html"},
                    {srcdoc: "<script>parent.__framedRan = true</script><p>inline</p>"}].map(attributes => {
      const frame = document.createElement("iframe");
      Object.assign(frame, attributes);
      document.body.appendChild(frame);
      return frame;
    });
    for (let i = 0; i < 1200 && out.violations.length < 3; i++) await new Promise(r => setTimeout(r, 25));
    out.documents = frames.map(f => f.contentDocument ? f.contentDocument.documentElement.outerHTML : "unreachable");
    out.framedRan = window.__framedRan === true;
    return out;
  )JS");
  EXPECT_EQ(frames["violations"], json::Json::array({"frame-src", "frame-src", "frame-src"}))
      << "the foreign, data and own frames are refused by the policy";
  for (const auto& document : frames["documents"]) {
    EXPECT_EQ(document, "<html><head></head><body></body></html>") << "a frame holds nothing";
  }
  EXPECT_EQ(frames["framedRan"], false);

  // A page load runs the script, outside any user gesture.
  auto reloaded = app_.request({{"op", "add_script"}, {"source", kScriptedNavigations}});
  ASSERT_EQ(reloaded["ok"], true) << json::dump(reloaded);
  ASSERT_TRUE(app_.wait_for_frame());
  EXPECT_TRUE(app_.wait_for_output("Blocked a navigation to a https address", std::chrono::seconds(30)))
      << app_.stdout_text();
  EXPECT_EQ(app_.eval_ok("return {opened: window.__opened, location: location.href};"),
            json::Json({{"opened", nullptr}, {"location", "tavrin://app/index.html"}}));

  // Nothing went to the system's browser: a link opened afterwards arrives alone.
  app_.eval_ok(R"JS(return await window.__TAVRIN__.invoke("shell:open_url", {url: "https://example.com/after"});)JS");
  const std::multiset<std::string> after{"https://example.com/after"};
  EXPECT_EQ(recorder.wait_for(after), after);
}

}  // namespace
}  // namespace tavrin::testing
