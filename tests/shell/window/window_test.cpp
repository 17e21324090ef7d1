// The real executable on the test display: its window, the command bridge, events, the
// page's lock-down, the link opener, restart and exit, and a failing setup step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app_driver.h"
#include "session_bus.h"
#include "support/process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The exact window title that every window lookup matches; windows_of anchors it with ^ and $, so
// only a whole-title match counts.
constexpr const char* kTitle = "Tavrin - AI Internal Linking for WordPress";

// The outcome of one bridge call: its value, or how it rejected.
std::string settle(const std::string& call) {
  // The text uses await and return, so it is meant as a script body for eval_ok; a rejection comes
  // back as data (the rejected value, its typeof and whether it is an Error) instead of failing
  // the evaluation.
  return "try { return {resolved: await " + call +
         "}; } catch (e) { return {rejected: e, type: typeof e, isError: e instanceof Error}; }";
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own AppDriver; SetUp fails the test at once when the driver reports no test
// display, before any launch is tried.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(AppDriver::test_display().empty())
        << "TAVRIN_TEST_DISPLAY is not set: run the tests through scripts/with-test-services (display service)";
  }

  void start_app(const std::vector<std::string>& arguments = {}) {
    // A fatal failure inside launch is reported as a failure of this call.
    ASSERT_NO_FATAL_FAILURE(app_.launch(arguments));
  }

  AppDriver app_;
};

// The ids of the process's windows with this exact title. xdotool gives up when a window
// it walks past is destroyed meanwhile (other window tests run beside this one), so an
// empty answer is asked again a few times.
std::vector<std::string> windows_of(int pid, const std::string& title) {
  // Each attempt runs one xdotool search and keeps the non-empty output lines; after 10 empty
  // attempts with 200 ms pauses between them (9 pauses, about 1.8 s), the empty list is returned.
  std::vector<std::string> windows;
  for (int attempt = 0; attempt < 10 && windows.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::istringstream lines(
        run_on_display("xdotool search --all --pid " + std::to_string(pid) + " --name '^" + title + "$'"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) windows.push_back(line);
    }
  }
  return windows;
}

