// An application handle for tests: records every emitted event, serves a given data
// directory, version and update settings, and records exit/restart requests (`restart`
// returns, as a failed restart would).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_handle.h"

namespace tavrin::testing {

struct RecordedEvent {
  std::string name;
  json::OrderedJson payload;
};

class FakeAppHandle : public AppHandle {
 public:
  explicit FakeAppHandle(std::optional<std::filesystem::path> data_dir = std::nullopt,
                         std::string version = "0.4.0")
      : data_dir_(std::move(data_dir)), version_(std::move(version)) {}

  void emit(std::string_view event, const json::OrderedJson& payload) override;
  std::optional<std::filesystem::path> app_data_dir() const override { return data_dir_; }
  std::string version() const override { return version_; }
  void exit(int code) override;
  void restart() override;
  // The settings given to `set_update_settings`; by default this build's without a
  // program file (so no updater can be created).
  updater::UpdateSettings update_settings() const override;
  void set_update_settings(updater::UpdateSettings settings);
  // Called from `restart` (after it is recorded), on the restarting thread.
  void on_restart(std::function<void()> hook);

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<std::string> lifecycle_requests() const;

 private:
  std::optional<std::filesystem::path> data_dir_;
  std::string version_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> lifecycle_;
  std::optional<updater::UpdateSettings> update_settings_;
  std::function<void()> on_restart_;
};

}  // namespace tavrin::testing
