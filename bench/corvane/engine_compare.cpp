// Corvane against hnswlib and FAISS on the same generated data, in one run on one
// machine: build time, recall@10 and QPS per beam width, QPS at recall 0.95, peak memory,
// save and reopen-to-first-result, and the ratios Corvane/peer. Each engine runs single-
// threaded in child processes of its own, the engines taking turns (see measure.h).
// README.md explains the modes and the columns; `--help` lists the options.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane_core/index/hnsw/native.h"
#include "corvane_engines.h"
#include "datasets.h"
#include "faiss_peer.h"
#include "hnswlib_peer.h"
#include "measure.h"
#include "report.h"
#include "support/temp_dir.h"

namespace {

using namespace corvane_bench;
namespace fs = std::filesystem;

// The recall at which QPS is looked up, passed to both the per-run report and the scale table.
constexpr double kRecallTarget = 0.95;
// The beam width whose recall the scale table shows: the collection's own for k = 10.
constexpr std::size_t kScaleRecallEf = 128;

// Command-line settings. The defaults are the full run; --short and --scale overwrite several
// fields at once.
struct Options {
  std::vector<std::size_t> counts = {10'000};
  std::size_t queries = 1'000;
  std::vector<std::string> datasets = {"clustered-384", "clustered-1536", "uniform-1536"};
  std::vector<std::string> engines = {"corvane", "corvane-collection", "hnswlib", "faiss"};
  std::vector<std::size_t> efs = {10, 16, 32, 64, 128, 256, 512};
  std::size_t rounds = 1;
  std::size_t repeats = 3;
  // A fixed default, so that separate runs generate the same data.
  std::uint64_t seed = 20'261'217;
  fs::path workdir;
  double check_recall = -1;  // < 0: no check
};

const char* const kUsage = R"(usage: corvane_engine_compare [options]
  --short              CI size: 2,000 vectors, 200 queries, clustered-384 and uniform-1536,
                       ef 10,32,128, one timed pass (about 15 s)
  --scale              the scale curve: every data set at 10,000 and 100,000 vectors,
                       Corvane, the collection and hnswlib (FAISS only when named with
                       --engines), ef 10 to 2048, then a table of how the figures grow
                       with the count (several hours)
  --count N            base vectors per data set (default 10000)
  --counts A,B         several counts, each data set at each; ends with the scale table
  --queries N          held-out queries (default 1000)
  --datasets A,B       of clustered-384, clustered-1536, uniform-1536 (default all)
  --engines A,B        of corvane, corvane-collection, hnswlib, faiss (default all)
  --ef A,B             beam widths searched (default 10,16,32,64,128,256,512)
  --rounds N           run every engine N times, interleaved; medians and spread (default 1)
  --repeats N          timed passes over the queries per beam width, best kept (default 3)
  --seed N             data seed (default 20261217)
  --workdir DIR        where the engines save, kept after the run (default a temporary
                       directory, removed at the end)
  --check R            exit 1 unless every engine ran, Corvane's recall@10 at the largest
                       beam width is at least R and its reopened index answers as before
)";

// Splits on commas and drops empty parts, so "10,,32," gives 10 and 32.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << message << "\n" << kUsage;
  std::exit(2);
}

