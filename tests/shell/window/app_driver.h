// Drives the real executable on the test display through its automation socket: starts it
// with a private data directory, waits until its page has loaded, and then acts as a user
// does: clicks, wheel turns and key strokes that reach the page as real input events
// (src/shell/synthetic_input.h). Scripts run in the page only to read its state and to
// wait for a condition; they never take an action a user would take. Screenshots go to
// build/test-artifacts/<test>/. The process is killed when the driver goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

// One element of the page: the first visible element that matches the CSS selector `css`
// (inside an element matching `within`, when given) and whose text, with runs of white
// space collapsed and the ends trimmed, equals `text` (contains it, with `contains`); an
// empty `text` matches every text.
struct Locator {
  std::string css;
  std::string text;
  bool contains = false;
  std::string within;

  // The same element, looked for only inside an element matching `selector`.
  Locator inside(std::string selector) const;
  json::Json to_json() const;
  std::string describe() const;
};

Locator css(std::string selector);
// A button (or link) showing exactly `text`.
Locator button(std::string text);
// An element matching `selector` whose text is `text`.
Locator exactly(std::string selector, std::string text);
// An element matching `selector` whose text contains `text`.
Locator containing(std::string selector, std::string text);

// Generous: the machine may be loaded by the whole test suite running beside the test.
inline constexpr std::chrono::seconds kUiTimeout{90};

class AppDriver {
 public:
  // The display the window tests use (from scripts/services/display.sh); empty when absent.
  static std::string test_display();

  AppDriver();
  ~AppDriver();
  AppDriver(const AppDriver&) = delete;
  AppDriver& operator=(const AppDriver&) = delete;

  const std::filesystem::path& dir() const { return temp_.path(); }
  // $XDG_DATA_HOME of the program, where its data directory (com.tavrin.app) lives.
  std::filesystem::path data_home() const { return temp_.path() / "data"; }
  // Extra or replaced environment variables for the process. Each driver runs the program
  // with its own directories and its own desktop identifier (TAVRIN_APPLICATION_ID).
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  const std::map<std::string, std::string>& env() const { return env_; }

  // Starts the executable with `arguments`.
  void start(const std::vector<std::string>& arguments = {});
  // Waits for the page to load and the shell to connect; false on time-out or exit.
  bool wait_connected(std::chrono::seconds timeout = std::chrono::seconds(90));
  // Starts the program and waits until the interface shows its frame; fails the test
  // (with the program's output) otherwise. From then on every toast the page shows is
  // recorded (see `wait_toast`).
  void launch(const std::vector<std::string>& arguments = {});
  // Ends the program (SIGTERM, then SIGKILL after `grace`) and waits for it; the data
  // directory stays for the next `launch`.
  void stop(std::chrono::seconds grace = std::chrono::seconds(20));
  // Waits for the process to end; its exit status, or nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::seconds timeout = std::chrono::seconds(30));
  // Waits until the interface has rendered its frame; false (and a failed test) on
  // time-out.
  bool wait_for_frame();
  // Waits until standard output (the log lines) holds `text`; false on time-out.
  bool wait_for_output(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(60));

  // Runs an async function body in the page; {"ok", "value"|"error"}.
  json::Json eval(const std::string& script);
  // Like eval, but fails the test unless the script succeeded; its value.
  json::Json eval_ok(const std::string& script);
  json::Json request(json::Json request);

  // ---- Acting as the user. Each waits (up to kUiTimeout) until the element is shown,
  // enabled, still and not covered, turns the wheel until it is in view, and then acts;
  // each fails the test, with a screenshot and the page's text, and returns false when
  // that does not happen in time.

  // A primary-button click at the element's centre.
  bool click(const Locator& element);
  // Moves the pointer over the element (hover).
  bool hover(const Locator& element);
  // Clicks into the field, selects what it holds (Ctrl+A) and types `text` over it; true
  // once the field's value is `text`.
  bool fill(const Locator& field, const std::string& text);
  // Chooses the option showing `option` in the native drop-down `select`, with the
  // keyboard as a user does (the drop-down's pop-up menu belongs to the window system):
  // a click on the select's label focuses it (a select without a label must have the
  // focus already, from Tab), then the arrow keys move to the option.
  bool choose(const Locator& select, const std::string& option);
  // Types into whatever has the keyboard focus.
  bool type(const std::string& text);
  // One key stroke ("Escape", "Return", "Tab", ...) with `modifiers` ("Shift", "Control").
  bool press(const std::string& key, const std::vector<std::string>& modifiers = {});

  // ---- Reading the page.

  // Waits until the JavaScript expression `condition` is truthy (the helpers of the page
  // prelude are in scope: find(locator), norm(text), text(locator), ...); its value, or
  // null (and a failed test naming `what`) on time-out.
  json::Json wait_for(const std::string& condition, const std::string& what,
                      std::chrono::seconds timeout = kUiTimeout);
  // Waits until the element is shown; false on time-out (the test fails).
  bool wait_shown(const Locator& element, std::chrono::seconds timeout = kUiTimeout);
  // Waits until `text` is part of the page's visible text.
  bool wait_text(const std::string& text, std::chrono::seconds timeout = kUiTimeout);
  // The element's visible text (collapsed), or null when it is not shown.
  json::Json text_of(const Locator& element);
  // Waits until a toast titled `title` has been shown (even if it has gone again); its
  // description ("" when it has none), or nullopt on time-out.
  std::optional<std::string> wait_toast(const std::string& title, std::chrono::seconds timeout = kUiTimeout);
  // Every toast shown since `launch`, in order: [{title, description}].
  json::Json toasts();

  // Saves the visible window as build/test-artifacts/<Suite.Test>/<NN>-<step>.png (NN
  // counts the test's screenshots); its path. Fails the test when no image was written.
  std::filesystem::path screenshot(const std::string& step);

  pid_t pid() const { return pid_; }
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  bool reap(int options);
  // Waits until the element can take pointer input; its centre, or null on time-out.
  json::Json ready_point(const Locator& element, const std::string& action);
  // Records a failure with what the page showed at that moment.
  void fail(const std::string& what);

  TempDir temp_;
  std::map<std::string, std::string> env_;
  std::filesystem::path socket_path_;
  int listener_ = -1;
  int connection_ = -1;
  std::string buffer_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  int next_id_ = 1;
  int screenshots_ = 0;
};

// Runs a shell command with DISPLAY set to the test display; its standard output.
std::string run_on_display(const std::string& command);

// Where the window tests put their screenshots: build/test-artifacts.
std::filesystem::path artifacts_dir();

// The system's default application for http, https, mailto and tel links, as the driven
// process sees it: set up in the driver's private directories before `start`, it records
// each address it is asked to open.
class LinkRecorder {
 public:
  explicit LinkRecorder(const AppDriver& app);

  // The addresses opened so far, once every one of `expected` is among them or the
  // time-out has passed.
  std::multiset<std::string> wait_for(const std::multiset<std::string>& expected,
                                      std::chrono::seconds timeout = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path opened_;
};

}  // namespace tavrin::testing
