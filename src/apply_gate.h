// The gate that writes to WordPress pass through, so that a restart (after an update is
// installed) never cuts one off halfway: an apply holds a pass while it fetches, changes
// and writes back one post; a restart closes the gate, waits until every pass is given
// back, and keeps new applies waiting until the process image is replaced (or, when the
// restart fails, until the closure ends and the gate opens again).
//
// Take a pass around each single write (one item of a batch), not around a whole batch, so
// a restart waits for one post at most. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavrin {

class ApplyGate {
 public:
  // Held by one apply while it writes; gives the pass back when destroyed.
  class Pass {
   public:
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    ~Pass();

   private:
    friend class ApplyGate;
    explicit Pass(ApplyGate* gate) : gate_(gate) {}
    ApplyGate* gate_;
  };

  // Held by a restart; opens the gate again when destroyed.
  class Closure {
   public:
    Closure(Closure&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Closure& operator=(Closure&&) = delete;
    Closure(const Closure&) = delete;
    ~Closure();

   private:
    friend class ApplyGate;
    explicit Closure(ApplyGate* gate) : gate_(gate) {}
    ApplyGate* gate_;
  };

  ApplyGate() = default;
  ApplyGate(const ApplyGate&) = delete;
  ApplyGate& operator=(const ApplyGate&) = delete;

  // Waits while the gate is closed, then returns a pass.
  Pass enter();
  // Closes the gate (later `enter` calls wait) and returns once no pass is held. A second
  // closure waits until the first has ended.
  Closure close();

  // Passes held now (for logs and tests).
  std::size_t passes_held() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t passes_ = 0;
  bool closed_ = false;
};

}  // namespace tavrin
