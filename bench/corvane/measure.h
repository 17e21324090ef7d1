// The engines' measurements on one data set: build, recall and queries per second at
// each beam width, peak memory, save, and reopen to the first result. Each engine builds
// and searches in a child process of its own, and the children live side by side taking
// turns: the builds advance one slice of the data each in turn and the searches one pass
// each in turn, so that every engine meets the same load of a shared machine. Each
// engine then reopens in a fresh child, which sees only the saved files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "ann_index.h"
#include "datasets.h"

namespace corvane_bench {

struct SearchPoint {
  std::size_t ef;
  double recall;  // mean recall@k over the queries
  double qps;     // queries per second, best of the timed passes
};

struct EngineResult {
  std::string engine;
  std::string error;  // empty when every measurement ran
  double build_seconds = 0;
  double build_cpu_seconds = 0;
  std::vector<SearchPoint> points;  // by ascending ef
  bool fixed_ef = false;            // the engine searches at one beam width of its own
  double peak_bytes = 0;            // resident growth of build and searches
  double save_seconds = 0;
  double reopen_seconds = 0;       // open the saved files and answer the first query
  double reopen_peak_bytes = 0;    // resident growth of the reopen
  bool reopen_matches = false;     // the first query finds the same ids as before the save

  bool ok() const { return error.empty(); }
};

struct RunSettings {
  std::vector<std::size_t> efs;
  std::size_t k = 10;
  std::size_t repeats = 1;      // timed passes over the queries per beam width
  std::size_t reopen_ef = 128;  // the beam width a collection search uses for k <= 32
  std::size_t build_turns = 100;  // slices of the data the builds take turns on
  std::filesystem::path directory;  // each engine's files go into a subdirectory named after it
};

// One result per engine, in the order given.
std::vector<EngineResult> measure_engines(const std::vector<const Engine*>& engines, const Dataset& data,
                                          const IndexShape& shape, const RunSettings& settings);

}  // namespace corvane_bench
