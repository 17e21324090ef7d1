/*
 * Tests the logging layer: directive filters parsed from a spec or from TAVRIN_LOG, and the
 * bounded LogBuffer ring. It also covers building messages from fields, the global log calls as
 * seen through LogCapture, and panic and fatal recording. Colour output is tied to NO_COLOR. The
 * get_logs, get_all_logs and clear_logs commands are reached through the command registry.
 * set_filter changes a filter shared by later log calls, so a test that narrows it sets it back to
 * trace afterwards.
 */
#include "logging.h"

#include <gtest/gtest.h>

#include <thread>

#include "dispatch.h"
#include "commands/registry.h"
#include "support/log_capture.h"

namespace tavrin::logging {
namespace {

struct FilterCase {
  std::string spec;
  Level level;
  std::string target;
  bool expected;
};

// Lets gtest print each table row as spec, level name and target in failure output, instead of raw
// object bytes.
void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << '"' << c.spec << "\" " << level_name(c.level) << ' ' << c.target;
}

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

// Every row's spec must parse strictly; only then is enabled(level, target) compared with the
// expected answer.
TEST_P(FilterTable, MatchesTargetsByLongestPrefix) {
  const auto& c = GetParam();
  auto filter = Filter::parse_strict(c.spec);
  ASSERT_TRUE(filter.has_value()) << c.spec;
  EXPECT_EQ(filter->enabled(c.level, c.target), c.expected) << c.spec << " " << c.target;
}

// With info,tavrin=debug, the target tavrin::commands::logs falls under the tavrin prefix, so
// Debug passes and Trace does not, while hyper::client falls back to info. The tavrin::crawl rows
// give the same answer whichever order the directives come in, so the longest matching prefix
// wins. off blocks even Error, level names ignore case, a bare target enables every level for that
// target only, and an empty spec enables nothing.
INSTANTIATE_TEST_SUITE_P(
    Directives, FilterTable,
    ::testing::Values(
        FilterCase{"info,tavrin=debug", Level::Debug, "tavrin::commands::logs", true},
        FilterCase{"info,tavrin=debug", Level::Trace, "tavrin::commands::logs", false},
        FilterCase{"info,tavrin=debug", Level::Debug, "hyper::client", false},
        FilterCase{"info,tavrin=debug", Level::Info, "hyper::client", true},
        FilterCase{"warn", Level::Info, "tavrin", false},
        FilterCase{"warn", Level::Error, "anything", true},
        FilterCase{"info,tavrin=warn,tavrin::crawl=trace", Level::Trace, "tavrin::crawl::job", true},
        FilterCase{"info,tavrin=warn,tavrin::crawl=trace", Level::Info, "tavrin::sites", false},
        FilterCase{"tavrin::crawl=trace,info,tavrin=warn", Level::Trace, "tavrin::crawl", true},
        FilterCase{"off", Level::Error, "tavrin", false},
        FilterCase{"info,tavrin=off", Level::Error, "tavrin::x", false},
        FilterCase{"DEBUG", Level::Debug, "x", true},
        FilterCase{"tavrin", Level::Trace, "tavrin::x", true},
        FilterCase{"tavrin", Level::Error, "other", false},
        FilterCase{"", Level::Error, "tavrin", false}));

// An unknown level, an empty target before = and a space inside the spec each make strict parsing
// fail.
TEST(Filter, StrictParseRefusesABadDirective) {
  EXPECT_FALSE(Filter::parse_strict("info,tavrin=loud").has_value());
  EXPECT_FALSE(Filter::parse_strict("info,=debug").has_value());
  EXPECT_FALSE(Filter::parse_strict("in fo").has_value());
}

// Only tavrin=loud is dropped, so warn and tavrin::a=debug still apply: tavrin::a::b allows Debug,
// while tavrin::z falls back to warn and refuses Info.
TEST(Filter, LenientParseSkipsBadDirectives) {
  auto filter = Filter::parse_lenient("warn,tavrin=loud,tavrin::a=debug");
  EXPECT_TRUE(filter.enabled(Level::Debug, "tavrin::a::b"));
  EXPECT_FALSE(filter.enabled(Level::Info, "tavrin::z"));
}

// from_env parses TAVRIN_LOG strictly, and any bad directive discards the whole value for the
// default. From these checks, that default allows Debug but not Trace for tavrin targets, and not
// Debug for others.
TEST(Filter, EnvironmentVariableOrDefault) {
  ::setenv("TAVRIN_LOG", "trace", 1);
  EXPECT_TRUE(Filter::from_env().enabled(Level::Trace, "tavrin::x"));
  // One bad directive: the whole default applies.
  ::setenv("TAVRIN_LOG", "trace,tavrin=loud", 1);
  EXPECT_FALSE(Filter::from_env().enabled(Level::Trace, "tavrin::x"));
  EXPECT_TRUE(Filter::from_env().enabled(Level::Debug, "tavrin::x"));
  EXPECT_FALSE(Filter::from_env().enabled(Level::Debug, "other::x"));
  ::setenv("TAVRIN_LOG", "", 1);
  // An empty TAVRIN_LOG does not act like the empty spec in the table, which enables nothing: Info
  // passes for an unrelated target here.
  EXPECT_TRUE(Filter::from_env().enabled(Level::Info, "other"));
  ::unsetenv("TAVRIN_LOG");
  EXPECT_TRUE(Filter::from_env().enabled(Level::Debug, "tavrin::commands"));
  EXPECT_FALSE(Filter::from_env().enabled(Level::Trace, "tavrin::commands"));
}

// Only the message varies with i, so tests can tell which pushes survived and in what order.
LogEntry entry_number(int i) { return LogEntry{"t", "INFO", "x", "entry " + std::to_string(i)}; }

// The buffer holds 5000 entries: 5001 pushes drop entry 1, and after 12345 pushes the survivors
// are 12345 − 5000 + 1 = 7346 through 12345, oldest first.
TEST(LogBuffer, KeepsTheNewest5000OldestFirst) {
  LogBuffer buffer;
  for (int i = 1; i <= 5001; ++i) buffer.push(entry_number(i));
  EXPECT_EQ(buffer.len(), 5000u);
  auto all = buffer.get_all();
  ASSERT_EQ(all.size(), 5000u);
  EXPECT_EQ(all.front().message, "entry 2");
  EXPECT_EQ(all.back().message, "entry 5001");
  // Wrap-around many times over keeps order.
  for (int i = 5002; i <= 12345; ++i) buffer.push(entry_number(i));
  all = buffer.get_all();
  EXPECT_EQ(all.front().message, "entry 7346");
  EXPECT_EQ(all.back().message, "entry 12345");
}

// get_recent(n) gives the newest n in oldest-first order: 3 of 7 yields entries 5 to 7, 0 yields
// none and 100 yields all 7.
TEST(LogBuffer, GetRecentCounts) {
  LogBuffer buffer;
  for (int i = 1; i <= 7; ++i) buffer.push(entry_number(i));
  EXPECT_TRUE(buffer.get_recent(0).empty());
  auto three = buffer.get_recent(3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].message, "entry 5");
  EXPECT_EQ(three[2].message, "entry 7");
  EXPECT_EQ(buffer.get_recent(100).size(), 7u);
  buffer.clear();
  EXPECT_EQ(buffer.len(), 0u);
  EXPECT_TRUE(buffer.get_all().empty());
}

