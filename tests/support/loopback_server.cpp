#include "support/loopback_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavrin::testing {

std::string RecordedRequest::query() const {
  auto at = target.find('?');
  return at == std::string::npos ? std::string() : target.substr(at + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto value = headers.get(name);
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

LoopbackServer::LoopbackServer() {
  server_.set_keep_alive_max_count(1);
  // An answer goes out in several writes; without this, each exchange on a kept-alive
  // connection waits out the client's delayed acknowledgement (about 40 ms).
  server_.set_tcp_nodelay(true);
}

void LoopbackServer::keep_alive(int idle_seconds) {
  server_.set_keep_alive_max_count(100);
  server_.set_keep_alive_timeout(idle_seconds);
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  recorded.target = request.target;
  for (const auto& [name, value] : request.headers) recorded.headers.add(name, value);
  recorded.body = request.body;
  recorded.remote_port = request.remote_port;
  recorded.received_at = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(recorded));
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

std::string refused_base_url() {
  // A port bound by this process and never listened on: connections to it are refused, and
  // no other server (a test running beside this one) can be handed the same port meanwhile.
  // The socket stays open for the life of the test process.
  static const int port = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("refused_base_url: cannot bind a loopback port");
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace tavrin::testing
