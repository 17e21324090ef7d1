/*
 * Runs a loopback HTTP server with two routes. The manifest route answers with the status and text
 * last set; the package route streams bytes in one of three delivery modes. A mutex guards all
 * settings. A condition variable ties the hold switch to the package handler: a held handler
 * counts itself in `held_` and sleeps until released or until 60 s pass, while
 * `wait_for_held_download` sleeps until that count is positive.
 */
#include "support/fake_release_host.h"

#include <chrono>
#include <memory>

namespace tavrin::testing {

FakeReleaseHost::FakeReleaseHost() {
  // Both routes are registered before `server_.start()` below, so they exist when the first
  // request arrives.
  server_.server().Get("/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
    // Each request is recorded first, including those that later wait or get 404.
    server_.record(request);
    std::lock_guard lock(mutex_);
    response.status = manifest_status_;
    response.set_content(manifest_, "application/json");
  });
  server_.server().Get(R"(/packages/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    std::unique_lock lock(mutex_);
    // The hold comes before the package lookup, so a download of an unknown name is also held, and
    // only then answered 404.
    if (holding_) {
      ++held_;
      // Wakes `wait_for_held_download`, whose predicate now sees `held_` above zero.
      changed_.notify_all();
      // The wait ends when `holding_` is false or after 60 s. Either way the download goes on, and
      // `held_` is decremented again under the lock.
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !holding_; });
      --held_;
    }
    auto found = packages_.find(request.matches[1]);
    if (found == packages_.end()) {
      response.status = 404;
      return;
    }
    // The content providers run after this handler returns and the lock is released, so they
    // capture their own shared copy. A later `set_package` does not change a download already
    // under way.
    auto bytes = std::make_shared<std::string>(found->second);
    switch (delivery_) {
      case Delivery::Whole:
        response.set_content_provider(bytes->size(), "application/octet-stream",
                                      [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                        sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
                                        return true;
                                      });
        break;
      case Delivery::NoLength:
        response.set_chunked_content_provider("application/octet-stream",
                                              [bytes](size_t offset, httplib::DataSink& sink) {
                                                if (offset < bytes->size()) {
                                                  // Sends 4096-byte chunks: a 10000-byte package goes
                                                  // out as 4096, 4096 and 1808 bytes, then `done` ends
                                                  // the chunked body.
                                                  sink.write(bytes->data() + offset,
                                                             std::min<size_t>(4096, bytes->size() - offset));
                                                } else {
                                                  sink.done();
                                                }
                                                return true;
                                              });
        break;
      case Delivery::CutShort:
        response.set_content_provider(bytes->size(), "application/octet-stream",
                                      [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                        // Example: a 10-byte package announces 10 bytes and sends
                                        // bytes 0 to 4. At offset 5 it returns false, leaving the
                                        // client 5 bytes short.
                                        size_t half = bytes->size() / 2;
                                        if (offset >= half) return false;  // drops the connection
                                        sink.write(bytes->data() + offset, std::min(length, half - offset));
                                        return true;
                                      });
        break;
    }
  });
  server_.start();
}

FakeReleaseHost::~FakeReleaseHost() {
  // Releasing first wakes any held handler, so none is left waiting out its 60 s while the server
  // stops.
  release_downloads();
  server_.stop();
}

void FakeReleaseHost::set_manifest(const json::Json& manifest, int status) {
  set_manifest_text(json::dump(manifest), status);
}

void FakeReleaseHost::set_manifest_text(std::string body, int status) {
  std::lock_guard lock(mutex_);
  manifest_ = std::move(body);
  manifest_status_ = status;
}

void FakeReleaseHost::set_package(const std::string& name, std::string bytes) {
  std::lock_guard lock(mutex_);
  packages_[name] = std::move(bytes);
}

void FakeReleaseHost::set_delivery(Delivery delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = delivery;
}

void FakeReleaseHost::hold_downloads() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeReleaseHost::release_downloads() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  // Notifies after the lock is dropped; every waiting handler rechecks `holding_` and continues.
  changed_.notify_all();
}

bool FakeReleaseHost::wait_for_held_download() {
  std::unique_lock lock(mutex_);
  // Returns true at once when a download is already held, and false only when 30 s pass with none.
  return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_ > 0; });
}

}  // namespace tavrin::testing
