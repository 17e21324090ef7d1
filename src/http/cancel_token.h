// A cancellation flag shared by copies: whoever holds a copy may cancel, and a request
// carrying it stops at its next progress check (libcurl calls that check several times a
// second, also while it waits for data). Safe from any thread.
#pragma once

#include <atomic>
#include <memory>

namespace tavrin::http {

class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { flag_->store(true, std::memory_order_relaxed); }
  bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace tavrin::http
