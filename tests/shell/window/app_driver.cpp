/*
 * Drives a built copy of the application from tests. It starts the program with its own home and
 * XDG directories, waits for it to connect to a Unix socket, then exchanges one JSON request and
 * one JSON reply per line. The requests cover eval, click, move, type, key, scroll and snapshot.
 * Page scripts share a prelude whose find resolves a Locator's JSON. Actions first ask the page
 * for a point where the element is steady, enabled and uncovered, turning the wheel when it is off
 * screen. Waits poll inside the page in five-second rounds up to an overall deadline, and a
 * failure gathers a screenshot, the page text, the toasts seen and the end of stderr.
 */
#include "app_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// The process environment, copied in start so the child inherits the test's variables under the
// driver's overrides.
extern char** environ;

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// A missing file leaves the stream failed, so the result is an empty string rather than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Helpers every reading script starts with. `find` takes a Locator's JSON.
constexpr const char* kPrelude = R"JS(
const norm = (s) => (s || "").replace(/\s+/g, " ").trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frames = () => Promise.race([
  new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))), sleep(200)]);
const shown = (el) => {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
};
const textOf = (el) => norm(el.innerText || el.textContent || el.getAttribute("aria-label"));
const find = (loc) => {
  const roots = loc.within ? [...document.querySelectorAll(loc.within)] : [document];
  for (const root of roots) {
    for (const el of root.querySelectorAll(loc.css)) {
      if (!shown(el)) continue;
      if (loc.text) {
        const t = textOf(el);
        if (loc.contains ? !t.includes(loc.text) : t !== loc.text) continue;
      }
      return el;
    }
  }
  return null;
};
const text = (loc) => { const el = find(loc); return el ? textOf(el) : null; };
const describe = (el) => el ? el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") + " '" +
  textOf(el).slice(0, 60) + "'" : "nothing";
const scroller = (el) => {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if ((o === "auto" || o === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return document.scrollingElement;
};
)JS";

// Waits (up to a few seconds per call) until the element of `loc` can take the pointer:
// {state: "ready", x, y}, or {state: "offscreen", x, y, steps} with where to turn the
// wheel, or the last obstacle seen.
constexpr const char* kReadyPoint = R"JS(
const until = performance.now() + 5000;
let last = {state: "missing"};
while (performance.now() < until) {
  const el = find(loc);
  if (!el) { last = {state: "missing"}; await sleep(50); continue; }
  // Still for a while: a wheel turn scrolls smoothly, after the page has seen it.
  const a = el.getBoundingClientRect();
  await frames();
  await sleep(settle);
  const b = el.getBoundingClientRect();
  if (a.x !== b.x || a.y !== b.y || a.width !== b.width || a.height !== b.height) {
    last = {state: "moving"};
    continue;
  }
  if (needsEnabled && (el.disabled || el.closest("[disabled],[aria-disabled=true]"))) {
    last = {state: "disabled"};
    await sleep(50);
    continue;
  }
  const x = b.left + b.width / 2, y = b.top + Math.min(b.height / 2, 12);
  if (y < 0 || y >= innerHeight || x < 0 || x >= innerWidth) {
    const box = scroller(el).getBoundingClientRect();
    const top = Math.max(box.top, 0), bottom = Math.min(box.bottom, innerHeight);
    const dy = y - (top + bottom) / 2;
    return {state: "offscreen", x: Math.min(Math.max(x, box.left + 5), box.right - 5), y: (top + bottom) / 2,
            steps: Math.sign(dy) * Math.min(10, Math.max(1, Math.round(Math.abs(dy) / 60)))};
  }
  const hit = document.elementFromPoint(x, y);
  if (!hit || !(hit === el || el.contains(hit))) {
    last = {state: "covered", by: describe(hit)};
    await sleep(50);
    continue;
  }
  return {state: "ready", x, y};
}
return last;
)JS";

// JSON-encodes the text as a string literal, quotes and escapes included, so it can be embedded in
// a page script or a message.
std::string quoted(const std::string& text) { return json::dump(json::Json(text)); }

