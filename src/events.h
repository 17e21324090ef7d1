// Progress events that the long jobs push to the interface. Emitting never blocks a job
// and never fails it: the payload is built and handed to the application handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_handle.h"
#include "json/json.h"

namespace tavrin::events {

inline constexpr std::string_view kCrawlProgress = "crawl_progress";
inline constexpr std::string_view kProcessProgress = "process_progress";
inline constexpr std::string_view kAnalyzeProgress = "analyze_progress";
inline constexpr std::string_view kSyncProgress = "sync_progress";
inline constexpr std::string_view kOpportunitiesCreated = "opportunities_created";

// Payload of "crawl_progress", "process_progress" and "analyze_progress".
struct ProgressPayload {
  std::string site_id;
  std::string phase;
  std::uint32_t current = 0;
  std::uint32_t total = 0;  // 0 while the size is still open
  std::string message;
};
json::OrderedJson to_json(const ProgressPayload& payload);

// Payload of "sync_progress"; `phase` always equals `step`.
struct SyncStepInfo {
  std::string site_id;
  std::string phase;
  std::string step;
  std::uint32_t step_num = 0;
  std::uint32_t total_steps = 0;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  std::string message;
};
json::OrderedJson to_json(const SyncStepInfo& payload);

// Payload of "opportunities_created": opportunities stored so far in the run.
struct OpportunityCreatedPayload {
  std::string site_id;
  std::int64_t count = 0;
};
json::OrderedJson to_json(const OpportunityCreatedPayload& payload);

// Sends a `ProgressPayload` under one event name.
class ProgressEmitter {
 public:
  static ProgressEmitter crawl() { return ProgressEmitter(kCrawlProgress); }
  static ProgressEmitter processing() { return ProgressEmitter(kProcessProgress); }
  static ProgressEmitter analysis() { return ProgressEmitter(kAnalyzeProgress); }

  void emit(AppHandle& app, std::string_view site_id, std::string_view phase, std::uint32_t current,
            std::uint32_t total, std::string_view message) const;

  std::string_view event() const { return event_; }

 private:
  explicit ProgressEmitter(std::string_view event) : event_(event) {}
  std::string_view event_;
};

struct SyncProgress {
  static void emit_step(AppHandle& app, std::string_view site_id, std::string_view step, std::uint32_t step_num,
                        std::uint32_t total_steps, std::uint32_t current, std::uint32_t total,
                        std::string_view message);
};

void emit_opportunities_created(AppHandle& app, std::string_view site_id, std::int64_t count);

}  // namespace tavrin::events