// Eight threads push 2000 entries each, 16000 in all, and the length must settle at exactly the
// 5000 cap; which entries survive is not checked.
TEST(LogBuffer, ConcurrentPushesNeverExceedTheBound) {
  LogBuffer buffer;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&buffer] {
      for (int i = 0; i < 2000; ++i) buffer.push(entry_number(i));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(buffer.len(), 5000u);
}

// Without a message, fields are joined as "name: value" with ", "; a given message comes first,
// followed by its fields.
TEST(MessageVisitor, BuildsMessageFromFields) {
  std::vector<Field> fields{{"a", "1"}, {"b", "x"}};
  EXPECT_EQ(build_message(std::nullopt, fields), "a: 1, b: x");
  std::vector<Field> one{{"k", "v"}};
  EXPECT_EQ(build_message("msg", one), "msg, k: v");
  EXPECT_EQ(build_message("only", {}), "only");
  // A message field declared after others replaces them.
  std::vector<Field> late{{"a", "1"}, {"message", "late"}};
  EXPECT_EQ(build_message(std::nullopt, late), "late");
}

// The debug call is cut by the info filter, so only two entries arrive; the warn entry has no
// message and is built from its fields.
TEST(Logging, EventsPassingTheFilterReachTheBuffer) {
  testing::LogCapture capture;
  set_filter(Filter::parse_lenient("info"));
  debug("tavrin::x", "hidden {}", 1);
  info("tavrin::x", "shown {}", 2);
  emit(Level::Warn, "tavrin::y", std::nullopt, {{"site", "a"}, {"count", "3"}});
  // Sets the shared filter back to trace so later tests are not narrowed by this one.
  set_filter(Filter::parse_lenient("trace"));
  auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "shown 2");
  EXPECT_EQ(entries[0].level, "INFO");
  EXPECT_EQ(entries[0].target, "tavrin::x");
  EXPECT_EQ(entries[1].message, "site: a, count: 3");
  EXPECT_EQ(entries[1].level, "WARN");
  // The stored timestamp carries a +00:00 offset.
  EXPECT_NE(entries[0].timestamp.find("+00:00"), std::string::npos);
}

