// The common frame of the fake AI services (OpenAI, Anthropic, Voyage AI, Gemini,
// Ollama): a LoopbackServer on 127.0.0.1 whose every GET and POST is recorded, checked
// against the faults switched on for its path, and otherwise answered by `serve`.
// A subclass calls `start()` at the end of its constructor and `stop()` first in its
// destructor, so that no request reaches a half-built or half-destroyed object.
// Safe to configure from the test thread while requests are served.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "support/fake_fault.h"
#include "support/loopback_server.h"

namespace tavrin::testing {

class FakeService {
 public:
  virtual ~FakeService() = default;
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string base_url() const { return server_.base_url(); }

  // Applies `fault` to requests to `path` (whose query contains `query_part`), `times`
  // times (-1: always).
  void add_fault(std::string_view path, FakeFault fault, int times = -1, std::string query_part = "") {
    faults_.add(std::string(path), std::move(fault), std::move(query_part), times);
  }

  void clear_faults() { faults_.clear(); }

  // Requests to `path` are recorded and then wait, unanswered, until `release` (or until
  // the server stops): a test can look at the client while it waits for the answer.
  void hold(std::string_view path);
  // Lets every held request go on and holds no path any more.
  void release();

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }

 protected:
  // `truncated_body` is what a broken-body fault sends.
  explicit FakeService(std::string truncated_body, Connections connections = Connections::CloseAfterEachAnswer)
      : truncated_body_(std::move(truncated_body)) {
    if (connections == Connections::KeepAlive) server_.keep_alive();
  }

  void start();
  void stop();

  virtual void serve(const httplib::Request& request, httplib::Response& response) = 0;

  // Sends `body` uncompressed: the server would otherwise Brotli-compress every reply at
  // its slowest setting for a client that accepts it, which no real service does and
  // which would dominate every measurement made against the fake.
  static void send_json(httplib::Response& response, int status, const json::Json& body);

 private:
  // Waits while `path` is held.
  void wait_while_held(const std::string& path);

  std::string truncated_body_;
  std::mutex hold_mutex_;
  std::condition_variable held_;
  std::set<std::string, std::less<>> held_paths_;
  bool stopping_ = false;
  FaultRules faults_;
  LoopbackServer server_;
};

}  // namespace tavrin::testing
