// The events waiting for the main loop to deliver them to the page, in emission order.
// Any thread may push; the main loop drains. `push` reports when the caller must schedule
// a drain, so one scheduled drain serves every event pushed before it runs. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "shell/bridge_protocol.h"

namespace tavrin::shell {

class EventQueue {
 public:
  // Beyond this many undelivered events (a page that never loads) the oldest are dropped.
  static constexpr std::size_t kMaxPending = 10000;

  explicit EventQueue(std::size_t max_pending = kMaxPending) : max_pending_(max_pending) {}

  // Appends an event. Returns true when no drain is scheduled yet: the caller schedules one.
  bool push(PendingEvent event);

  // Takes every pending event, oldest first; a later push schedules a new drain.
  std::vector<PendingEvent> drain();

  // Leaves the events pending but lets the next push schedule a drain (used while the page
  // cannot receive them yet).
  void defer();

  std::size_t size() const;
  std::size_t dropped() const;

 private:
  const std::size_t max_pending_;
  mutable std::mutex mutex_;
  std::deque<PendingEvent> pending_;
  bool drain_scheduled_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace tavrin::shell
