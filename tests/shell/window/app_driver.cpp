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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tavrin::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string AppDriver::test_display() {
  const char* display = std::getenv("TAVRIN_TEST_DISPLAY");
  return display ? display : "";
}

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

AppDriver::AppDriver() {
  socket_path_ = temp_.path() / "automation.sock";
  std::filesystem::create_directories(temp_.path() / "data");
  std::filesystem::create_directories(temp_.path() / "config");
  std::filesystem::create_directories(temp_.path() / "cache");
  std::filesystem::create_directories(temp_.path() / "home");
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
  env_["TAVRIN_APPLICATION_ID"] =
      "com.tavrin.app.test_" + std::to_string(getpid()) + "_" + std::to_string(next_instance++);
}

AppDriver::~AppDriver() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) close(listener_);
}

void AppDriver::start(const std::vector<std::string>& arguments) {
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener_, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path_.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path_.c_str());
  ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(listen(listener_, 4), 0);

  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : env_) env[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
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
  auto out = (temp_.path() / "stdout.txt").string();
  auto err = (temp_.path() / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int rc = posix_spawn(&pid_, TAVRIN_EXECUTABLE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0) << std::strerror(rc);
}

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
      connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      return connection_ >= 0;
    }
    if (reap(WNOHANG)) return false;
  }
  return false;
}

bool AppDriver::reap(int options) {
  int status;
  if (pid_ <= 0 || waitpid(pid_, &status, options) != pid_) return false;
  pid_ = -1;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> AppDriver::wait_exit(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (reap(WNOHANG)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return exit_status_;
}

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

json::Json AppDriver::request(json::Json request) {
  request["id"] = next_id_++;
  auto text = json::dump(request) + "\n";
  if (connection_ < 0 || send(connection_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) {
    return json::Json{{"ok", false}, {"error", "not connected"}};
  }
  auto line = read_line(std::chrono::seconds(60));
  if (!line) return json::Json{{"ok", false}, {"error", "no reply"}};
  auto parsed = json::parse(*line);
  if (!parsed) return json::Json{{"ok", false}, {"error", "malformed reply: " + *line}};
  return *parsed;
}

json::Json AppDriver::eval(const std::string& script) { return request({{"op", "eval"}, {"script", script}}); }

json::Json AppDriver::eval_ok(const std::string& script) {
  auto reply = eval(script);
  EXPECT_EQ(reply.value("ok", false), true) << json::dump(reply) << "\nscript: " << script;
  return reply.value("value", json::Json());
}

std::string AppDriver::stdout_text() const { return read_file(temp_.path() / "stdout.txt"); }
std::string AppDriver::stderr_text() const { return read_file(temp_.path() / "stderr.txt"); }

}  // namespace tavrin::testing
