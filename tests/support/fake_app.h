// An application handle for tests: records every emitted event, serves a given data
// directory and version, and records exit/restart requests.
#pragma once

#include <mutex>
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

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<std::string> lifecycle_requests() const;

 private:
  std::optional<std::filesystem::path> data_dir_;
  std::string version_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> lifecycle_;
};

}  // namespace tavrin::testing
