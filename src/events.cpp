/*
 * Turns each progress record into a JSON object and hands it to the application handle under its
 * event name. Each public emitter builds the payload inside its own try block, and the private
 * send wraps the handle call in another, so no exception from copying strings, building JSON or
 * emitting reaches the job. ProgressEmitter carries the event name its factory picked;
 * SyncProgress and emit_opportunities_created always use one fixed name each.
 */
#include "events.h"

namespace tavrin::events {
namespace {

// Sending must never reach the job: any failure is dropped here.
void send(AppHandle& app, std::string_view event, const json::OrderedJson& payload) noexcept {
  try {
    app.emit(event, payload);
  } catch (...) {
  }
}

}  // namespace

json::OrderedJson to_json(const ProgressPayload& p) {
  return {{"site_id", p.site_id}, {"phase", p.phase}, {"current", p.current}, {"total", p.total}, {"message", p.message}};
}

json::OrderedJson to_json(const SyncStepInfo& p) {
  return {{"site_id", p.site_id},   {"phase", p.phase},     {"step", p.step},       {"step_num", p.step_num},
          {"total_steps", p.total_steps}, {"current", p.current}, {"total", p.total}, {"message", p.message}};
}

json::OrderedJson to_json(const OpportunityCreatedPayload& p) { return {{"site_id", p.site_id}, {"count", p.count}}; }

void ProgressEmitter::emit(AppHandle& app, std::string_view site_id, std::string_view phase, std::uint32_t current,
                           std::uint32_t total, std::string_view message) const {
  // The outer try matters: the string copies and JSON building happen before send is entered and
  // can throw on allocation.
  try {
    send(app, event_,
         to_json(ProgressPayload{std::string(site_id), std::string(phase), current, total, std::string(message)}));
  } catch (...) {
  }
}

void SyncProgress::emit_step(AppHandle& app, std::string_view site_id, std::string_view step, std::uint32_t step_num,
                             std::uint32_t total_steps, std::uint32_t current, std::uint32_t total,
                             std::string_view message) {
  try {
    // `step` is copied into both the phase and step fields, so the two always carry the same text.
    send(app, kSyncProgress,
         to_json(SyncStepInfo{std::string(site_id), std::string(step), std::string(step), step_num, total_steps,
                              current, total, std::string(message)}));
  } catch (...) {
  }
}

void emit_opportunities_created(AppHandle& app, std::string_view site_id, std::int64_t count) {
  try {
    send(app, kOpportunitiesCreated, to_json(OpportunityCreatedPayload{std::string(site_id), count}));
  } catch (...) {
  }
}

}  // namespace tavrin::events
