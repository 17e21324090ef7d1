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
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    lifecycle_.push_back("restart");
    hook = on_restart_;
  }
  if (hook) hook();
}

updater::UpdateSettings FakeAppHandle::update_settings() const {
  std::lock_guard lock(mutex_);
  return update_settings_ ? *update_settings_ : updater::UpdateSettings::from_build(std::nullopt);
}

void FakeAppHandle::set_update_settings(updater::UpdateSettings settings) {
  std::lock_guard lock(mutex_);
  update_settings_ = std::move(settings);
}

void FakeAppHandle::on_restart(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_restart_ = std::move(hook);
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
