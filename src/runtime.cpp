/*
 * Implements the growable thread pools behind Runtime and a self-contained parallel loop. post
 * queues a task under the pool mutex, then either starts a new named worker or wakes an idle one.
 * Workers take tasks in FIFO order and run them with the mutex released. The destructor sets
 * stopping_ and joins every worker, and each worker keeps running queued tasks until the queue is
 * empty. for_each_bounded uses neither pool and hands out indexes from an atomic counter.
 */
#include "runtime.h"

#include <atomic>
#include <pthread.h>

namespace tavrin {

ThreadPool::ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads)
    : name_(std::move(name)), min_threads_(min_threads), max_threads_(std::max(min_threads, max_threads)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // Two idle workers and three queued tasks start a third thread, if the cap allows; otherwise one
  // sleeper is woken.
  if (idle_ < queue_.size() && threads_ < max_threads_) {
    ++threads_;
    workers_.emplace_back([this] { worker_loop(); });
    // Linux thread names hold at most 15 bytes plus the terminator.
    pthread_setname_np(workers_.back().native_handle(), name_.substr(0, 15).c_str());
  } else {
    wake_.notify_one();
  }
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

Runtime::Runtime() : tasks_("tavrin-task", 4, 64), blocking_("tavrin-blocking", 2, 16) {}

Runtime& Runtime::global() {
  static auto* runtime = new Runtime();  // never destroyed, see the header
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { tasks_.post(std::move(task)); }

void for_each_bounded(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  // A limit of 0 still runs every item, on the caller's thread alone.
  std::size_t workers = std::max<std::size_t>(1, std::min(limit, count));
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::exception_ptr first_error;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        fn(i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  // The caller acts as one worker, which is why only workers - 1 threads are started.
  work();
  for (auto& thread : threads) thread.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace tavrin
