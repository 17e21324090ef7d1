/*
 * Holds events under one mutex in a bounded deque; the drain_scheduled_ flag makes push ask for a
 * drain only once until drain or defer clears it.
 */
#include "shell/event_queue.h"

namespace tavrin::shell {

bool EventQueue::push(PendingEvent event) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(event));
  // With max_pending 2, a third push drops the oldest event and raises dropped_ to 1.
  while (pending_.size() > max_pending_) {
    pending_.pop_front();
    ++dropped_;
  }
  if (drain_scheduled_) return false;
  drain_scheduled_ = true;
  return true;
}

std::vector<PendingEvent> EventQueue::drain() {
  std::lock_guard lock(mutex_);
  drain_scheduled_ = false;
  std::vector<PendingEvent> out(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  return out;
}

void EventQueue::defer() {
  std::lock_guard lock(mutex_);
  drain_scheduled_ = false;
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::size_t EventQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace tavrin::shell
