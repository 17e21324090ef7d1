// A fake release host for the updater: serves the update manifest at "/latest.json" and
// packages under "/packages/{name}" on 127.0.0.1, and can cut a package short, send it
// without a length, or hold every package download until released. Records every request.
// Safe to configure from the test thread while requests are served.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "json/json.h"
#include "support/loopback_server.h"

namespace tavrin::testing {

class FakeReleaseHost {
 public:
  enum class Delivery {
    Whole,     // with its Content-Length
    NoLength,  // chunked, no length announced
    CutShort,  // announces the whole length, sends half and closes the connection
  };

  FakeReleaseHost();
  ~FakeReleaseHost();

  std::string manifest_url() const { return server_.base_url() + "/latest.json"; }
  std::string package_url(const std::string& name) const { return server_.base_url() + "/packages/" + name; }

  // What "/latest.json" answers (404 with no body until set).
  void set_manifest(const json::Json& manifest, int status = 200);
  void set_manifest_text(std::string body, int status = 200);
  void set_package(const std::string& name, std::string bytes);
  void set_delivery(Delivery delivery);

  // Package downloads wait (up to 60 s) until `release_downloads`.
  void hold_downloads();
  void release_downloads();
  // Waits until a package download is being held; false after 30 s.
  bool wait_for_held_download();

  LoopbackServer& server() { return server_; }

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string manifest_;
  int manifest_status_ = 404;
  std::map<std::string, std::string> packages_;
  Delivery delivery_ = Delivery::Whole;
  bool holding_ = false;
  int held_ = 0;
};

}  // namespace tavrin::testing
