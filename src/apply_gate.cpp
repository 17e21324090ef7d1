/*
 * One mutex and one condition variable cover the pass count and the closed flag; each Pass or
 * Closure destructor undoes its `enter` or `close` and wakes every waiter.
 */
#include "apply_gate.h"

namespace tavrin {

// A moved-from pass has a null gate and gives nothing back.
ApplyGate::Pass::~Pass() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex_);
    --gate_->passes_;
  }
  // `notify_all`, because callers of `enter` and `close` wait on the same condition variable for
  // different predicates.
  gate_->changed_.notify_all();
}

ApplyGate::Closure::~Closure() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex_);
    gate_->closed_ = false;
  }
  gate_->changed_.notify_all();
}

ApplyGate::Pass ApplyGate::enter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !closed_; });
  ++passes_;
  return Pass(this);
}

ApplyGate::Closure ApplyGate::close() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !closed_; });
  closed_ = true;
  // `closed_` is already set, so new `enter` calls block while the passes held now drain.
  changed_.wait(lock, [this] { return passes_ == 0; });
  return Closure(this);
}

std::size_t ApplyGate::passes_held() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

}  // namespace tavrin
