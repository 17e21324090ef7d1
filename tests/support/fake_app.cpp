#include "support/fake_app.h"

namespace tavrin::testing {

void FakeAppHandle::emit(std::string_view event, const json::OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeAppHandle::exit(int code) {
  std::lock_guard lock(mutex_);
  lifecycle_.push_back("exit " + std::to_string(code));
}

void FakeAppHandle::restart() {
  std::lock_guard lock(mutex_);
  lifecycle_.push_back("restart");
}

std::vector<RecordedEvent> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> FakeAppHandle::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& event : events_) {
    if (event.name == name) out.push_back(event);
  }
  return out;
}

std::vector<std::string> FakeAppHandle::lifecycle_requests() const {
  std::lock_guard lock(mutex_);
  return lifecycle_;
}

}  // namespace tavrin::testing
