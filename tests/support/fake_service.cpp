/*
 * Runs the request path shared by the fake AI services. Each GET or POST to any path is recorded,
 * then waits while its path is held. It then gets the first matching fault, or otherwise the
 * subclass's serve. Holds share hold_mutex_ and held_, which release and stop wake.
 */
#include "support/fake_service.h"

namespace tavrin::testing {

void FakeService::start() {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    wait_while_held(request.path);
    // When serve_fault returns false, the request goes on to the normal answer from serve.
    if (auto fault = faults_.take(request)) {
      if (serve_fault(*fault, server_, response, truncated_body_)) return;
    }
    serve(request, response);
  };
  server_.server().Post(".*", handler);
  server_.server().Get(".*", handler);
  server_.start();
}

void FakeService::stop() {
  {
    std::lock_guard lock(hold_mutex_);
    // Set under the lock, so a handler between its check and its wait cannot miss this wakeup.
    stopping_ = true;
  }
  held_.notify_all();
  server_.stop();
}

void FakeService::hold(std::string_view path) {
  std::lock_guard lock(hold_mutex_);
  held_paths_.emplace(path);
}

void FakeService::release() {
  {
    std::lock_guard lock(hold_mutex_);
    held_paths_.clear();
  }
  held_.notify_all();
}

void FakeService::wait_while_held(const std::string& path) {
  std::unique_lock lock(hold_mutex_);
  held_.wait(lock, [&] { return stopping_ || !held_paths_.contains(path); });
}

void FakeService::send_json(httplib::Response& response, int status, const json::Json& body) {
  response.status = status;
  // The server compresses only the bare "application/json" type.
  response.set_content(json::dump(body), "application/json; charset=utf-8");
}

}  // namespace tavrin::testing