// record_panic stores an ERROR entry with target panic and also writes to stderr; capturing stderr
// keeps it out of the test output and lets the test check it.
TEST(Logging, PanicEntryIsRecorded) {
  testing::LogCapture capture;
  ::testing::internal::CaptureStderr();
  record_panic("src/x.cpp:10:5", "boom");
  auto err = ::testing::internal::GetCapturedStderr();
  auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "ERROR");
  EXPECT_EQ(entries[0].target, "panic");
  EXPECT_EQ(entries[0].message, "PANIC at src/x.cpp:10:5: boom");
  EXPECT_NE(err.find("boom"), std::string::npos);
}

// EXPECT_EXIT runs fatal in a child process, which must print the message and exit with code 101.
TEST(LoggingDeathTest, FatalRecordsAndExitsWith101) {
  EXPECT_EXIT(fatal("Failed to initialize database"), ::testing::ExitedWithCode(101),
              "Failed to initialize database");
}

// NO_COLOR set but empty still leaves colour on; a non-empty value turns it off, and the plain
// line shows +00:00 written as Z.
TEST(Logging, ColourFollowsNoColor) {
  LogEntry entry{"2026-01-01T00:00:00.5+00:00", "INFO", "tavrin::x", "hello"};
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(colour_from_env());
  EXPECT_NE(format_line(entry, colour_from_env()).find("\x1b["), std::string::npos);
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(colour_from_env());
  auto line = format_line(entry, colour_from_env());
  EXPECT_EQ(line.find("\x1b["), std::string::npos);
  EXPECT_EQ(line, "2026-01-01T00:00:00.5Z  INFO tavrin::x: hello\n");
  ::unsetenv("NO_COLOR");
}

// The registry is built once as a function-local static and shared by every call; a failed invoke
// records a test failure and yields null.
json::OrderedJson call(const std::string& name, const json::Json& args) {
  static auto registry = commands::build_command_registry();
  auto result = registry.invoke(name, args, {});
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(nullptr);
}

TEST(LogCommands, GetLogsDefaultsTo100AndCountsAll) {
  testing::LogCapture capture;
  for (int i = 0; i < 150; ++i) info("tavrin::x", "line {}", i);
  auto result = call("get_logs", json::Json::object());
  ASSERT_EQ(result["entries"].size(), 100u);
  EXPECT_EQ(result["total_count"], 150);
  EXPECT_EQ(result["entries"][0]["message"], "line 50");
  EXPECT_EQ(result["entries"][99]["message"], "line 149");
  auto keys = std::vector<std::string>{};
  for (auto& [key, _] : result["entries"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "target", "message"}));
  EXPECT_EQ(json::dump(result).rfind("{\"entries\":", 0), 0u);

  EXPECT_EQ(call("get_logs", {{"count", 0}})["entries"].size(), 0u);
  EXPECT_EQ(call("get_logs", {{"count", 0}})["total_count"], 150);
  EXPECT_EQ(call("get_logs", {{"count", nullptr}})["entries"].size(), 100u);
  EXPECT_EQ(call("get_logs", {{"count", 100000}})["entries"].size(), 150u);
  EXPECT_EQ(call("get_all_logs", json::Json::object())["entries"].size(), 150u);
}

// clear_logs returns null and then logs its own entry, so exactly one entry remains, even after
// clearing a second time.
TEST(LogCommands, ClearLeavesOnlyItsOwnEntry) {
  testing::LogCapture capture;
  info("tavrin::x", "before");
  EXPECT_TRUE(call("clear_logs", json::Json::object()).is_null());
  auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Log buffer cleared");
  EXPECT_EQ(entries[0].level, "INFO");
  EXPECT_EQ(entries[0].target, "tavrin::commands::logs");
  call("clear_logs", json::Json::object());
  EXPECT_EQ(capture.entries().size(), 1u);
}

}  // namespace
}  // namespace tavrin::logging
