#include "measure.h"

#include <chrono>
#include <ctime>
#include <sstream>

#include "child_process.h"

namespace corvane_bench {

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

SearchPoint measure_search(AnnIndex& index, const Dataset& data, std::size_t ef, const RunSettings& settings) {
  std::vector<std::vector<std::uint64_t>> ids;
  double recall_sum = 0;
  double best = 0;
  for (std::size_t pass = 0; pass < std::max<std::size_t>(1, settings.repeats); ++pass) {
    const double start = now_seconds();
    index.search_all(data.queries.data(), data.query_count, data.spec.dimension, settings.k, ef, ids);
    const double seconds = now_seconds() - start;
    if (pass == 0 || seconds < best) best = seconds;
    if (pass == 0) {
      for (std::size_t q = 0; q < data.query_count; ++q) recall_sum += recall_at_k(ids[q], data.truth_of(q), data.k);
    }
  }
  return {ef, recall_sum / static_cast<double>(data.query_count), static_cast<double>(data.query_count) / best};
}

// Build, searches and save. Lines: "build <wall> <cpu>", "fixed" (one beam width of the
// engine's own), "point <ef> <recall> <qps>", "peak <bytes>", "save <seconds>",
// "first <ids...>".
std::string build_and_search(const Engine& engine, const Dataset& data, const IndexShape& shape,
                             const RunSettings& settings) {
  std::ostringstream out;
  out.precision(17);
  reset_peak_memory();
  const double base = resident_bytes();
  auto index = engine.create(shape, settings.directory);
  const double wall = now_seconds();
  const double cpu = cpu_seconds();
  index->add(data.base.data(), data.count);
  out << "build " << now_seconds() - wall << ' ' << cpu_seconds() - cpu << '\n';

  std::vector<std::size_t> efs = settings.efs;
  if (const auto fixed = index->fixed_ef(settings.k)) {
    efs = {*fixed};
    out << "fixed\n";
  }
  for (std::size_t ef : efs) {
    const SearchPoint point = measure_search(*index, data, ef, settings);
    out << "point " << point.ef << ' ' << point.recall << ' ' << point.qps << '\n';
  }
  out << "peak " << peak_resident_bytes() - base << '\n';

  const double save = now_seconds();
  index->save(settings.directory);
  out << "save " << now_seconds() - save << '\n';
  std::vector<std::uint64_t> ids;
  index->search(data.query(0), settings.k, index->fixed_ef(settings.k).value_or(settings.reopen_ef), ids);
  out << "first" << ids_text(ids) << '\n';
  return out.str();
}

// Lines: "reopen <seconds>", "peak <bytes>", "first <ids...>".
std::string reopen(const Engine& engine, const Dataset& data, const IndexShape& shape, const RunSettings& settings) {
  std::ostringstream out;
  out.precision(17);
  reset_peak_memory();
  const double base = resident_bytes();
  std::vector<std::uint64_t> ids;
  const double start = now_seconds();
  auto index = engine.open(shape, settings.directory);
  index->search(data.query(0), settings.k, index->fixed_ef(settings.k).value_or(settings.reopen_ef), ids);
  out << "reopen " << now_seconds() - start << '\n';
  out << "peak " << peak_resident_bytes() - base << '\n';
  out << "first" << ids_text(ids) << '\n';
  return out.str();
}

// Calls `fn(key, rest of the line, line)` for each line of a child's report.
template <class Fn>
void for_each_line(const std::string& text, Fn fn) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    fn(key, in, line);
  }
}

}  // namespace

EngineResult measure_engine(const Engine& engine, const Dataset& data, const IndexShape& shape,
                            const RunSettings& settings) {
  EngineResult result;
  result.engine = engine.name;
  const ChildOutcome built = run_in_child([&] { return build_and_search(engine, data, shape, settings); });
  if (!built.ok) {
    result.error = "build: " + built.error;
    return result;
  }
  std::string first_built;
  for_each_line(built.text, [&](const std::string& key, std::istringstream& in, const std::string& line) {
    if (key == "build") {
      in >> result.build_seconds >> result.build_cpu_seconds;
    } else if (key == "fixed") {
      result.fixed_ef = true;
    } else if (key == "point") {
      SearchPoint point{};
      in >> point.ef >> point.recall >> point.qps;
      result.points.push_back(point);
    } else if (key == "peak") {
      in >> result.peak_bytes;
    } else if (key == "save") {
      in >> result.save_seconds;
    } else if (key == "first") {
      first_built = line;
    }
  });

  const ChildOutcome reopened = run_in_child([&] { return reopen(engine, data, shape, settings); });
  if (!reopened.ok) {
    result.error = "reopen: " + reopened.error;
    return result;
  }
  for_each_line(reopened.text, [&](const std::string& key, std::istringstream& in, const std::string& line) {
    if (key == "reopen") {
      in >> result.reopen_seconds;
    } else if (key == "peak") {
      in >> result.reopen_peak_bytes;
    } else if (key == "first") {
      result.reopen_matches = !first_built.empty() && line == first_built;
    }
  });
  return result;
}

}  // namespace corvane_bench