// Gives "Suite.Name" with '/' replaced, since parameterised names contain slashes, making one
// directory name for screenshots. Outside a test it gives no-test.
std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "no-test";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

}  // namespace

// Returns a copy that searches only inside each element matching the selector, keeping css and
// text as they were.
Locator Locator::inside(std::string selector) const {
  Locator copy = *this;
  copy.within = std::move(selector);
  return copy;
}

// The keys are the ones find reads. An empty text or within is falsy in the page, so either one
// means no filter.
json::Json Locator::to_json() const {
  return json::Json{{"css", css}, {"text", text}, {"contains", contains}, {"within", within}};
}

std::string Locator::describe() const {
  std::string out = "'" + css + "'";
  // For example, button("Save").inside("aside") describes as 'button, a, [role=button]' showing
  // "Save" inside 'aside'.
  if (!text.empty()) out += (contains ? " containing " : " showing ") + quoted(text);
  if (!within.empty()) out += " inside '" + within + "'";
  return out;
}

Locator css(std::string selector) { return Locator{std::move(selector), "", false, ""}; }
// Links and role=button elements count as buttons too. The text must equal the element's
// normalised text exactly.
Locator button(std::string text) { return Locator{"button, a, [role=button]", std::move(text), false, ""}; }
Locator exactly(std::string selector, std::string text) {
  return Locator{std::move(selector), std::move(text), false, ""};
}
Locator containing(std::string selector, std::string text) {
  return Locator{std::move(selector), std::move(text), true, ""};
}

std::string AppDriver::test_display() {
  const char* display = std::getenv("TAVRIN_TEST_DISPLAY");
  return display ? display : "";
}

// Runs the command through the shell with DISPLAY set, discards stderr and returns stdout. The
// display sits in single quotes so the shell keeps it as one word; if popen fails the result is
// empty.
std::string run_on_display(const std::string& command) {
  std::string full = "DISPLAY='" + AppDriver::test_display() + "' " + command + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(full.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

fs::path artifacts_dir() { return TAVRIN_TEST_ARTIFACTS_DIR; }

// Only prepares the directories and environment overrides; nothing runs until start.
AppDriver::AppDriver() {
  socket_path_ = temp_.path() / "automation.sock";
  fs::create_directories(temp_.path() / "data");
  fs::create_directories(temp_.path() / "config");
  fs::create_directories(temp_.path() / "cache");
  fs::create_directories(temp_.path() / "home");
  env_["DISPLAY"] = test_display();
  env_["HOME"] = (temp_.path() / "home").string();
  env_["XDG_DATA_HOME"] = (temp_.path() / "data").string();
  env_["XDG_CONFIG_HOME"] = (temp_.path() / "config").string();
  env_["XDG_CACHE_HOME"] = (temp_.path() / "cache").string();
  env_["TAVRIN_AUTOMATION_SOCKET"] = socket_path_.string();
  env_["NO_COLOR"] = "1";
  // Window tests run side by side on one session bus: each copy registers a desktop
  // identifier of its own, or a later one would hand over to an earlier one and end.
  static std::atomic<int> next_instance{0};
  // The process id plus a counter keeps identifiers distinct between test processes and between
  // drivers in one process.
  env_["TAVRIN_APPLICATION_ID"] =
      "com.tavrin.app.test_" + std::to_string(getpid()) + "_" + std::to_string(next_instance++);
}

// SIGKILL then waitpid, so no zombie outlives the driver; both sockets are then closed.
AppDriver::~AppDriver() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) close(listener_);
}

