// The process-wide logger and the in-memory log buffer.
//
// Every event that passes the level filter becomes one line on standard output and one
// entry in `log_buffer()`, the ring of the last 5000 entries that the interface reads.
// Targets are module paths ("tavrin::commands::logs"); the filter matches them by prefix.
// All functions are safe to call from any thread. Nothing holds the buffer's lock while it
// logs, so logging from inside the logger cannot deadlock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "json/json.h"

namespace tavrin::logging {

inline constexpr std::string_view kTarget = "tavrin::logging";
inline constexpr std::string_view kFilterEnv = "TAVRIN_LOG";
inline constexpr std::string_view kDefaultFilter = "info,tavrin=debug";

enum class Level : std::uint8_t { Trace = 0, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

struct LogEntry {
  std::string timestamp;
  std::string level;
  std::string target;
  std::string message;
};

json::OrderedJson to_json(const LogEntry& entry);

// A ring of the newest `kCapacity` entries, oldest first. Its storage is taken once at
// creation. Readers copy out under a shared lock; writers take it exclusively.
class LogBuffer {
 public:
  static constexpr std::size_t kCapacity = 5000;

  LogBuffer();
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Appends `entry`, dropping the oldest when the buffer is full.
  void push(LogEntry entry);
  // Copies of the newest `count` entries (all when fewer are held), oldest first.
  std::vector<LogEntry> get_recent(std::size_t count) const;
  std::vector<LogEntry> get_all() const;
  std::size_t len() const;
  void clear();

 private:
  mutable std::shared_mutex mutex_;
  std::vector<LogEntry> ring_;
  std::size_t head_ = 0;  // index of the oldest entry
  std::size_t size_ = 0;
};

// The one buffer of the process, created on first use and never destroyed (so threads
// still running at exit can log safely).
LogBuffer& log_buffer();

// Level filter: comma-separated directives, each "level", "target=level" or "target".
// The directive with the longest matching target prefix decides; a bare level sets the
// default. Levels: off, error, warn, info, debug, trace (any letter case).
class Filter {
 public:
  // Every directive must parse, else nullopt.
  static std::optional<Filter> parse_strict(std::string_view directives);
  // Directives that do not parse are skipped.
  static Filter parse_lenient(std::string_view directives);
  // The filter variable when it is set, non-empty and parses; else the default directives.
  static Filter from_env();

  bool enabled(Level level, std::string_view target) const;

 private:
  // Splits at commas and adds each directive in order; an unreadable one fails the
  // whole text when `strict`, else it is skipped.
  static std::optional<Filter> parse(std::string_view directives, bool strict);

  struct Directive {
    std::string target;  // empty: the default
    int threshold;       // lowest enabled level; 5 = off
  };
  static std::optional<Directive> parse_directive(std::string_view text);
  void add(Directive directive);

  int default_threshold_ = 5;        // nothing enabled without directives
  std::vector<Directive> targeted_;  // longest target first
};

// A named field of an event, already rendered: text unquoted, other kinds in debug form.
struct Field {
  std::string name;
  std::string value;
};

// The message of an event: a "message" field replaces the text; any other field sets it to
// "{name}: {value}" while it is empty and appends ", {name}: {value}" afterwards.
std::string build_message(std::optional<std::string> message, std::span<const Field> fields);

// Where the log lines go besides the buffer. The application writes them to standard
// output; the developer tool keeps its standard output for results.
enum class LineOutput { None, Stdout, Stderr };

// Installs the panic hook, the filter from the environment, the line writer and the
// buffer layer, then logs "Logging initialized". A second call is fatal ("failed to set
// global default subscriber").
void init_logging(LineOutput output = LineOutput::Stdout);

// Installs the logger with a given filter (tests and tools). Returns false when a logger
// is installed already.
bool install(Filter filter, LineOutput output);

// Replaces the installed filter (tests).
void set_filter(Filter filter);

bool enabled(Level level, std::string_view target);

// Records one event when it passes the filter. No-op before the logger is installed.
void emit(Level level, std::string_view target, std::optional<std::string> message,
          std::initializer_list<Field> fields = {});

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}

// The panic path: records an "ERROR" entry with target "panic" and message
// "PANIC at {file}:{line}:{column}: {payload}", then prints the panic to standard error.
void record_panic(std::string_view location, std::string_view payload);

std::string location_text(const std::source_location& where);

// A failure the program cannot go on from: recorded through the panic path, written to
// standard error, and the process exits with status 101.
[[noreturn]] void fatal(std::string_view message,
                        const std::source_location& where = std::source_location::current());

// Whether stdout lines carry colour: on unless NO_COLOR is set to a non-empty value.
bool colour_from_env();

// One stdout line: UTC timestamp, level, target, message.
std::string format_line(const LogEntry& entry, bool colour);

}  // namespace tavrin::logging
