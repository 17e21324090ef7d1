/*
 * Implements a process-wide logger: emit checks the installed Filter, builds a LogEntry,
 * optionally writes a formatted line to stdout or stderr and appends the entry to the in-memory
 * LogBuffer ring. install or init_logging must run first, since enabled returns false until then.
 * The logger, the buffer and the output mutex are allocated once and never freed, so threads can
 * still log during exit. Uncaught exceptions and fatal both go through record_panic, which writes
 * to the buffer and stderr before the process exits at once.
 */
#include "logging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "time/rfc3339.h"

namespace tavrin::logging {
namespace {

constexpr int kOff = 5;

struct Logger {
  std::shared_mutex mutex;
  Filter filter;
  LineOutput output = LineOutput::None;
  bool colour = false;
};

std::atomic<bool> g_installed{false};
std::atomic<bool> g_panic_hook_installed{false};

Logger& logger() {
  static auto* instance = new Logger();  // never destroyed: threads may log during exit
  return *instance;
}

std::mutex& stdout_mutex() {
  // Leaked for the same reason as the logger; it serialises whole lines so that concurrent writers
  // never interleave.
  static auto* m = new std::mutex();
  return *m;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int> parse_threshold(std::string_view text) {
  auto word = lower(text);
  // Level words match case-insensitively, so WARN and warn are the same.
  if (word == "off") return kOff;
  if (word == "error") return int(Level::Error);
  if (word == "warn") return int(Level::Warn);
  if (word == "info") return int(Level::Info);
  if (word == "debug") return int(Level::Debug);
  if (word == "trace") return int(Level::Trace);
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Targets are non-empty runs of letters, digits, underscores, colons, hyphens and dots, so
// tavrin::commands is valid and "a b" is not.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.')) {
      return false;
    }
  }
  return true;
}

void terminate_handler() {
  std::string payload = "unknown panic payload";
  // Recovers the message of the exception that led to terminate when it derives from
  // std::exception; otherwise the default payload stays.
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      payload = e.what();
    } catch (...) {
    }
  }
  record_panic("<unknown>:0:0", payload);
  std::_Exit(101);
}

void install_panic_hook() {
  if (!g_panic_hook_installed.exchange(true)) std::set_terminate(terminate_handler);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

json::OrderedJson to_json(const LogEntry& entry) {
  return {{"timestamp", entry.timestamp},
          {"level", entry.level},
          {"target", entry.target},
          {"message", entry.message}};
}

// ---- LogBuffer ------------------------------------------------------------------------

LogBuffer::LogBuffer() { ring_.resize(kCapacity); }

void LogBuffer::push(LogEntry entry) {
  std::unique_lock lock(mutex_);
  // When the ring is full, head_ points at the oldest entry, which is overwritten before head_
  // advances; with a capacity of 3, a push onto a full ring at head_ 0 writes slot 0 and slot 1
  // becomes the oldest.
  if (size_ >= kCapacity) {
    ring_[head_] = std::move(entry);
    head_ = (head_ + 1) % kCapacity;
    return;
  }
  ring_[(head_ + size_) % kCapacity] = std::move(entry);
  ++size_;
}

std::vector<LogEntry> LogBuffer::get_recent(std::size_t count) const {
  std::shared_lock lock(mutex_);
  std::size_t take = std::min(count, size_);
  std::vector<LogEntry> out;
  out.reserve(take);
  // Returns the newest take entries, oldest first: with size_ 5 and count 2, i runs over 3 and 4.
  for (std::size_t i = size_ - take; i < size_; ++i) out.push_back(ring_[(head_ + i) % kCapacity]);
  return out;
}

std::vector<LogEntry> LogBuffer::get_all() const { return get_recent(kCapacity); }

std::size_t LogBuffer::len() const {
  std::shared_lock lock(mutex_);
  return size_;
}

void LogBuffer::clear() {
  std::unique_lock lock(mutex_);
  // Overwrites the used slots with empty entries so their strings are released; the ring keeps its
  // size.
  for (std::size_t i = 0; i < size_; ++i) ring_[(head_ + i) % kCapacity] = LogEntry{};
  head_ = 0;
  size_ = 0;
}

LogBuffer& log_buffer() {
  static auto* buffer = new LogBuffer();
  return *buffer;
}

// ---- Filter ---------------------------------------------------------------------------

std::optional<Filter::Directive> Filter::parse_directive(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    // Without an equals sign, a level word sets the default threshold and is stored with an empty
    // target.
    if (auto threshold = parse_threshold(text)) return Directive{"", *threshold};
    // A bare target enables every level for it.
    if (valid_target(text)) return Directive{std::string(text), int(Level::Trace)};
    return std::nullopt;
  }
  auto target = trim(text.substr(0, eq));
  auto threshold = parse_threshold(trim(text.substr(eq + 1)));
  if (!threshold || !valid_target(target)) return std::nullopt;
  return Directive{std::string(target), *threshold};
}

