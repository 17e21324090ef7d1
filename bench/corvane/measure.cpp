/*
 * Runs each engine in a child of its own and drives the children in turn through one-line text
 * requests, so every engine gets the same order of work. That order is create, build by slices,
 * timed passes at each beam width, then finish with peak memory, save time and the first query's
 * ids. Afterwards a further child per engine reopens the saved files and answers the first query
 * again. If its ids line matches the one from before the save, reopen_matches is set. Replies
 * carry 17-digit doubles as text, which the parent parses into EngineResult. A failed reply
 * records the step and ends that engine's session, so later steps skip it.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "child_process.h"

namespace corvane_bench {

namespace {

namespace fs = std::filesystem;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process, so threads started by an engine count too.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string ids_text(const std::vector<std::uint64_t>& ids) {
  std::string text;
  for (std::uint64_t id : ids) text += " " + std::to_string(id);
  return text;
}

// 17 significant digits let a double pass through text to the parent without changing value.
std::string text_of(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// Calls `fn(key, rest of the line, line)` for each line of a child's reply.
template <class Fn>
void for_each_line(const std::string& text, Fn fn) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The first word is the key; fn gets the stream positioned after it plus the whole line for
    // exact comparison.
    std::istringstream in(line);
    std::string key;
    in >> key;
    fn(key, in, line);
  }
}

// What an engine's child holds and answers. Requests, one line each:
//   "create"                 -> "fixed <ef>" (one beam width of its own) or "free"
//   "add <from> <to>"        -> "<wall seconds> <cpu seconds>" of adding those vectors
//   "search <ef> <recall?>"  -> "<seconds> <mean recall>" of one pass over the queries
//                               (recall computed only when asked, else 0)
//   "finish"                 -> "peak <bytes>", "save <seconds>", "first <ids...>" lines
class EngineChild {
 public:
  EngineChild(const Engine& engine, const Dataset& data, const IndexShape& shape, const RunSettings& settings,
              fs::path directory)
      : engine_(engine), data_(data), shape_(shape), settings_(settings), directory_(std::move(directory)) {}

  std::string serve(const std::string& request) {
    std::istringstream in(request);
    std::string verb;
    in >> verb;
    if (verb == "create") return create();
    if (verb == "add") {
      std::size_t from = 0, to = 0;
      in >> from >> to;
      return add(from, to);
    }
    if (verb == "search") {
      std::size_t ef = 0;
      int with_recall = 0;
      in >> ef >> with_recall;
      return search(ef, with_recall != 0);
    }
    if (verb == "finish") return finish();
    throw std::runtime_error("unknown request: " + request);
  }

 private:
  std::string create() {
    // The peak is reset and the resident size taken before the index exists, so finish reports
    // only the growth since then.
    reset_peak_memory();
    base_bytes_ = resident_bytes();
    index_ = engine_.create(shape_, directory_);
    // An engine with a beam width of its own for this k reports it, and the parent then searches
    // at that width alone.
    const auto fixed = index_->fixed_ef(settings_.k);
    return fixed ? "fixed " + std::to_string(*fixed) : std::string("free");
  }

  std::string add(std::size_t from, std::size_t to) {
    const double wall = now_seconds();
    const double cpu = cpu_seconds();
    // Adds base rows [from, to); the parent must send from <= to.
    index_->add(data_.vector(from), to - from);
    return text_of(now_seconds() - wall) + " " + text_of(cpu_seconds() - cpu);
  }

  std::string search(std::size_t ef, bool with_recall) {
    const double start = now_seconds();
    // All queries in one call; the answers stay in ids_ for the recall below.
    index_->search_all(data_.queries.data(), data_.query_count, data_.spec.dimension, settings_.k, ef, ids_);
    const double seconds = now_seconds() - start;
    double recall = 0;
    if (with_recall) {
      // Recall is averaged over the queries. The parent asks for it only on the first pass at each
      // width, so later passes time the search alone.
      for (std::size_t q = 0; q < data_.query_count; ++q) recall += recall_at_k(ids_[q], data_.truth_of(q), data_.k);
      recall /= static_cast<double>(data_.query_count);
    }
    return text_of(seconds) + " " + text_of(recall);
  }

  std::string finish() {
    // The peak is read before saving, so memory used by the save is not counted.
    std::string out = "peak " + text_of(peak_resident_bytes() - base_bytes_) + "\n";
    const double save = now_seconds();
    index_->save(directory_);
    out += "save " + text_of(now_seconds() - save) + "\n";
    std::vector<std::uint64_t> ids;
    // Uses the engine's own width or reopen_ef, the same choice reopen makes, so the two id lines
    // can match.
    index_->search(data_.query(0), settings_.k, index_->fixed_ef(settings_.k).value_or(settings_.reopen_ef), ids);
    return out + "first" + ids_text(ids) + "\n";
  }

  const Engine& engine_;
  const Dataset& data_;
  const IndexShape& shape_;
  const RunSettings& settings_;
  fs::path directory_;
  std::unique_ptr<AnnIndex> index_;
  double base_bytes_ = 0;
  std::vector<std::vector<std::uint64_t>> ids_;
};

// Lines: "reopen <seconds>", "peak <bytes>", "first <ids...>".
std::string reopen(const Engine& engine, const Dataset& data, const IndexShape& shape, const RunSettings& settings,
                   const fs::path& directory) {
  reset_peak_memory();
  const double base = resident_bytes();
  std::vector<std::uint64_t> ids;
  // Timing starts before open, so the reopen seconds cover loading plus the first search.
  const double start = now_seconds();
  auto index = engine.open(shape, directory);
  index->search(data.query(0), settings.k, index->fixed_ef(settings.k).value_or(settings.reopen_ef), ids);
  const double seconds = now_seconds() - start;
  return "reopen " + text_of(seconds) + "\npeak " + text_of(peak_resident_bytes() - base) + "\nfirst" +
         ids_text(ids) + "\n";
}

// One engine during a run: its child, its beam widths and what its replies gave so far.
struct Contestant {
  const Engine* engine;
  fs::path directory;
  std::unique_ptr<EngineChild> state;  // the child's copy is the one that works
  std::unique_ptr<ChildSession> session;
  EngineResult result;
  std::vector<std::size_t> efs;
  std::vector<double> best_seconds;  // per entry of `efs`
  std::vector<double> recalls;
  // The built index's "first ..." line, kept to compare verbatim with the reopened one.
  std::string first_built;

  // The session is dropped after a failure or after finish, and live() turns false at either.
  bool live() const { return session != nullptr; }

  // The reply to `request`, or nothing after recording the failure and ending the child.
  std::optional<std::string> ask(const std::string& request, const char* step) {
    const ChildOutcome outcome = session->ask(request);
    if (outcome.ok) return outcome.text;
    result.error = std::string(step) + ": " + outcome.error;
    // Ending the session here makes every later step skip this engine.
    session.reset();
    return std::nullopt;
  }
};

void start(Contestant& c, const Dataset& data, const IndexShape& shape, const RunSettings& settings) {
  std::error_code ignored;
  // Leftovers from an earlier run or round are removed first and a failure to remove is ignored;
  // create_directories throws if it fails.
  fs::remove_all(c.directory, ignored);
  fs::create_directories(c.directory);
  c.state = std::make_unique<EngineChild>(*c.engine, data, shape, settings, c.directory);
  EngineChild* state = c.state.get();
  // The lambda captures the raw pointer, so c.state must stay alive while c.session exists.
  c.session = std::make_unique<ChildSession>([state](const std::string& request) { return state->serve(request); });
  const auto reply = c.ask("create", "create");
  if (!reply) return;
  c.efs = settings.efs;
  // For example, the reply "fixed 128" replaces the requested widths with {128}; substr(6) skips
  // "fixed ".
  if (reply->rfind("fixed ", 0) == 0) {
    c.result.fixed_ef = true;
    c.efs = {std::stoul(reply->substr(6))};
  }
  c.best_seconds.assign(c.efs.size(), 0);
  c.recalls.assign(c.efs.size(), 0);
}

void add(Contestant& c, std::size_t from, std::size_t to) {
  const auto reply = c.ask("add " + std::to_string(from) + " " + std::to_string(to), "build");
  if (!reply) return;
  std::istringstream in(*reply);
  double wall = 0, cpu = 0;
  in >> wall >> cpu;
  // Build time is the sum of the wall and CPU time of every slice.
  c.result.build_seconds += wall;
  c.result.build_cpu_seconds += cpu;
}

void search(Contestant& c, std::size_t ef, std::size_t pass) {
  const auto at = std::find(c.efs.begin(), c.efs.end(), ef);
  // Widths this engine does not use are skipped, because measure_engines loops over the union of
  // all engines' widths.
  if (at == c.efs.end()) return;
  const auto reply = c.ask("search " + std::to_string(ef) + " " + (pass == 0 ? "1" : "0"), "search");
  if (!reply) return;
  const std::size_t i = static_cast<std::size_t>(at - c.efs.begin());
  std::istringstream in(*reply);
  double seconds = 0, recall = 0;
  in >> seconds >> recall;
  // The first pass sets the time and later passes keep the fastest; passes of 0.41, 0.39 and 0.40
  // s leave 0.39.
  if (pass == 0 || seconds < c.best_seconds[i]) c.best_seconds[i] = seconds;
  if (pass == 0) c.recalls[i] = recall;
}

void finish(Contestant& c, const Dataset& data) {
  const auto reply = c.ask("finish", "save");
  if (!reply) return;
  for (std::size_t i = 0; i < c.efs.size(); ++i) {
    // QPS is the query count over the fastest pass, so 1,000 queries in 0.25 s give 4,000; points
    // follow the order of efs.
    c.result.points.push_back({c.efs[i], c.recalls[i], static_cast<double>(data.query_count) / c.best_seconds[i]});
  }
  for_each_line(*reply, [&](const std::string& key, std::istringstream& in, const std::string& line) {
    if (key == "peak") {
      in >> c.result.peak_bytes;
    } else if (key == "save") {
      in >> c.result.save_seconds;
    } else if (key == "first") {
      c.first_built = line;
    }
  });
  // Ending the session after finish makes this contestant no longer live.
  c.session.reset();
}

void measure_reopen(Contestant& c, const Dataset& data, const IndexShape& shape, const RunSettings& settings) {
  const ChildOutcome reopened =
      run_in_child([&] { return reopen(*c.engine, data, shape, settings, c.directory); });
  if (!reopened.ok) {
    c.result.error = "reopen: " + reopened.error;
    return;
  }
  for_each_line(reopened.text, [&](const std::string& key, std::istringstream& in, const std::string& line) {
    if (key == "reopen") {
      in >> c.result.reopen_seconds;
    } else if (key == "peak") {
      in >> c.result.reopen_peak_bytes;
    } else if (key == "first") {
      // An empty first_built never matches, so a finish without a first line means the reopen does
      // not match.
      c.result.reopen_matches = !c.first_built.empty() && line == c.first_built;
    }
  });
}

}  // namespace

std::vector<EngineResult> measure_engines(const std::vector<const Engine*>& engines, const Dataset& data,
                                          const IndexShape& shape, const RunSettings& settings) {
  std::vector<Contestant> contestants(engines.size());
  for (std::size_t e = 0; e < engines.size(); ++e) {
    Contestant& c = contestants[e];
    c.engine = engines[e];
    c.result.engine = engines[e]->name;
    c.directory = settings.directory / engines[e]->name;
    start(c, data, shape, settings);
  }

  // Builds: one slice of the data per engine in turn; engines that add everything in
  // one call build alone afterwards.
  const std::size_t turns = std::max<std::size_t>(1, settings.build_turns);
  // For example, 10,000 vectors in 4 turns give slices of 2,500, added to each engine in turn;
  // build_turns 0 counts as 1.
  const std::size_t slice = std::max<std::size_t>(1, (data.count + turns - 1) / turns);
  for (std::size_t from = 0; from < data.count; from += slice) {
    for (Contestant& c : contestants) {
      if (c.live() && !c.engine->adds_at_once) add(c, from, std::min(data.count, from + slice));
    }
  }
  for (Contestant& c : contestants) {
    // These engines build alone after the interleaved slices, with every vector in one call.
    if (c.live() && c.engine->adds_at_once) add(c, 0, data.count);
  }

  // Searches: every beam width any engine uses, one pass per engine in turn.
  std::vector<std::size_t> efs;
  // Gathers the union of all contestants' widths, sorted and deduplicated below, so every engine
  // is searched in ascending ef order.
  for (const Contestant& c : contestants) efs.insert(efs.end(), c.efs.begin(), c.efs.end());
  std::sort(efs.begin(), efs.end());
  efs.erase(std::unique(efs.begin(), efs.end()), efs.end());
  for (std::size_t ef : efs) {
    // At each width, pass 0 of every engine runs before pass 1 of any, which interleaves the
    // timings.
    for (std::size_t pass = 0; pass < std::max<std::size_t>(1, settings.repeats); ++pass) {
      for (Contestant& c : contestants) {
        if (c.live()) search(c, ef, pass);
      }
    }
  }

  // Every engine finishes, and so has saved, before any reopen starts.
  for (Contestant& c : contestants) {
    if (c.live()) finish(c, data);
  }
  for (Contestant& c : contestants) {
    // Only engines without an error so far are reopened; a reopen failure then sets the error.
    if (c.result.ok()) measure_reopen(c, data, shape, settings);
  }
  std::vector<EngineResult> results;
  for (Contestant& c : contestants) results.push_back(std::move(c.result));
  return results;
}

}  // namespace corvane_bench
