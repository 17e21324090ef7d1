// The task runtime: a pool for command handlers and jobs, a separate pool for blocking
// vector-engine calls, and bounded concurrency for "N items at a time" loops.
//
// The task pool grows while every worker is busy (up to a cap), so a few long jobs never
// starve the short commands the interface polls. Nothing ever waits on a task of its own
// pool: `for_each_bounded` runs its items on threads of its own. Both pools are process
// singletons that are never destroyed, so static destructors cannot race running tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tavrin {

class ThreadPool {
 public:
  // `min_threads` stay alive; more are started while all are busy, up to `max_threads`.
  ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

  std::size_t thread_count() const;

 private:
  void worker_loop();

  const std::string name_;
  const std::size_t min_threads_;
  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class Runtime {
 public:
  static Runtime& global();

  // Runs `task` on the task pool (commands and jobs).
  void spawn(std::function<void()> task);

  // Runs `fn` on the blocking pool and returns its future. An exception thrown by `fn`
  // is delivered through the future ("task join error").
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    blocking_.post([task] { (*task)(); });
    return future;
  }

  // Runs `fn` on the blocking pool and waits for it; an escaped exception becomes the
  // error text.
  template <class F>
  auto run_blocking(F fn) -> std::invoke_result_t<F> {
    return spawn_blocking(std::move(fn)).get();
  }

 private:
  Runtime();
  ThreadPool tasks_;
  ThreadPool blocking_;
};

// Calls `fn(i)` for every i in [0, count), at most `limit` at a time, on threads started
// for this call; returns when all are done. Exceptions from `fn` are rethrown (the first).
void for_each_bounded(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& fn);

}  // namespace tavrin
