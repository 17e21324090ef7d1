// The comparison's tables: per data set, a summary per engine (build, QPS at a recall
// target, memory, save, reopen), recall and QPS per beam width, the ratios of every
// Corvane row to every peer row, and the spread over rounds; over several counts, the
// scale table.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "ann_index.h"
#include "datasets.h"
#include "measure.h"

namespace corvane_bench {

// Queries per second at a recall target, interpolated between the two beam widths
// around it (log-linear in QPS). When the smallest beam width already reaches the
// target, its QPS is a lower bound; when no beam width reaches it, there is no value.
struct QpsAtRecall {
  enum class Kind { Interpolated, AtLeast, NotReached };
  Kind kind = Kind::NotReached;
  double qps = 0;
};
QpsAtRecall qps_at_recall(const std::vector<SearchPoint>& points, double target);

// An engine's results over the rounds of a run.
struct EngineRounds {
  std::string engine;
  std::vector<EngineResult> rounds;
};

struct ReportHeader {
  const Dataset* data;
  IndexShape shape;
  std::size_t k;
  double recall_target;
};

// Prints the tables of one data set. Medians over the rounds; a failed round is shown
// with its error and left out of the medians.
void print_report(std::ostream& out, const ReportHeader& header, const std::vector<EngineRounds>& engines);

// The medians of the successful rounds (an engine result with an error when none was).
EngineResult median_result(const EngineRounds& engine);

// One engine's medians on one data set at one count.
struct ScaleRow {
  std::string dataset;
  std::size_t count;
  EngineResult result;
};

// The scale table: per data set and engine, build time, QPS at the recall target, peak
// memory, reopen and recall@10 at `recall_ef` at each count, then how much each grew
// from the smallest count to the largest.
void print_scale_table(std::ostream& out, const std::vector<ScaleRow>& rows, double recall_target,
                       std::size_t recall_ef);

}  // namespace corvane_bench
