// The gate between writes to WordPress and a restart.
#include "apply_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Whether `future` is still pending after a short wait (the other side is blocked).
template <class T>
bool still_waiting(std::future<T>& future) {
  // A timeout after 100 ms counts as blocked, so a very slow thread could also pass this check.
  return future.wait_for(100ms) == std::future_status::timeout;
}

// Two passes are held, and close() must block until both are released, after which no pass is
// held.
TEST(ApplyGate, ClosingWaitsForEveryPassUnderWay) {
  ApplyGate gate;
  std::optional<ApplyGate::Pass> first(gate.enter());
  std::optional<ApplyGate::Pass> second(gate.enter());
  EXPECT_EQ(gate.passes_held(), 2u);

  // close() runs on its own thread because it blocks, and the lambda captures the gate by
  // reference.
  auto closing = std::async(std::launch::async, [&] { return gate.close(); });
  EXPECT_TRUE(still_waiting(closing));
  first.reset();
  EXPECT_TRUE(still_waiting(closing));
  second.reset();
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(gate.passes_held(), 0u);
}

TEST(ApplyGate, NoPassIsHandedOutWhileClosedAndTheGateOpensAgainAfterwards) {
  ApplyGate gate;
  // While a closure exists, enter() blocks. Releasing it lets the waiting enter() through, and its
  // pass counts as 1 while held.
  std::optional<ApplyGate::Closure> closed(gate.close());
  auto entering = std::async(std::launch::async, [&] {
    auto pass = gate.enter();
    return gate.passes_held();
  });
  EXPECT_TRUE(still_waiting(entering));
  EXPECT_EQ(gate.passes_held(), 0u);
  closed.reset();  // the restart failed: applies go on
  ASSERT_EQ(entering.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(entering.get(), 1u);
}

// Only one closure exists at a time, so a second close() blocks until the first is released.
TEST(ApplyGate, ASecondClosureWaitsForTheFirst) {
  ApplyGate gate;
  std::optional<ApplyGate::Closure> first(gate.close());
  auto second = std::async(std::launch::async, [&] { return gate.close(); });
  EXPECT_TRUE(still_waiting(second));
  first.reset();
  EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace tavrin
