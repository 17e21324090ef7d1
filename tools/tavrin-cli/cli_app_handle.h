// The application handle of the developer tool: events become JSON lines on stderr.
#pragma once

#include <mutex>

#include "app_handle.h"

namespace tavrin::cli {

class CliAppHandle : public AppHandle {
 public:
  // Writes `{"event": name, "payload": ...}` and a newline to stderr.
  void emit(std::string_view event, const json::OrderedJson& payload) override;
  std::optional<std::filesystem::path> app_data_dir() const override { return default_app_data_dir(); }
  std::string version() const override;
  void exit(int code) override;
  void restart() override;

 private:
  std::mutex mutex_;
};

}  // namespace tavrin::cli
