// Faults that fake peers (WordPress, AI providers) inject into their answers: a status
// with a body, a delay, a broken JSON body, a connection dropped in the middle of the body.
// `FaultRules` holds the faults switched on per path and hands out the one that applies
// to a request; safe to configure from the test thread while requests are served.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace tavrin::testing {

// What a matching request gets instead of the normal answer. With `status` 0 and no other
// switch the request is only delayed, then answered normally.
struct FakeFault {
  int status = 0;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  bool broken_json = false;      // answer `status` (200 when 0) with a truncated JSON body
  bool drop_connection = false;  // send the headers and part of the body, then close
  int after = 0;                 // matching requests let through before this fault applies

  static FakeFault answer(int status, std::string body = "", std::string content_type = "application/json");
  static FakeFault slow(std::chrono::milliseconds delay);
  static FakeFault broken_body(int status = 200);
  static FakeFault dropped(int status = 200);

  // This fault, from the (n + 1)-th matching request on.
  FakeFault from_request(int n) const {
    FakeFault copy = *this;
    copy.after = n;
    return copy;
  }
};

class FaultRules {
 public:
  // Applies `fault` to requests whose path equals `path` and whose query contains
  // `query_part`, `times` times (-1: always). Faults are tried in the order added.
  void add(std::string path, FakeFault fault, std::string query_part = "", int times = -1);
  void clear();

  // The fault for `request`, counting one use of it; none when no rule applies.
  std::optional<FakeFault> take(const httplib::Request& request);

 private:
  struct Rule {
    std::string path;
    std::string query_part;
    FakeFault fault;
    int remaining;
  };

  std::mutex mutex_;
  std::vector<Rule> rules_;
};

// Waits the fault's delay on `server`, then answers as the fault says; a broken body is
// `truncated_body`. Returns false when the fault was only a delay and the request still
// needs its normal answer.
bool serve_fault(const FakeFault& fault, LoopbackServer& server, httplib::Response& response,
                 std::string_view truncated_body);

}  // namespace tavrin::testing
