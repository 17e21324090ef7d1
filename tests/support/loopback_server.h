// A cpp-httplib server on 127.0.0.1 (a free port) for tests that need an HTTP peer. It
// runs on threads of its own from `start()` until destruction and records every request.
// Fakes of peers (WordPress, AI providers, update hosts) register their routes on
// `server()` before `start()` and call `record()` from their handlers.
// All members are safe to call from the test thread while handlers run.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/headers.h"

namespace tavrin::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded path, no query
  std::string target;  // the request line's target as sent: path and query bytes
  http::Headers headers;
  std::string body;
  int remote_port = 0;  // the client's side of the connection
  std::chrono::steady_clock::time_point received_at;

  std::string query() const;
  std::optional<std::string> header(std::string_view name) const;
};

// What a server does with a connection once it has answered on it.
enum class Connections {
  CloseAfterEachAnswer,
  // As a real service does: the client's next request may reuse the connection.
  KeepAlive,
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return server_; }

  // Connections are closed after each answer unless this is called before `start()`:
  // an idle kept-alive connection holds a server thread, which delays `stop()` by up to
  // `idle_seconds`.
  void keep_alive(int idle_seconds = 1);

  // Binds and starts serving; returns once the server accepts connections.
  void start();
  // Stops serving and wakes every `pause`; the destructor calls it.
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string base_url() const;

  void record(const httplib::Request& request);
  std::vector<RecordedRequest> requests() const;
  // The recorded requests whose decoded path equals `path`, in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

  // Waits `duration` on a handler thread, or less when the server stops first.
  void pause(std::chrono::milliseconds duration);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

// An http:// base URL on 127.0.0.1 where nothing listens (connections are refused).
std::string refused_base_url();

}  // namespace tavrin::testing