TEST_F(WindowTest, OpensOneCentredResizableWindowWithItsTitleAndSizes) {
  start_app();
  auto windows = windows_of(app_.pid(), kTitle);
  // On failure, lists every window with that title whatever its process, which shows a duplicate
  // or a window owned by another pid.
  ASSERT_EQ(windows.size(), 1u) << run_on_display("xdotool search --name '^" + std::string(kTitle) + "$'");
  const auto& id = windows[0];

  // getwindowname ends its answer with a newline, hence the appended one.
  EXPECT_EQ(run_on_display("xdotool getwindowname " + id), std::string(kTitle) + "\n");
  auto geometry = run_on_display("xdotool getwindowgeometry " + id);
  std::smatch m;
  // Position is printed before Geometry, and [\s\S]* spans the line break between them; m[1] and
  // m[2] are x and y, m[3] and m[4] width and height.
  ASSERT_TRUE(std::regex_search(geometry, m, std::regex(R"(Position: (\d+),(\d+)[\s\S]*Geometry: (\d+)x(\d+))")))
      << geometry;
  auto screen = run_on_display("xdotool getdisplaygeometry");
  std::smatch s;
  ASSERT_TRUE(std::regex_search(screen, s, std::regex(R"((\d+) (\d+))"))) << screen;
  EXPECT_EQ(std::stoi(m[3]), 1200);
  EXPECT_EQ(std::stoi(m[4]), 800);
  // Centring: on a 1920x1080 screen the window must sit at ((1920 - 1200) / 2, (1080 - 800) / 2) =
  // (360, 140); integer division rounds an odd leftover down.
  EXPECT_EQ(std::stoi(m[1]), (std::stoi(s[1]) - 1200) / 2);
  EXPECT_EQ(std::stoi(m[2]), (std::stoi(s[2]) - 800) / 2);

  auto hints = run_on_display("xprop -id " + id + " WM_NORMAL_HINTS");
  // The minimum size is read from the hints the window declares to the window manager.
  EXPECT_NE(hints.find("minimum size: 800 by 600"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;  // resizable
  // IsViewable means the window and all its ancestors are mapped, so it is actually on screen.
  EXPECT_NE(run_on_display("xwininfo -id " + id).find("Map State: IsViewable"), std::string::npos);

  // The setup step ran before the window was created.
  auto out = app_.stdout_text();
  // Offsets into the captured stdout give the order of the two lines: the lower offset was written
  // first.
  auto setup = out.find("Application setup complete");
  auto shown = out.find("Window \"main\" shown");
  ASSERT_NE(setup, std::string::npos) << out;
  ASSERT_NE(shown, std::string::npos) << out;
  EXPECT_LT(setup, shown);
}

TEST_F(WindowTest, CommandsResolveWithTheirResultOrRejectWithTheirErrorString) {
  start_app();
  // A count far above the startup log returns every entry, so total_count must equal the number of
  // messages returned; the first two are the startup lines.
  auto logs = app_.eval_ok(R"JS(
    const r = await window.__TAVRIN__.invoke("get_logs", {count: 5000});
    return {messages: r.entries.map(e => e.message), total: r.total_count};
  )JS");
  ASSERT_GE(logs["messages"].size(), 2u);
  EXPECT_EQ(logs["messages"][0], "Logging initialized");
  EXPECT_EQ(logs["messages"][1], "Starting Tavrin application...");
  EXPECT_EQ(logs["total"], logs["messages"].size());
  // A small count caps the entries returned.
  EXPECT_EQ(app_.eval_ok(R"JS(return (await window.__TAVRIN__.invoke("get_logs", {count: 2})).entries.length)JS"), 2);

  // An unknown command rejects with a plain string rather than an Error object, as the type and
  // isError fields from settle show.
  auto unknown = app_.eval_ok(settle(R"(window.__TAVRIN__.invoke("no_such_command", {}))"));
  EXPECT_EQ(unknown, json::Json({{"rejected", "Command no_such_command not found"},
                                 {"type", "string"},
                                 {"isError", false}}));

  // A negative count fails argument checking, with a message naming the argument, the command and
  // the value found.
  auto bad = app_.eval_ok(settle(R"(window.__TAVRIN__.invoke("get_logs", {count: -1}))"));
  EXPECT_EQ(bad["rejected"], "Invalid argument `count` for command `get_logs`: expected a non-negative integer, "
                             "found the integer -1");
  EXPECT_EQ(bad["type"], "string");

  // Many calls in flight at once: each answer reaches its own caller.
  auto many = app_.eval_ok(R"JS(
    return await Promise.all(Array.from({length: 40}, (_, i) =>
      window.__TAVRIN__.invoke("missing_" + i).then(() => "resolved", e => e)));
  )JS");
  // Promise.all keeps call order and each rejection text carries its own index, so an answer
  // delivered to the wrong caller shows up as a mismatch at that position.
  ASSERT_EQ(many.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(many[i], "Command missing_" + std::to_string(i) + " not found");
}

TEST_F(WindowTest, EventsFromWorkerThreadsArriveInEmissionOrder) {
  start_app();
  // Two listeners on different events; the handle returned by the first listen is kept in __stop
  // for unsubscribing later.
  app_.eval_ok(R"JS(
    window.__seen = []; window.__other = [];
    window.__stop = window.__TAVRIN__.listen("tavrin_test_event", p => window.__seen.push(p.seq));
    window.__TAVRIN__.listen("tavrin_test_other", p => window.__other.push(p.seq));
    return true;
  )JS");
  json::Json payloads = json::Json::array();
  // Payloads numbered 0 to 999, all sent in a single emit request, so any reordering on the way
  // shows in the sequence the page records.
  for (int i = 0; i < 1000; ++i) payloads.push_back({{"seq", i}, {"site_id", "s"}});
  ASSERT_EQ(app_.request({{"op", "emit"}, {"event", "tavrin_test_event"}, {"payloads", payloads}})["ok"], true);
  // Polls up to 1200 times at 25 ms, about 30 s, until all 1000 have arrived.
  auto seen = app_.eval_ok(R"JS(
    for (let i = 0; i < 1200 && window.__seen.length < 1000; i++) await new Promise(r => setTimeout(r, 25));
    return window.__seen;
  )JS");
  ASSERT_EQ(seen.size(), 1000u);
  // ASSERT stops at the first out-of-order number instead of reporting up to 1000 failures.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);

  // After unsubscribing, nothing more arrives for that listener.
  app_.eval_ok("window.__stop(); return true;");
  app_.request({{"op", "emit"}, {"event", "tavrin_test_event"}, {"payloads", {{{"seq", 1000}}}}});
  // The other event is emitted after the one for the stopped listener; since delivery keeps
  // emission order, once seq 7 has arrived the earlier payload would already have arrived too had
  // the listener still been attached.
  app_.request({{"op", "emit"}, {"event", "tavrin_test_other"}, {"payloads", {{{"seq", 7}}}}});
  auto after = app_.eval_ok(R"JS(
    for (let i = 0; i < 1200 && window.__other.length < 1; i++) await new Promise(r => setTimeout(r, 25));
    return {seen: window.__seen.length, other: window.__other};
  )JS");
  EXPECT_EQ(after["other"], json::Json::array({7}));
  // Still 1000: the payload with seq 1000 reached no listener.
  EXPECT_EQ(after["seen"], 1000);
}

TEST_F(WindowTest, OnlyTheApplicationsOwnScriptsRunAndThePageStaysPut) {
  start_app();
  // Tries an inserted inline script, eval, a remote fetch and a fetch of the page's own file,
  // collecting the effective directive of every policy violation reported meanwhile.
  auto result = app_.eval_ok(R"JS(
    const out = {violations: []};
    document.addEventListener("securitypolicyviolation", e => out.violations.push(e.effectiveDirective));
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);
    try { out.eval = eval("1 + 1"); } catch (e) { out.eval = "blocked"; }
    try { await fetch("https://example.com/"); out.remote = "allowed"; } catch (e) { out.remote = "blocked"; }
    out.own = (await fetch("/index.html")).status;
    out.inlineRan = window.__inlineRan === true;
    return out;
  )JS");
  // Two attempts to leave the page: a file address in a new window and a data address in place.
  app_.eval_ok(R"JS(
    window.open("file:///etc/passwd");
    location.href = "data:text/html,<script>document.title = 'elsewhere'</script>";
    return true;
  )JS");
  // Both were decided, and refused, before the page is looked at again.
  for (const char* scheme : {"file", "data"}) {
    // Each refusal is confirmed by its own stdout line; a missing one fails with the whole output.
    ASSERT_TRUE(app_.wait_for_output("Blocked a navigation to a " + std::string(scheme) + " address"))
        << app_.stdout_text();
  }
  // The page stayed on its own custom-scheme address.
  EXPECT_EQ(app_.eval_ok("return location.href;"), "tavrin://app/index.html");
  EXPECT_EQ(result["eval"], "blocked");
  EXPECT_EQ(result["remote"], "blocked");
  // The page's own file still loads, so the blocks above are specific to the policy rather than to
  // all fetching.
  EXPECT_EQ(result["own"], 200);
  EXPECT_EQ(result["inlineRan"], false);
  // Blocked by the content security policy, not by chance (no network, say).
  auto has = [&](std::string_view prefix) {
    for (const auto& directive : result["violations"]) {
      if (directive.get<std::string>().starts_with(prefix)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("connect-src")) << json::dump(result["violations"]);
  EXPECT_TRUE(has("script-src")) << json::dump(result["violations"]);
}

TEST_F(WindowTest, LinksOpenInTheSystemsDefaultApplication) {
  LinkRecorder recorder(app_);
  start_app();

  // A button whose script opens a window, clicked with real input (a user gesture).
  app_.eval_ok(R"JS(
    const b = document.createElement("button");
    b.textContent = "Install Plugin";
    b.style.cssText = "position: fixed; left: 500px; top: 300px; width: 200px; height: 60px; z-index: 99";
    b.onclick = () => window.open("https://example.com/new-window-from-script", "_blank", "noreferrer");
    document.body.appendChild(b);
    return true;
  )JS");
  // Clicks the centre of the 200x60 button placed at (500, 300): 500 + 100 = 600 and 300 + 30 =
  // 330, as real input, so window.open runs inside a user gesture.
  ASSERT_EQ(app_.request({{"op", "click"}, {"x", 600}, {"y", 330}})["ok"], true);

  // These anchor clicks are dispatched by script, unlike the button click above; each anchor is
  // added, clicked and removed at once, and the page's own location is read at the end.
  auto result = app_.eval_ok(R"JS(
    const click = (href, target, init) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      a.dispatchEvent(new MouseEvent("click", Object.assign({bubbles: true, cancelable: true, button: 0}, init)));
      a.remove();
    };
    click("file:///etc/passwd", "_blank");
    click("https://example.com/new-window?q=1", "_blank");
    click("mailto:someone@example.com", null, {ctrlKey: true});
    click("tel:+15550100", null, {shiftKey: true});
    const out = {};
    try { await window.__TAVRIN__.invoke("shell:open_url", {url: "javascript:alert(1)"}); out.js = "opened"; }
    catch (e) { out.js = e; }
    out.direct = await window.__TAVRIN__.invoke("shell:open_url", {url: "https://example.com/last"});
    out.location = location.href;
    return out;
  )JS");
  // A javascript address rejects with a string, a successful shell:open_url resolves to null, and
  // no click moved the page itself.
  EXPECT_EQ(result, json::Json({{"js", "Refusing to open a link with scheme javascript"},
                                {"direct", nullptr},
                                {"location", "tavrin://app/index.html"}}));

  // Multisets count duplicates, so a link opened twice fails the comparison just as a missing or
  // extra one does.
  const std::multiset<std::string> expected{"https://example.com/new-window-from-script",
                                            "https://example.com/new-window?q=1", "mailto:someone@example.com",
                                            "tel:+15550100", "https://example.com/last"};
  EXPECT_EQ(recorder.wait_for(expected), expected);  // and nothing else: not the file link
}

// Records each bridge call of the page and whether its answer was a failure.
constexpr const char* kRecordBridgeCalls = R"JS(
  (() => {
    const handler = Object.getPrototypeOf(window.webkit.messageHandlers.tavrin);
    const post = handler.postMessage;
    const calls = (window.__bridgeCalls = []);
    handler.postMessage = function (text) {
      const call = {cmd: JSON.parse(text).cmd, failed: null};
      calls.push(call);
      return post.call(this, text).then(reply => {
        call.failed = JSON.parse(reply).ok !== true;
        return reply;
      });
    };
  })();
)JS";

TEST_F(WindowTest, ShowsTheFrameQuietlyAndSavesAScreenshot) {
  start_app();
  // Registers the call recorder through the driver; its reply must be ok before the frame is
  // waited for.
  auto reloaded = app_.request({{"op", "add_script"}, {"source", kRecordBridgeCalls}});
  ASSERT_EQ(reloaded["ok"], true) << json::dump(reloaded);
  ASSERT_TRUE(app_.wait_for_frame());
  // A read counts as settled when all its recorded calls have answers and one succeeded, or two
  // were made (a failure and its retry), or it is the update check, which gets one try; polled up
  // to 2400 times at 25 ms, about 60 s.
  auto frame = app_.eval_ok(R"JS(
    // Until each of the frame's reads has been answered, a failed one after its one retry
    // (the update check is never retried).
    const reads = ["get_ai_settings", "get_app_version", "check_whats_new", "check_for_updates"];
    const settled = () => reads.every(cmd => {
      const calls = window.__bridgeCalls.filter(c => c.cmd === cmd);
      return calls.length > 0 && calls.every(c => c.failed !== null) &&
             (calls.some(c => !c.failed) || calls.length === 2 || cmd === "check_for_updates");
    });
    for (let i = 0; i < 2400 && !settled(); i++) await new Promise(r => setTimeout(r, 25));
    if (!settled()) return {unsettled: window.__bridgeCalls};
    // What the answers changed is drawn by the second frame from now.
    for (let f = 0; f < 2; f++) await new Promise(r => requestAnimationFrame(() => r()));
    const aside = document.querySelector("aside");
    return {
      sidebar: aside.innerText,
      background: getComputedStyle(aside).backgroundColor,
      toasts: document.querySelectorAll("[role=status]").length,
      dialogs: document.querySelectorAll("[role=dialog]").length,
      heading: document.querySelector("main h1").textContent,
    };
  )JS");
  // unsettled carries the raw call log, so a read that never settled is visible in the failure
  // message.
  ASSERT_FALSE(frame.contains("unsettled")) << json::dump(frame);
  for (const char* text : {"Tavrin", "AI Internal Linking", "Dashboard", "Sites", "Opportunities", "Settings",
                           "AI Provider", "Application", "Logs", "Diagnostics", "Website", "Discord",
                           "Documentation"}) {
    EXPECT_NE(frame["sidebar"].get<std::string>().find(text), std::string::npos) << text;
  }
  // The style sheet applied: the sidebar is dark.
  EXPECT_NE(frame["background"], "rgba(0, 0, 0, 0)");
  // No status or dialog element: the frame came up without any notice or prompt on top.
  EXPECT_EQ(frame["toasts"], 0);
  EXPECT_EQ(frame["dialogs"], 0);
  EXPECT_EQ(frame["heading"], "Dashboard");

  // TAVRIN_TEST_ARTIFACTS_DIR comes from the build; the old screenshot is removed first so a stale
  // file cannot pass the checks below.
  fs::create_directories(TAVRIN_TEST_ARTIFACTS_DIR);
  auto png = fs::path(TAVRIN_TEST_ARTIFACTS_DIR) / "window.png";
  fs::remove(png);
  auto snapshot = app_.request({{"op", "snapshot"}, {"path", png.string()}});
  ASSERT_EQ(snapshot["ok"], true) << json::dump(snapshot);
  // The snapshot reports the size it captured, which must be the window's 1200x800.
  EXPECT_EQ(snapshot["value"], json::Json({{"height", 800}, {"width", 1200}}));
  auto bytes = read_file(png);
  ASSERT_GT(bytes.size(), 24u);
  // The 8-byte PNG signature; the IHDR chunk follows, so its width starts at 8 + 4 (length) + 4
  // (type) = 16 and its height at 20, both big-endian 32-bit values.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Assembles four bytes most significant first; the uint8_t casts keep char values above 127 from
  // sign-extending.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  EXPECT_EQ(be32(16), 1200u);
  EXPECT_EQ(be32(20), 800u);
}

TEST_F(WindowTest, RestartRunsTheSameProgramAgainAndExitEndsIt) {
  start_app({"--example-argument"});
  pid_t pid = app_.pid();
  // The restart is delayed 100 ms so this evaluation can return its answer before the restart
  // begins.
  app_.eval_ok(R"JS(setTimeout(() => window.__TAVRIN__.invoke("shell:restart"), 100); return true;)JS");
  ASSERT_TRUE(app_.wait_connected()) << app_.stdout_text() << app_.stderr_text();
  ASSERT_TRUE(app_.wait_for_frame());
  // The same pid after a restart means the process replaced its own program image rather than
  // starting a new process.
  EXPECT_EQ(app_.pid(), pid);  // the image was replaced in place
  // /proc/<pid>/cmdline holds each argument followed by a NUL byte, so the executable path and the
  // original argument must come back exactly.
  auto cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_EQ(cmdline, std::string(TAVRIN_EXECUTABLE) + '\0' + "--example-argument" + '\0');
  auto out = app_.stdout_text();
  auto first = out.find("Starting Tavrin application...");
  ASSERT_NE(first, std::string::npos);
  // A second startup line after the first shows the program really started again within the same
  // output.
  EXPECT_NE(out.find("Starting Tavrin application...", first + 1), std::string::npos) << out;

  // The code argument of shell:exit becomes the process's exit status.
  app_.eval_ok(R"JS(setTimeout(() => window.__TAVRIN__.invoke("shell:exit", {code: 3}), 100); return true;)JS");
  EXPECT_EQ(app_.wait_exit(), 3);
}

TEST_F(WindowTest, ClicksKeyStrokesAndWheelTurnsReachThePageAsAUsersInput) {
  start_app();
  // A form of the test's own over the interface, with a recorder of what the page saw.
  app_.eval_ok(R"JS(
    const form = document.createElement("form");
    form.id = "probe";
    form.style.cssText = "position: fixed; left: 300px; top: 100px; width: 500px; height: 300px; " +
                         "overflow-y: auto; background: white; z-index: 99";
    form.innerHTML = `
      <input id="first" autocomplete="off">
      <input id="second" type="password">
      <label for="pick">Pick</label>
      <select id="pick"><option>alpha</option><option>beta</option><option>gamma</option></select>
      <div id="spacer"></div>
      <button id="far" type="button">Far below</button>`;
    // Inline style attributes are refused by the page's policy; the object model is not.
    form.querySelector("#spacer").style.height = "900px";
    document.body.appendChild(form);
    window.__events = [];
    for (const type of ["keydown", "input", "change", "click"]) {
      form.addEventListener(type, (e) => window.__events.push(
        {type, target: e.target.id, trusted: e.isTrusted, key: e.key || null}));
    }
    return true;
  )JS");

  // The text includes non-ASCII characters, which must arrive as typed characters too.
  ASSERT_TRUE(app_.fill(css("#first"), "Hello, World! 42 é→"));
  // Input is delivered in order but after the call returns: what it did is waited for.
  ASSERT_TRUE(app_.press("Tab"));
  // wait_for answers null when the condition never became true, hence the is_null checks.
  ASSERT_FALSE(app_.wait_for(R"(document.activeElement.id === "second")", "the focus on #second").is_null());
  ASSERT_TRUE(app_.type("s3cret pass"));
  ASSERT_FALSE(app_.wait_for(R"(document.getElementById("second").value === "s3cret pass")", "the password").is_null());
  ASSERT_TRUE(app_.fill(css("#first"), "replaced"));  // what was there is typed over
  // Choosing gamma then beta gives two change events on #pick, which the count below relies on.
  ASSERT_TRUE(app_.choose(css("#pick"), "gamma"));
  ASSERT_TRUE(app_.choose(css("#pick"), "beta"));
  // Far below the form's fold: the wheel brings it into view before the click.
  ASSERT_TRUE(app_.click(css("#far")));
  ASSERT_FALSE(app_.wait_for(R"(window.__events.some((e) => e.type === "click" && e.target === "far"))",
                             "the click on #far")
                   .is_null());

  auto seen = app_.eval_ok(R"JS(
    return {
      first: document.getElementById("first").value,
      second: document.getElementById("second").value,
      pick: document.getElementById("pick").value,
      scrolled: document.getElementById("probe").scrollTop > 0,
      events: window.__events,
    };
  )JS");
  EXPECT_EQ(seen["first"], "replaced");
  EXPECT_EQ(seen["second"], "s3cret pass");
  EXPECT_EQ(seen["pick"], "beta");
  // scrollTop above zero shows the form scrolled to bring #far into view; it sits below a 900 px
  // spacer in a 300 px high box.
  EXPECT_EQ(seen["scrolled"], true);
  int keys = 0, changes = 0, clicks_far = 0;
  for (const auto& event : seen["events"]) {
    // Every recorded event must be trusted, that is produced by real input rather than dispatched
    // by script.
    EXPECT_EQ(event["trusted"], true) << json::dump(event);
    if (event["type"] == "keydown") ++keys;
    if (event["type"] == "change" && event["target"] == "pick") ++changes;
    if (event["type"] == "click" && event["target"] == "far") ++clicks_far;
  }
  EXPECT_GE(keys, 40);
  EXPECT_GE(changes, 2);
  // Exactly one click on #far: scrolling it into view must neither click it nor repeat the click.
  EXPECT_EQ(clicks_far, 1);
  app_.screenshot("typed-form");
}

TEST_F(WindowTest, ASetupFailureStopsTheProgramBeforeAnyWindow) {
  // The data directory cannot be created under a regular file.
  auto blocker = app_.dir() / "not-a-directory";
  std::ofstream(blocker) << "x";
  // XDG_DATA_HOME names the regular file, so the program's data directory would have to be created
  // inside it.
  app_.set_env("XDG_DATA_HOME", blocker.string());
  app_.start();
  // No connection within 30 s shows the program stopped before its automation endpoint came up.
  EXPECT_FALSE(app_.wait_connected(std::chrono::seconds(30)));
  // 101 is also the status seen below when the data directory lock refuses a second instance.
  EXPECT_EQ(app_.wait_exit(), 101);
  EXPECT_NE(app_.stderr_text().find("Failed to create app data dir"), std::string::npos) << app_.stderr_text();
  EXPECT_EQ(app_.stdout_text().find("Window \"main\" shown"), std::string::npos) << app_.stdout_text();
}

// Waits until xwininfo reports `state` ("IsViewable", "IsUnMapped") for the window.
bool wait_map_state(const std::string& id, const std::string& state) {
  // Polls up to 200 times at 50 ms, about 10 s, before giving up.
  for (int i = 0; i < 200; ++i) {
    if (run_on_display("xwininfo -id " + id).find("Map State: " + state) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A second launch of the program, in the first one's session and on its data directory.
void launch_again(AppDriver& second, const AppDriver& first) {
  // Copies every variable the first driver set except its automation socket, so the second launch
  // shares the first one's bus and data directory but not its socket.
  for (const auto& [name, value] : first.env()) {
    if (name != "TAVRIN_AUTOMATION_SOCKET") second.set_env(name, value);
  }
  second.start();
}

TEST_F(WindowTest, ASecondLaunchBringsTheRunningWindowForwardAndEnds) {
  // The session to itself, so the program registers its real identifier.
  PrivateSessionBus bus(app_.dir());
  ASSERT_FALSE(bus.address().empty());
  app_.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // With an empty application id the window must carry com.tavrin.app, as the xprop check below
  // expects.
  app_.set_env("TAVRIN_APPLICATION_ID", "");
  start_app();
  auto windows = windows_of(app_.pid(), kTitle);
  ASSERT_EQ(windows.size(), 1u);
  const auto id = windows[0];
  EXPECT_EQ(run_on_display("xprop -id " + id + " _GTK_APPLICATION_ID"),
            "_GTK_APPLICATION_ID(UTF8_STRING) = \"com.tavrin.app\"\n");

  // Taken off the screen behind the program's back: only a request to present it brings
  // it back.
  run_on_display("xdotool windowunmap " + id);
  // Unmapping takes effect asynchronously on the display, hence the wait before the second launch.
  ASSERT_TRUE(wait_map_state(id, "IsUnMapped"));

  AppDriver second;
  launch_again(second, app_);
  // The second launch must end by itself with status 0 within 10 s after handing over to the
  // first.
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(10)), 0) << second.stdout_text() << second.stderr_text();
  EXPECT_NE(second.stdout_text().find("Tavrin is already running; bringing its window forward"), std::string::npos)
      << second.stdout_text();
  // It ended before it opened the data directory.
  EXPECT_EQ(second.stdout_text().find("Database path"), std::string::npos) << second.stdout_text();

  // The first instance maps the very same window again: same id, and still only one window with
  // the title.
  EXPECT_TRUE(wait_map_state(id, "IsViewable")) << app_.stdout_text();
  EXPECT_NE(app_.stdout_text().find("Another launch asked for the window; presenting it"), std::string::npos);
  EXPECT_EQ(windows_of(app_.pid(), kTitle), std::vector<std::string>{id});
  // The first instance still answers.
  EXPECT_EQ(app_.eval_ok(R"JS(return await window.__TAVRIN__.invoke("get_all_active_jobs"))JS"), json::Json::array());

  // The developer tool has no window to bring forward: it refuses the data directory the
  // window holds.
  auto cli = run_process({built_program("tools/tavrin-cli/tavrin-cli").string(), "get_all_active_jobs"},
                         {{"XDG_DATA_HOME", app_.env().at("XDG_DATA_HOME")}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  // The tool shares the bus, yet still exits 101: the data directory lock alone stops it.
  EXPECT_EQ(cli.exit_code, 101);
  EXPECT_NE(cli.err.find("Tavrin is already running with the data directory"), std::string::npos) << cli.err;
}

TEST_F(WindowTest, WithoutASessionBusTheDataDirectoryLockRefusesASecondInstance) {
  // A socket path nothing listens on, so no session bus can be reached and only the lock is left
  // to notice the first instance.
  app_.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (app_.dir() / "no-bus-here").string());
  app_.set_env("TAVRIN_APPLICATION_ID", "");
  start_app();

  AppDriver second;
  launch_again(second, app_);
  // Up to 60 s for the second launch to give up; its message names the locked directory, the
  // driver's directory plus data/com.tavrin.app.
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(60)), 101) << second.stdout_text();
  EXPECT_NE(second.stderr_text().find("Tavrin is already running with the data directory " +
                                      (app_.dir() / "data" / "com.tavrin.app").string()),
            std::string::npos)
      << second.stderr_text();
  // The first instance is untouched and still has its single window.
  EXPECT_EQ(windows_of(app_.pid(), kTitle).size(), 1u);
}

}  // namespace
}  // namespace tavrin::testing