void AppDriver::start(const std::vector<std::string>& arguments) {
  // The listener is made once and reused when the program is started again. The length check
  // leaves room for the terminating zero that strcpy writes.
  if (listener_ < 0) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path_.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socket_path_.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener_, 4), 0);
  }

  // A map lets the driver's overrides replace inherited values. Entries without '=' are dropped.
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : env_) env[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  // The pointers point into env_text and args, which live until the spawn returns.
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> args{TAVRIN_EXECUTABLE};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appended: a program started again after `stop` keeps the earlier output readable.
  auto out = (temp_.path() / "stdout.txt").string();
  auto err = (temp_.path() / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Cleared so that wait_exit does not report the status of an earlier run.
  exit_status_.reset();
  int rc = posix_spawn(&pid_, TAVRIN_EXECUTABLE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  ASSERT_EQ(rc, 0) << std::strerror(rc);
}

// Drops an earlier connection and any partial line buffered from it. It polls in 200 ms steps and
// stops early when the child has already exited.
bool AppDriver::wait_connected(std::chrono::seconds timeout) {
  if (connection_ >= 0) {
    close(connection_);
    connection_ = -1;
    buffer_.clear();
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{listener_, POLLIN, 0};
    if (poll(&fd, 1, 200) > 0) {
      // The first connection is the one used; a failed accept returns false immediately.
      connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      return connection_ >= 0;
    }
    if (reap(WNOHANG)) return false;
  }
  return false;
}

void AppDriver::launch(const std::vector<std::string>& arguments) {
  start(arguments);
  ASSERT_TRUE(wait_connected()) << "the window never loaded its page\nstdout:\n"
                                << stdout_text() << "\nstderr:\n"
                                << stderr_text();
  // The toast recorder below is installed only after the frame exists, because it observes
  // document.body.
  ASSERT_TRUE(wait_for_frame()) << stdout_text();
  // A recorder of the toasts: they leave after five seconds, sooner than a loaded machine
  // may get round to looking.
  eval_ok(std::string(kPrelude) + R"JS(
    window.__toastsSeen = [];
    const record = (node) => {
      if (!(node instanceof HTMLElement)) return;
      for (const el of [node, ...node.querySelectorAll("[role=status]")]) {
        if (el.getAttribute && el.getAttribute("role") === "status") {
          const lines = [...el.querySelectorAll("p")].map((p) => norm(p.textContent));
          window.__toastsSeen.push({title: lines[0] || "", description: lines[1] || ""});
        }
      }
    };
    new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach(record)))
      .observe(document.body, {childList: true, subtree: true});
    document.querySelectorAll("[role=status]").forEach(record);
    return true;
  )JS");
}

// Asks politely with SIGTERM, waits the grace period, then SIGKILL and waits again. The connection
// is closed so the next wait_connected starts clean.
void AppDriver::stop(std::chrono::seconds grace) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(grace)) {
    kill(pid_, SIGKILL);
    wait_exit(grace);
  }
  if (connection_ >= 0) {
    close(connection_);
    connection_ = -1;
    buffer_.clear();
  }
}