void Filter::add(Directive directive) {
  if (directive.target.empty()) {
    default_threshold_ = directive.threshold;
    return;
  }
  // A repeated target replaces the earlier threshold, so the last directive for a target wins.
  for (auto& existing : targeted_) {
    if (existing.target == directive.target) {
      existing.threshold = directive.threshold;
      return;
    }
  }
  // Inserted before the first shorter target, so the list stays longest first and enabled matches
  // the most specific prefix: with tavrin=warn and tavrin::commands=debug, target
  // tavrin::commands::sites uses debug.
  auto at = std::find_if(targeted_.begin(), targeted_.end(), [&](const Directive& d) {
    return d.target.size() < directive.target.size();
  });
  targeted_.insert(at, std::move(directive));
}

std::optional<Filter> Filter::parse(std::string_view directives, bool strict) {
  Filter filter;
  std::size_t start = 0;
  // The <= allows one more pass after the last comma, so the final segment is read; empty segments
  // from ",," or a trailing comma are skipped.
  while (start <= directives.size()) {
    auto end = directives.find(',', start);
    if (end == std::string_view::npos) end = directives.size();
    auto part = trim(directives.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    auto directive = parse_directive(part);
    if (directive) {
      filter.add(std::move(*directive));
    } else if (strict) {
      return std::nullopt;
    }
  }
  return filter;
}

std::optional<Filter> Filter::parse_strict(std::string_view directives) { return parse(directives, true); }

Filter Filter::parse_lenient(std::string_view directives) { return *parse(directives, false); }

Filter Filter::from_env() {
  const char* value = std::getenv(std::string(kFilterEnv).c_str());
  // An unset or empty variable, or one that fails strict parsing, falls back to the built-in
  // default filter.
  if (value && *value) {
    if (auto filter = parse_strict(value)) return *filter;
  }
  return parse_lenient(kDefaultFilter);
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& directive : targeted_) {
    // Matching is by plain string prefix, so the first and longest matching target decides, and
    // the default applies only when none matches.
    if (target.starts_with(directive.target)) return int(level) >= directive.threshold;
  }
  return int(level) >= default_threshold_;
}

// ---- Events ---------------------------------------------------------------------------

std::string build_message(std::optional<std::string> message, std::span<const Field> fields) {
  std::string text;
  auto visit = [&text](std::string_view name, std::string_view value) {
    // A field named message replaces everything gathered so far; other fields append as name:
    // value, so message "hi" with field a=1 gives "hi, a: 1".
    if (name == "message") {
      text.assign(value);
    } else if (text.empty()) {
      text = fmt::format("{}: {}", name, value);
    } else {
      text += fmt::format(", {}: {}", name, value);
    }
  };
  if (message) visit("message", *message);
  for (const auto& field : fields) visit(field.name, field.value);
  return text;
}