// Accepts the text only if stoull consumes every character, so "10k" fails and so does "" (stoull
// throws on it). Any failure ends the process with exit code 2.
std::size_t number(const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used == text.size()) return static_cast<std::size_t>(value);
  } catch (const std::exception&) {
  }
  usage_error("not a number: " + text);
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool engines_given = false;
  bool efs_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value and moves i past it; a missing value ends
    // with the usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error("missing value after " + arg);
      return argv[++i];
    };
    // Options apply left to right, so a later --count or --ef overrides what --short set, and a
    // --short after them overrides those.
    if (arg == "--short") {
      options.counts = {2'000};
      options.queries = 200;
      options.datasets = {"clustered-384", "uniform-1536"};
      options.efs = {10, 32, 128};
      options.repeats = 1;
    } else if (arg == "--scale") {
      options.counts = {10'000, 100'000};
      if (!engines_given) options.engines = {"corvane", "corvane-collection", "hnswlib"};
      // Uniform data at 100,000 vectors needs beam widths beyond 512 for recall 0.95.
      if (!efs_given) options.efs = {10, 16, 32, 64, 128, 256, 512, 1024, 2048};
    } else if (arg == "--count") {
      options.counts = {number(value())};
    } else if (arg == "--counts") {
      options.counts.clear();
      for (const std::string& count : split(value())) options.counts.push_back(number(count));
    } else if (arg == "--queries") {
      options.queries = number(value());
    } else if (arg == "--datasets") {
      options.datasets = split(value());
    } else if (arg == "--engines") {
      options.engines = split(value());
      engines_given = true;
    } else if (arg == "--ef") {
      efs_given = true;
      options.efs.clear();
      for (const std::string& ef : split(value())) options.efs.push_back(number(ef));
    } else if (arg == "--rounds") {
      options.rounds = number(value());
    } else if (arg == "--repeats") {
      options.repeats = number(value());
    } else if (arg == "--seed") {
      options.seed = number(value());
    } else if (arg == "--workdir") {
      options.workdir = value();
    } else if (arg == "--check") {
      // A negative value leaves the check off, as the default -1 does.
      options.check_recall = std::stod(value());
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      usage_error("unknown option " + arg);
    }
  }
  // Zero counts, zero queries, zero rounds or an empty list of beam widths are rejected before any
  // work. Zero repeats passes, since measure_engines still runs one pass.
  const bool zero_count = std::find(options.counts.begin(), options.counts.end(), 0) != options.counts.end();
  if (options.counts.empty() || zero_count || options.queries == 0 || options.rounds == 0 || options.efs.empty()) {
    usage_error("counts, rounds and beam widths must not be empty or zero");
  }
  // Sorted so the last beam width is the largest, which check_failures reads through
  // points.back(). Counts also run from small to large.
  std::sort(options.efs.begin(), options.efs.end());
  std::sort(options.counts.begin(), options.counts.end());
  return options;
}

// Corvane's index, hnswlib and FAISS ignore the directory when created and use it only when
// opened. The collection takes the directory at creation and is flagged to receive every vector in
// one add.
std::vector<Engine> all_engines() {
  return {
      {"corvane", [](const IndexShape& s, const fs::path&) { return create_corvane_index(s); },
       open_corvane_index},
      {"corvane-collection", create_corvane_collection, open_corvane_collection, /*adds_at_once=*/true},
      {"hnswlib", [](const IndexShape& s, const fs::path&) { return create_hnswlib_index(s); },
       open_hnswlib_index},
      {"faiss", [](const IndexShape& s, const fs::path&) { return create_faiss_index(s); }, open_faiss_index},
  };
}

// An unknown name ends the process with exit code 2 when the loop reaches it.
const DatasetSpec& dataset_named(const std::string& name) {
  for (const DatasetSpec& spec : known_datasets()) {
    if (spec.name == name) return spec;
  }
  usage_error("unknown data set " + name);
}

// Called for every requested engine before any data is generated, so an unknown engine name stops
// the run at once.
const Engine& engine_named(const std::vector<Engine>& engines, const std::string& name) {
  for (const Engine& engine : engines) {
    if (engine.name == name) return engine;
  }
  usage_error("unknown engine " + name);
}