// waitpid returns the pid only once the child has ended. Its code is kept, or 128 plus the signal
// the way a shell reports it, so SIGKILL (9) gives 137. pid_ becomes -1 so a reused id is never
// waited on.
bool AppDriver::reap(int options) {
  int status;
  if (pid_ <= 0 || waitpid(pid_, &status, options) != pid_) return false;
  pid_ = -1;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// Returns nothing if the program is still running at the deadline, or the stored status if it was
// reaped before.
std::optional<int> AppDriver::wait_exit(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (reap(WNOHANG)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return exit_status_;
}

// The frame counts as loaded once the page's global object and the sidebar navigation both exist.
bool AppDriver::wait_for_frame() {
  return !wait_for(R"(window.__TAVRIN__ && document.querySelector("aside nav"))", "the interface's frame").is_null();
}

// Re-reads the whole stdout file every 25 ms until the text appears or the timeout passes.
bool AppDriver::wait_for_output(const std::string& text, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (stdout_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

// buffer_ keeps bytes past the last returned line between calls. The poll timeout is the time
// left, and a closed peer or a recv error gives no line.
std::optional<std::string> AppDriver::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      auto line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{connection_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = recv(connection_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// Ids increase per request, and the reply is taken as the next line without comparing ids.
// MSG_NOSIGNAL makes a closed peer an error instead of SIGPIPE. Failures come back shaped like
// replies with ok false.
json::Json AppDriver::request(json::Json request) {
  request["id"] = next_id_++;
  auto text = json::dump(request) + "\n";
  if (connection_ < 0 || send(connection_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) {
    return json::Json{{"ok", false}, {"error", "not connected"}};
  }
  auto line = read_line(std::chrono::seconds(90));
  if (!line) return json::Json{{"ok", false}, {"error", "no reply"}};
  auto parsed = json::parse(*line);
  if (!parsed) return json::Json{{"ok", false}, {"error", "malformed reply: " + *line}};
  return *parsed;
}

std::string AppDriver::prelude() { return kPrelude; }

json::Json AppDriver::eval(const std::string& script) { return request({{"op", "eval"}, {"script", script}}); }

// Records a failure but still returns the value, or null, so the caller can go on.
json::Json AppDriver::eval_ok(const std::string& script) {
  auto reply = eval(script);
  EXPECT_EQ(reply.value("ok", false), true) << json::dump(reply) << "\nscript: " << script;
  return reply.value("value", json::Json());
}

// Takes the screenshot first so it shows the state at the failure. It then adds up to 3000
// characters of page text, the toasts seen and the last 3000 characters of stderr.
void AppDriver::fail(const std::string& what) {
  auto shot = screenshot("failure");
  auto page = eval(R"JS(return (document.querySelector("main") || document.body).innerText.slice(0, 3000);)JS");
  ADD_FAILURE() << what << "\nscreenshot: " << shot.string()
                << "\npage text:\n" << page.value("value", json::Json("")).dump()
                << "\ntoasts: " << json::dump(toasts()) << "\nstderr (end):\n"
                << stderr_text().substr(stderr_text().size() > 3000 ? stderr_text().size() - 3000 : 0);
}

// Hover does not require an enabled element. The page waits 60 ms for stillness, or 400 ms after a
// scroll because the wheel scrolls smoothly. For an element 300 px below centre, steps is
// round(300/60) = 5 wheel turns down, held between 1 and 10.
json::Json AppDriver::ready_point(const Locator& element, const std::string& action) {
  bool needs_enabled = action != "hover";
  auto deadline = std::chrono::steady_clock::now() + kUiTimeout;
  json::Json last;
  bool scrolled = false;
  while (std::chrono::steady_clock::now() < deadline) {
    auto reply = eval(std::string(kPrelude) + "const loc = " + json::dump(element.to_json()) +
                      "; const needsEnabled = " + (needs_enabled ? "true" : "false") +
                      "; const settle = " + (scrolled ? "400" : "60") + ";\n" + kReadyPoint);
    // A failed eval, such as a lost connection, ends the retries with its reply as the reason.
    if (!reply.value("ok", false)) {
      last = reply;
      break;
    }
    last = reply["value"];
    auto state = last.value("state", "");
    if (state == "ready") return last;
    if (state == "offscreen") {
      request({{"op", "scroll"}, {"x", last["x"]}, {"y", last["y"]}, {"steps", last["steps"]}});
      scrolled = true;
    }
  }
  fail("cannot " + action + " " + element.describe() + ": " + json::dump(last));
  return nullptr;
}

bool AppDriver::click(const Locator& element) {
  auto point = ready_point(element, "click");
  if (point.is_null()) return false;
  auto reply = request({{"op", "click"}, {"x", point["x"]}, {"y", point["y"]}});
  EXPECT_EQ(reply.value("ok", false), true) << json::dump(reply);
  return reply.value("ok", false);
}

bool AppDriver::hover(const Locator& element) {
  auto point = ready_point(element, "hover");
  if (point.is_null()) return false;
  return request({{"op", "move"}, {"x", point["x"]}, {"y", point["y"]}}).value("ok", false);
}

bool AppDriver::type(const std::string& text) {
  auto reply = request({{"op", "type"}, {"text", text}});
  EXPECT_EQ(reply.value("ok", false), true) << json::dump(reply);
  return reply.value("ok", false);
}

bool AppDriver::press(const std::string& key, const std::vector<std::string>& modifiers) {
  auto reply = request({{"op", "key"}, {"key", key}, {"modifiers", modifiers}});
  EXPECT_EQ(reply.value("ok", false), true) << json::dump(reply);
  return reply.value("ok", false);
}

// Clicks to focus and waits for focus, selects everything with Control+A, then types over the
// selection. For empty text, BackSpace deletes the selection, and the field's value must then
// equal the text.
bool AppDriver::fill(const Locator& field, const std::string& text) {
  if (!click(field)) return false;
  auto loc = json::dump(field.to_json());
  if (wait_for("find(" + loc + ") === document.activeElement", "focus on " + field.describe()).is_null()) {
    return false;
  }
  if (!press("a", {"Control"})) return false;
  if (!(text.empty() ? press("BackSpace") : type(text))) return false;
  return !wait_for("(find(" + loc + ") || {}).value === " + quoted(text),
                   "the value " + quoted(text) + " in " + field.describe())
              .is_null();
}

// A select that is not focused gets focus by clicking its label. Arrow keys then move the choice:
// from index 1 to 4 is three Down presses.
bool AppDriver::choose(const Locator& select, const std::string& option) {
  auto loc = json::dump(select.to_json());
  auto focused = "find(" + loc + ") === document.activeElement";
  if (eval_ok(std::string(kPrelude) + "return " + focused + ";") != true) {
    // The <label for> of the select.
    auto label = eval_ok(std::string(kPrelude) + "const el = find(" + loc +
                         "); return el && el.id && document.querySelector(`label[for=\"${el.id}\"]`) ? el.id : null;");
    if (!label.is_string()) {
      fail(select.describe() + " has no label to click: give it the focus first (Tab)");
      return false;
    }
    if (!click(css("label[for=\"" + label.get<std::string>() + "\"]"))) return false;
    if (wait_for(focused, "focus on " + select.describe()).is_null()) return false;
  }
  auto wanted = "[...find(" + loc + ").options].findIndex((o) => norm(o.textContent) === " + quoted(option) + ")";
  auto index = eval_ok(std::string(kPrelude) + "return " + wanted + ";");
  // findIndex gives -1 when no option's normalised text matches.
  if (!index.is_number_integer() || index.get<int>() < 0) {
    fail("no option " + quoted(option) + " in " + select.describe());
    return false;
  }
  auto current = eval_ok(std::string(kPrelude) + "return find(" + loc + ").selectedIndex;");
  int steps = index.get<int>() - current.get<int>();
  for (int i = 0; i < std::abs(steps); ++i) {
    if (!press(steps > 0 ? "Down" : "Up")) return false;
  }
  return !wait_for("norm(find(" + loc + ").selectedOptions[0]?.textContent) === " + quoted(option),
                   "the option " + quoted(option) + " chosen in " + select.describe())
              .is_null();
}

// Runs at least one round even with a zero timeout, and each eval polls up to 5 s in the page. A
// DOM node becomes true in the reply. Exceptions and falsy values such as 0 or "" count as not
// yet. A lost connection stops the wait.
json::Json AppDriver::wait_for(const std::string& condition, const std::string& what, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  json::Json last;
  do {
    // Polled in the page for a few seconds per request, so that the page's own timers
    // run between looks.
    auto reply = eval(std::string(kPrelude) + "const until = performance.now() + 5000;\n"
                      "while (true) {\n"
                      "  let value = null;\n"
                      "  try { value = (" + condition + "); } catch (e) { value = null; }\n"
                      "  if (value) return {done: true, value: value instanceof Node ? true : value};\n"
                      "  if (performance.now() > until) return {done: false};\n"
                      "  await sleep(50);\n"
                      "}\n");
    last = reply;
    if (reply.value("ok", false) && reply["value"].value("done", false)) return reply["value"]["value"];
    if (!reply.value("ok", false) && reply.value("error", "") == "not connected") break;
  } while (std::chrono::steady_clock::now() < deadline);
  fail("timed out waiting for " + what + " (" + condition + "): " + json::dump(last));
  return nullptr;
}

bool AppDriver::wait_shown(const Locator& element, std::chrono::seconds timeout) {
  return !wait_for("find(" + json::dump(element.to_json()) + ")", element.describe() + " shown", timeout).is_null();
}

bool AppDriver::wait_text(const std::string& text, std::chrono::seconds timeout) {
  return !wait_for("norm(document.body.innerText).includes(" + quoted(text) + ")", "the text " + quoted(text),
                   timeout)
              .is_null();
}

json::Json AppDriver::text_of(const Locator& element) {
  return eval_ok(std::string(kPrelude) + "return text(" + json::dump(element.to_json()) + ");");
}

// Searches every toast recorded since launch, so one already gone still counts. It returns the
// description of the first with that title.
std::optional<std::string> AppDriver::wait_toast(const std::string& title, std::chrono::seconds timeout) {
  auto found = wait_for("(window.__toastsSeen || []).find((t) => t.title === " + quoted(title) + ")",
                        "the toast " + quoted(title), timeout);
  if (!found.is_object()) return std::nullopt;
  return found.value("description", "");
}

json::Json AppDriver::toasts() {
  auto reply = eval("return window.__toastsSeen || [];");
  return reply.value("value", json::Json::array());
}

// The first screenshot of a driver empties the test's directory, and files are numbered in order,
// as in 01-failure.png.
fs::path AppDriver::screenshot(const std::string& step) {
  auto dir = artifacts_dir() / current_test_name();
  if (screenshots_ == 0) fs::remove_all(dir);
  fs::create_directories(dir);
  auto path = dir / fmt::format("{:02}-{}.png", ++screenshots_, step);
  // Colour and position transitions (a sidebar entry, a sheet sliding in) are let finish,
  // so that the picture shows the state the test has reached; endless ones (spinners) are
  // left running. A page that never settles is shown as it is. The snapshot shows the
  // last frame drawn, and on a busy display a frame can take long: the last one is waited
  // for, not only a short while.
  eval(std::string(kPrelude) + R"JS(
    const until = performance.now() + 3000;
    const moving = () => document.getAnimations().some((a) =>
      a.playState === "running" && a.effect && a.effect.getTiming().iterations !== Infinity);
    while (moving() && performance.now() < until) await frames();
    await Promise.race([new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))), sleep(3000)]);
    return true;
  )JS");
  auto reply = request({{"op", "snapshot"}, {"path", path.string()}});
  EXPECT_EQ(reply.value("ok", false), true) << json::dump(reply);
  EXPECT_TRUE(fs::exists(path)) << path;
  return path;
}

std::string AppDriver::stdout_text() const { return read_file(temp_.path() / "stdout.txt"); }
std::string AppDriver::stderr_text() const { return read_file(temp_.path() / "stderr.txt"); }

// The recorder script appends its first argument as a line to opened.txt. A desktop entry for the
// four schemes, set as default in the driver's config directory, sends links there; this relies on
// those directories being the child's XDG ones.
LinkRecorder::LinkRecorder(const AppDriver& app) : opened_(app.dir() / "opened.txt") {
  auto recorder = app.dir() / "record-link";
  {
    std::ofstream script(recorder);
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
  }
  // owner_all gives the owner execute permission, so the script can run.
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(app.dir() / "data" / "applications");
  std::ofstream desktop(app.dir() / "data" / "applications" / "tavrin-test-recorder.desktop");
  desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << recorder.string()
          << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
             "x-scheme-handler/tel;\n";
  std::ofstream mimeapps(app.dir() / "config" / "mimeapps.list");
  mimeapps << "[Default Applications]\n";
  for (const char* scheme : {"http", "https", "mailto", "tel"}) {
    mimeapps << "x-scheme-handler/" << scheme << "=tavrin-test-recorder.desktop\n";
  }
}

// Multiset inclusion counts duplicates, so an address expected twice must have been opened twice.
// Whatever was recorded by the deadline is returned for the caller to compare.
std::multiset<std::string> LinkRecorder::wait_for(const std::multiset<std::string>& expected,
                                                  std::chrono::seconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::multiset<std::string> lines;
    std::istringstream in(read_file(opened_));
    for (std::string line; std::getline(in, line);) lines.insert(line);
    if (std::includes(lines.begin(), lines.end(), expected.begin(), expected.end()) ||
        std::chrono::steady_clock::now() > deadline) {
      return lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavrin::testing
