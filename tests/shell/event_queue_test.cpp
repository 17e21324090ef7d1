/*
 * Tests `EventQueue`, which collects events from producer threads for a consumer that drains them
 * in batches. `push` returns true only when a drain has to be scheduled: on the first push after a
 * drain or a `defer`. `drain` takes every held event in order. `defer` keeps the events but lets
 * the next push schedule again. A bound drops the oldest events and counts them in `dropped()`.
 */
#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace tavrin::shell {
namespace {

PendingEvent event(int n) { return {"e", std::to_string(n)}; }

std::vector<std::string> payloads(const std::vector<PendingEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.payload_json);
  return out;
}

TEST(EventQueue, OneScheduledDrainServesEveryEventBeforeIt) {
  EventQueue queue;
  EXPECT_TRUE(queue.push(event(1)));
  // While a drain is already owed, later pushes do not ask for another.
  EXPECT_FALSE(queue.push(event(2)));
  EXPECT_FALSE(queue.push(event(3)));
  EXPECT_EQ(payloads(queue.drain()), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(queue.drain().empty());
  // After a drain, the next push asks for a new one.
  EXPECT_TRUE(queue.push(event(4)));
}

TEST(EventQueue, DeferKeepsEventsAndLetsTheNextPushScheduleAgain) {
  EventQueue queue;
  EXPECT_TRUE(queue.push(event(1)));
  queue.defer();
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_TRUE(queue.push(event(2)));
  EXPECT_EQ(payloads(queue.drain()), (std::vector<std::string>{"1", "2"}));
}

TEST(EventQueue, DropsTheOldestBeyondItsBound) {
  EventQueue queue(3);
  for (int i = 1; i <= 5; ++i) queue.push(event(i));
  // With room for 3, pushing 1 to 5 drops the two oldest, 1 and 2.
  EXPECT_EQ(queue.dropped(), 2u);
  EXPECT_EQ(payloads(queue.drain()), (std::vector<std::string>{"3", "4", "5"}));
}

// Events of one producer keep their order whatever the other producers and the drains do.
TEST(EventQueue, KeepsEachThreadsOrderUnderConcurrency) {
  EventQueue queue(std::numeric_limits<std::size_t>::max());  // a slow consumer must not lose any
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::vector<PendingEvent> seen;
  std::atomic<bool> done{false};
  // The consumer drains in a loop while producers run. Its final drain after `done` collects
  // anything pushed after its last batch.
  std::thread consumer([&] {
    while (!done.load()) {
      auto batch = queue.drain();
      seen.insert(seen.end(), batch.begin(), batch.end());
    }
    auto rest = queue.drain();
    seen.insert(seen.end(), rest.begin(), rest.end());
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) queue.push({std::to_string(t), std::to_string(i)});
    });
  }
  for (auto& p : producers) p.join();
  // Set only after every producer has joined, so the final drain sees all 4 × 5000 = 20000 events.
  done = true;
  consumer.join();

  ASSERT_EQ(seen.size(), std::size_t(kThreads * kEach));
  // Holds the next index expected from each producer thread: each thread's events must come in
  // order, while events from different threads may interleave freely.
  std::vector<int> next(kThreads, 0);
  for (const auto& e : seen) {
    int t = std::stoi(e.name);
    ASSERT_EQ(std::stoi(e.payload_json), next[t]) << "thread " << t;
    ++next[t];
  }
}

}  // namespace
}  // namespace tavrin::shell