// Every engine ran; Corvane's recall at the largest beam width is sane and its reopened
// index answers the first query as before the save.
std::vector<std::string> check_failures(const std::string& dataset, const std::vector<EngineRounds>& engines,
                                        double min_recall) {
  std::vector<std::string> failures;
  for (const EngineRounds& engine : engines) {
    const EngineResult r = median_result(engine);
    const std::string where = dataset + " " + engine.engine + ": ";
    if (!r.ok()) {
      failures.push_back(where + r.error);
      continue;
    }
    // Only engines whose name begins with "corvane" face the recall and reopen checks; the peers
    // only have to run without error.
    if (r.engine.rfind("corvane", 0) != 0) continue;
    // A result with no measured points counts as recall 0, which fails any positive threshold.
    const double recall = r.points.empty() ? 0.0 : r.points.back().recall;
    if (recall < min_recall) {
      failures.push_back(where + "recall " + std::to_string(recall) + " below " + std::to_string(min_recall));
    }
    if (!r.reopen_matches) failures.push_back(where + "the reopened index answers the first query differently");
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const std::vector<Engine> engines = all_engines();
  std::vector<const Engine*> chosen;
  for (const std::string& name : options.engines) chosen.push_back(&engine_named(engines, name));
  // Without --workdir, the temporary directory lives in this optional until main returns; a given
  // directory is used as it is.
  std::optional<tavrin::testing::TempDir> temporary;
  if (options.workdir.empty()) temporary.emplace();
  const fs::path workdir = temporary ? temporary->path() : options.workdir;
  // Ground truth uses between one and four threads; hardware_concurrency may report 0, which the
  // max turns into 1.
  const std::size_t threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));

  std::vector<std::string> failures;
  std::vector<ScaleRow> scale;
  for (const std::string& name : options.datasets) {
    const DatasetSpec& spec = dataset_named(name);
    for (const std::size_t count : options.counts) {
      // Each count draws its data again with the same seed, so a given data set and count always
      // produce the same vectors.
      Dataset data = generate_dataset(spec, count, options.queries, options.seed);
      compute_ground_truth(data, 10, threads);
      // M and ef_construction come from Corvane's choice for this dimension and reach every engine
      // through the shape, so all engines build with the same parameters; the capacity is the base
      // count.
      const auto params = corvane_core::hnsw::params_for_dimension(spec.dimension);
      const IndexShape shape{spec.dimension, data.count, params.m, params.ef_construction};

      std::vector<EngineRounds> results;
      for (const Engine* engine : chosen) results.push_back({engine->name, {}});
      RunSettings settings;
      settings.efs = options.efs;
      settings.k = 10;
      settings.repeats = options.repeats;
      // Saves go under workdir/<data set>/<count>, and measure_engines adds one directory per
      // engine name below that.
      settings.directory = workdir / name / std::to_string(count);
      for (std::size_t round = 0; round < options.rounds; ++round) {
        std::cerr << name << " x " << count << ": round " << round + 1 << "/" << options.rounds << "\n";
        // Each round measures every chosen engine afresh; results[e] collects the rounds of
        // chosen[e], in the same order.
        std::vector<EngineResult> measured = measure_engines(chosen, data, shape, settings);
        for (std::size_t e = 0; e < chosen.size(); ++e) results[e].rounds.push_back(std::move(measured[e]));
      }
      print_report(std::cout, {&data, shape, 10, kRecallTarget}, results);
      std::cout.flush();
      // One scale row per engine, data set and count, taken from the median across rounds.
      for (const EngineRounds& engine : results) scale.push_back({name, count, median_result(engine)});
      if (options.check_recall >= 0) {
        for (std::string& failure : check_failures(name, results, options.check_recall)) failures.push_back(failure);
      }
    }
  }
  // Only with more than one count is there growth to show.
  if (options.counts.size() > 1) print_scale_table(std::cout, scale, kRecallTarget, kScaleRecallEf);

  // Without --check the exit code is 0 whatever the engines did; with it, any failure makes the
  // code 1.
  if (options.check_recall < 0) return 0;
  if (failures.empty()) {
    std::cout << "check: passed\n";
    return 0;
  }
  for (const std::string& failure : failures) std::cout << "check: FAILED: " << failure << '\n';
  return 1;
}
