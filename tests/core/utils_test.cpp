/*
 * Tests shared utilities: RFC 3339 formatting and parsing of time points, random version 4 UUIDs,
 * and JSON dumping and strict parsing. It also covers the runtime: a bounded parallel loop, a
 * worker pool that long tasks must not starve, and a blocking pool that returns values and
 * exceptions through futures.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <atomic>
#include <regex>
#include <set>

#include "json/json.h"
#include "runtime.h"
#include "time/rfc3339.h"
#include "utils/uuid.h"

namespace tavrin {
namespace {

using namespace std::chrono;

// Builds a time point from whole seconds plus nanoseconds since the epoch.
time::TimePoint at(int64_t seconds, int64_t nanos) {
  return time::TimePoint(std::chrono::seconds(seconds)) + std::chrono::nanoseconds(nanos);
}

// The fraction is written only when non-zero and is cut to 3, 6 or 9 digits: 500 ms gives .500,
// 123456 µs gives .123456 and 1 ns gives .000000001.
TEST(Rfc3339, FractionOnlyWhenNonZero) {
  EXPECT_EQ(time::format_rfc3339(at(0, 0)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(time::format_rfc3339(at(1781668800, 0)), "2026-06-17T04:00:00+00:00");
  EXPECT_EQ(time::format_rfc3339(at(1781668800, 500'000'000)), "2026-06-17T04:00:00.500+00:00");
  EXPECT_EQ(time::format_rfc3339(at(1781668800, 123'456'000)), "2026-06-17T04:00:00.123456+00:00");
  EXPECT_EQ(time::format_rfc3339(at(1781668800, 1)), "2026-06-17T04:00:00.000000001+00:00");
}

// Sorting strings must match sorting times: for example "…00+00:00" sorts before "…00.000000001"
// because '+' is below '.', and ".000000001" sorts before ".500".
TEST(Rfc3339, TextOrderIsTimeOrder) {
  std::vector<time::TimePoint> points{at(100, 0), at(100, 1), at(100, 500'000'000), at(101, 0), at(1000, 0)};
  for (size_t i = 1; i < points.size(); ++i) {
    EXPECT_LT(time::format_rfc3339(points[i - 1]), time::format_rfc3339(points[i]));
  }
}

// Parsing accepts its own output, converts other offsets and Z to the same instant, and rejects a
// space separator, an empty string and trailing text.
TEST(Rfc3339, ParsesWhatItWritesAndOtherOffsets) {
  auto point = at(1781668800, 123'456'000);
  EXPECT_EQ(time::parse_rfc3339(time::format_rfc3339(point)), point);
  EXPECT_EQ(time::parse_rfc3339("2026-06-17T06:00:00+02:00"), at(1781668800, 0));
  EXPECT_EQ(time::parse_rfc3339("2026-06-17T04:00:00Z"), at(1781668800, 0));
  EXPECT_FALSE(time::parse_rfc3339("2026-06-17 04:00").has_value());
  EXPECT_FALSE(time::parse_rfc3339("").has_value());
  EXPECT_FALSE(time::parse_rfc3339("2026-06-17T04:00:00+00:00junk").has_value());
}

TEST(Uuid, Version4LowerCaseHyphenated) {
  // The version nibble must be 4 and the variant nibble one of 8, 9, a or b; all 200 ids must also
  // be distinct.
  std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = utils::new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Json, DumpReplacesInvalidUtf8) {
  // Dumping replaces the invalid byte FF with U+FFFD; OrderedJson keeps insertion order while Json
  // writes keys sorted.
  json::OrderedJson value{{"b", std::string("ok\xff")}, {"a", 1}};
  EXPECT_EQ(json::dump(value), "{\"b\":\"ok\xEF\xBF\xBD\",\"a\":1}");
  json::Json sorted{{"b", 1}, {"a", 2}};
  EXPECT_EQ(json::dump(sorted), R"({"a":2,"b":1})");
}

// A repeated key in one object is refused with a message naming it, and this also holds inside
// arrays; the same key in a nested object is allowed.
TEST(Json, StrictParseRefusesDuplicateKeys) {
  EXPECT_TRUE(json::parse_strict(R"({"a":1,"b":{"a":2}})").has_value());
  auto dup = json::parse_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "duplicate field `a`");
  EXPECT_FALSE(json::parse_strict(R"([{"x":1,"x":1}])").has_value());
  EXPECT_FALSE(json::parse("{").has_value());
}

TEST(Runtime, BoundedConcurrencyReachesTheLimitAndNeverExceedsIt) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int peak = 0;
  std::atomic<int> done{0};
  // There are 40 items with a limit of 5. The first five each wait, up to 10 s, until the peak
  // reaches 5, which proves five ran together. If fewer could run at once, the waits would time
  // out and the peak check would fail.
  for_each_bounded(40, 5, [&](size_t i) {
    std::unique_lock lock(mutex);
    peak = std::max(peak, ++running);
    changed.notify_all();
    // The first five items meet: each waits until all five run at once.
    if (i < 5) changed.wait_for(lock, std::chrono::seconds(10), [&] { return peak >= 5; });
    --running;
    ++done;
  });
  EXPECT_EQ(done.load(), 40);
  EXPECT_EQ(peak, 5);
}

TEST(Runtime, BoundedRethrowsTheFirstError) {
  EXPECT_THROW(for_each_bounded(10, 3,
                                [](size_t i) {
                                  // Item 4 throws, and for_each_bounded must rethrow it to the
                                  // caller as the same exception type.
                                  if (i == 4) throw std::runtime_error("x");
                                }),
               std::runtime_error);
}

TEST(Runtime, LongTasksDoNotStarveShortOnes) {
  // Occupy more workers than the pool starts with; a short task must still run.
  std::atomic<bool> release{false};
  // The eight spinning tasks hold their workers until release is set, which happens only after the
  // short task has been awaited, so they all exit before the test ends.
  for (int i = 0; i < 8; ++i) {
    Runtime::global().spawn([&release] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  std::promise<int> short_task;
  Runtime::global().spawn([&short_task] { short_task.set_value(42); });
  auto future = short_task.get_future();
  // The short task must finish within 5 s even while eight workers stay busy.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release = true;
  EXPECT_EQ(future.get(), 42);
}

TEST(Runtime, BlockingPoolDeliversResultsAndErrors) {
  auto value = Runtime::global().spawn_blocking([] { return 7; });
  EXPECT_EQ(value.get(), 7);
  // An exception thrown in the blocking task is rethrown by get on the returned future.
  auto failing = Runtime::global().spawn_blocking([]() -> int { throw std::runtime_error("join"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

}  // namespace
}  // namespace tavrin