bool colour_from_env() {
  const char* value = std::getenv("NO_COLOR");
  return !(value && *value);
}

std::string format_line(const LogEntry& entry, bool colour) {
  // Timestamps in the line are the short "Z" form; the buffer keeps the stored form.
  std::string stamp = entry.timestamp;
  // Only an exact +00:00 suffix is shortened to Z; other offsets stay as stored.
  if (stamp.ends_with("+00:00")) stamp.replace(stamp.size() - 6, 6, "Z");
  // The {:>5} format right-aligns the level in five columns, so INFO prints as " INFO" and the
  // lines stay aligned.
  if (!colour) return fmt::format("{} {:>5} {}: {}\n", stamp, entry.level, entry.target, entry.message);
  std::string_view code = "32";
  if (entry.level == "TRACE") code = "35";
  if (entry.level == "DEBUG") code = "34";
  if (entry.level == "WARN") code = "33";
  if (entry.level == "ERROR") code = "31";
  return fmt::format("\x1b[2m{}\x1b[0m \x1b[{}m{:>5}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", stamp, code, entry.level,
                     entry.target, entry.message);
}

bool install(Filter filter, LineOutput output) {
  // Only the first call installs; later calls return false and leave the filter and output
  // unchanged.
  if (g_installed.exchange(true)) return false;
  log_buffer();
  install_panic_hook();
  auto& state = logger();
  std::unique_lock lock(state.mutex);
  state.filter = std::move(filter);
  state.output = output;
  state.colour = colour_from_env();
  return true;
}

void init_logging(LineOutput output) {
  // The buffer and the panic hook are set up before install, so a failed install can still report
  // through fatal.
  log_buffer();
  install_panic_hook();
  if (!install(Filter::from_env(), output)) fatal("failed to set global default subscriber");
  info(kTarget, "Logging initialized");
}

void set_filter(Filter filter) {
  auto& state = logger();
  std::unique_lock lock(state.mutex);
  state.filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  if (!g_installed.load(std::memory_order_acquire)) return false;
  auto& state = logger();
  std::shared_lock lock(state.mutex);
  return state.filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::optional<std::string> message,
          std::initializer_list<Field> fields) {
  if (!enabled(level, target)) return;
  LogEntry entry{time::now_rfc3339(), std::string(level_name(level)), std::string(target),
                 build_message(std::move(message), std::span<const Field>(fields.begin(), fields.size()))};
  auto& state = logger();
  LineOutput output;
  bool colour;
  {
    // Output and colour are copied under the shared lock so that the write below runs without
    // holding the logger lock.
    std::shared_lock lock(state.mutex);
    output = state.output;
    colour = state.colour;
  }
  if (output != LineOutput::None) {
    auto line = format_line(entry, colour);
    FILE* stream = output == LineOutput::Stdout ? stdout : stderr;
    std::lock_guard lock(stdout_mutex());
    std::fwrite(line.data(), 1, line.size(), stream);
    // Each line is flushed at once so it is visible even if the process exits abruptly afterwards.
    std::fflush(stream);
  }
  // The entry is buffered even when line output is None.
  log_buffer().push(std::move(entry));
}

// ---- Panic path -----------------------------------------------------------------------

std::string location_text(const std::source_location& where) {
  return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

void record_panic(std::string_view location, std::string_view payload) {
  // Writes straight to the buffer and stderr, bypassing the filter and the installed flag, so a
  // panic is recorded even before logging is installed.
  log_buffer().push(LogEntry{time::now_rfc3339(), "ERROR", "panic",
                             fmt::format("PANIC at {}: {}", location, payload)});
  auto text = fmt::format("thread panicked at {}:\n{}\n", location, payload);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message, const std::source_location& where) {
  record_panic(location_text(where), message);
  // _Exit skips destructors and atexit handlers, so stdout is flushed by hand first.
  std::fflush(stdout);
  std::_Exit(101);
}

}  // namespace tavrin::logging
