/*
 * Builds the fault descriptions that fake services inject, and picks which one applies to a
 * request. `take` walks the rules in insertion order under a mutex and returns a copy of the first
 * that fires; `serve_fault` then applies that copy to an httplib response.
 */
#include "support/fake_fault.h"

namespace tavrin::testing {

FakeFault FakeFault::answer(int status, std::string body, std::string content_type) {
  FakeFault fault;
  fault.status = status;
  fault.body = std::move(body);
  fault.content_type = std::move(content_type);
  return fault;
}

FakeFault FakeFault::slow(std::chrono::milliseconds delay) {
  FakeFault fault;
  fault.delay = delay;
  return fault;
}

FakeFault FakeFault::broken_body(int status) {
  FakeFault fault;
  fault.status = status;
  fault.broken_json = true;
  return fault;
}

FakeFault FakeFault::dropped(int status) {
  FakeFault fault;
  fault.status = status;
  fault.drop_connection = true;
  return fault;
}

void FaultRules::add(std::string path, FakeFault fault, std::string query_part, int times) {
  std::lock_guard lock(mutex_);
  rules_.push_back({std::move(path), std::move(query_part), std::move(fault), times});
}

void FaultRules::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

// The query is the raw text after '?' in the target, so `query_part` is a substring of the
// undecoded query, while `path` must equal the request path exactly. While a rule still counts
// down `after`, the request goes on to later rules. A `remaining` of -1 never decreases, and 0
// never fires. Example: `from_request(2)` added with times 1 lets requests one and two pass, fires
// on the third, then is spent.
std::optional<FakeFault> FaultRules::take(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  auto query_at = request.target.find('?');
  std::string query = query_at == std::string::npos ? std::string() : request.target.substr(query_at + 1);
  for (auto& rule : rules_) {
    if (rule.remaining == 0 || rule.path != request.path) continue;
    if (!rule.query_part.empty() && query.find(rule.query_part) == std::string::npos) continue;
    if (rule.fault.after > 0) {
      --rule.fault.after;
      continue;
    }
    if (rule.remaining > 0) --rule.remaining;
    return rule.fault;
  }
  return std::nullopt;
}

bool serve_fault(const FakeFault& fault, LoopbackServer& server, httplib::Response& response,
                 std::string_view truncated_body) {
  // The delay comes before every other switch, so a delayed drop or broken body is both late and
  // damaged.
  if (fault.delay.count() > 0) server.pause(fault.delay);
  int status = fault.status != 0 ? fault.status : 200;
  if (fault.drop_connection) {
    response.status = status;
    // Half of the truncated body, rounded down: a 41-byte text sends 20 bytes before the provider
    // returns false.
    std::string part(truncated_body.substr(0, truncated_body.size() / 2));
    response.set_chunked_content_provider("application/json", [part](std::size_t, httplib::DataSink& sink) {
      sink.write(part.data(), part.size());
      return false;  // closes the connection in the middle of the body
    });
    return true;
  }
  if (fault.broken_json) {
    response.status = status;
    response.set_content(std::string(truncated_body), "application/json; charset=UTF-8");
    return true;
  }
  // A zero status here means the fault was only a delay, so false tells the caller to answer
  // normally.
  if (fault.status != 0) {
    response.status = fault.status;
    response.set_content(fault.body, fault.content_type.c_str());
    return true;
  }
  return false;
}

}  // namespace tavrin::testing
