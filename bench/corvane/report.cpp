/*
 * Turns each engine's per-round measurements into aligned text tables for one data set, plus a
 * scale table over several counts. print_report reduces each engine's rounds to one result with
 * median_result, prints a header line, the summary and beam-width tables, the min-max spread when
 * there was more than one round, and then one line per failed round. Every table is collected row
 * by row in a Table and padded only when printed. Ratio rows pair each successful engine whose
 * name starts with "corvane" with each successful engine whose name does not. qps_at_recall
 * supplies the QPS-at-target figure that every table and ratio uses.
 */
#include "report.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace corvane_bench {

namespace {

// Right-aligned columns, the first `left` ones left-aligned.
class Table {
 public:
  // Left-aligning only the first column suits the tables whose single name column comes first; the
  // scale table passes 2.
  explicit Table(std::size_t left = 1) : left_(left) {}

  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

  void print(std::ostream& out) const {
    // Widths are taken over all rows before any row is printed, and rows may differ in length (a
    // failed row has only two cells). The vector grows to the longest row, so a short row only
    // pads the columns it has.
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
      if (widths.size() < row.size()) widths.resize(row.size(), 0);
      for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        // Each width is the maximum over its column, so this subtraction cannot go below zero.
        const std::string pad(widths[c] - row[c].size(), ' ');
        const std::string gap = c == 0 ? "" : "  ";
        line += c < left_ ? gap + row[c] + pad : gap + pad + row[c];
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out << line << '\n';
    }
  }

 private:
  std::size_t left_;
  std::vector<std::vector<std::string>> rows_;
};

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Only nonnegative values need a sign added, since negative ones already print with a minus:
// 0.0123 at 4 decimals gives "+0.0123".
std::string signed_fixed(double value, int decimals) { return (value >= 0 ? "+" : "") + fixed(value, decimals); }

// Values under 10 seconds keep three decimals and larger ones keep one: 2.5 gives "2.500" and
// 12.34 gives "12.3".
std::string seconds(double value) { return fixed(value, value < 10 ? 3 : 1); }
std::string megabytes(double bytes) { return fixed(bytes / (1024.0 * 1024.0), 1); }
std::string rate(double qps) { return fixed(qps, 0); }
// A zero or negative denominator prints "-" instead of dividing: 3 over 2 gives "1.50x".
std::string ratio(double a, double b) { return b > 0 ? fixed(a / b, 2) + "x" : "-"; }

std::string qps_text(const QpsAtRecall& value) {
  switch (value.kind) {
    case QpsAtRecall::Kind::Interpolated:
      return rate(value.qps);
    case QpsAtRecall::Kind::AtLeast:
      return ">=" + rate(value.qps);
    case QpsAtRecall::Kind::NotReached:
      break;
  }
  return "not reached";
}

// A ratio of two QPS-at-recall values; a lower bound on either side makes it a bound.
std::string qps_ratio(const QpsAtRecall& a, const QpsAtRecall& b) {
  using Kind = QpsAtRecall::Kind;
  // An AtLeast value is only a lower bound on the true QPS. A bound on top makes the ratio a lower
  // bound, a bound underneath makes it an upper bound, and bounds on both sides fix neither
  // direction, so "~" is shown.
  if (a.kind == Kind::NotReached || b.kind == Kind::NotReached) return "-";
  if (a.kind == Kind::Interpolated && b.kind == Kind::Interpolated) return ratio(a.qps, b.qps);
  if (a.kind == Kind::AtLeast && b.kind == Kind::Interpolated) return ">=" + ratio(a.qps, b.qps);
  if (a.kind == Kind::Interpolated && b.kind == Kind::AtLeast) return "<=" + ratio(a.qps, b.qps);
  return "~" + ratio(a.qps, b.qps);
}

// The median works on a copy, so sorting it leaves the caller's values unchanged. {3,1,2,4} sorts
// to {1,2,3,4} and gives (2+3)/2 = 2.5, while an empty list gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <class Field>
double median_of(const std::vector<const EngineResult*>& rounds, Field field) {
  std::vector<double> values;
  for (const EngineResult* r : rounds) values.push_back(field(*r));
  return median(values);
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool is_corvane(const std::string& engine) { return engine.rfind("corvane", 0) == 0; }

const SearchPoint* point_at(const EngineResult& result, std::size_t ef) {
  for (const SearchPoint& p : result.points) {
    if (p.ef == ef) return &p;
  }
  return nullptr;
}

// A failed engine gets a two-cell row holding its error. An engine with fixed_ef shows "-" in the
// QPS column instead of a figure from qps_at_recall.
void print_summary(std::ostream& out, const ReportHeader& header, const std::vector<EngineResult>& results) {
  Table table;
  table.add({"engine", "build s", "cpu s", "QPS@" + fixed(header.recall_target, 2), "peak MB", "save s", "reopen s",
             "reopen MB", "same first"});
  for (const EngineResult& r : results) {
    if (!r.ok()) {
      table.add({r.engine, "failed: " + r.error});
      continue;
    }
    table.add({r.engine, seconds(r.build_seconds), seconds(r.build_cpu_seconds),
               r.fixed_ef ? "-" : qps_text(qps_at_recall(r.points, header.recall_target)), megabytes(r.peak_bytes),
               seconds(r.save_seconds), seconds(r.reopen_seconds), megabytes(r.reopen_peak_bytes),
               r.reopen_matches ? "yes" : "NO"});
  }
  // Ratios are ours over peer, so in the time and memory columns a value below 1x means the
  // corvane engine used less. The "same first" column has no ratio.
  for (const EngineResult& ours : results) {
    if (!is_corvane(ours.engine) || !ours.ok()) continue;
    for (const EngineResult& peer : results) {
      if (is_corvane(peer.engine) || !peer.ok()) continue;
      table.add({ours.engine + "/" + peer.engine, ratio(ours.build_seconds, peer.build_seconds),
                 ratio(ours.build_cpu_seconds, peer.build_cpu_seconds),
                 ours.fixed_ef ? "-"
                               : qps_ratio(qps_at_recall(ours.points, header.recall_target),
                                           qps_at_recall(peer.points, header.recall_target)),
                 ratio(ours.peak_bytes, peer.peak_bytes), ratio(ours.save_seconds, peer.save_seconds),
                 ratio(ours.reopen_seconds, peer.reopen_seconds),
                 ratio(ours.reopen_peak_bytes, peer.reopen_peak_bytes)});
    }
  }
  table.print(out);
}

void print_search(std::ostream& out, const ReportHeader& header, const std::vector<EngineResult>& results) {
  // The columns are the sorted, deduplicated union of every engine's beam widths. An engine
  // lacking one of them shows "-" in that column.
  std::vector<std::size_t> efs;
  for (const EngineResult& r : results) {
    for (const SearchPoint& p : r.points) efs.push_back(p.ef);
  }
  std::sort(efs.begin(), efs.end());
  efs.erase(std::unique(efs.begin(), efs.end()), efs.end());

  Table table;
  std::vector<std::string> head = {"recall@" + std::to_string(header.k) + " / QPS"};
  for (std::size_t ef : efs) head.push_back("ef " + std::to_string(ef));
  table.add(head);
  for (const EngineResult& r : results) {
    if (!r.ok()) continue;
    std::vector<std::string> row = {r.engine};
    for (std::size_t ef : efs) {
      const SearchPoint* p = point_at(r, ef);
      row.push_back(p ? fixed(p->recall, 4) + " / " + rate(p->qps) : "-");
    }
    table.add(row);
  }
  for (const EngineResult& ours : results) {
    if (!is_corvane(ours.engine) || !ours.ok()) continue;
    for (const EngineResult& peer : results) {
      if (is_corvane(peer.engine) || !peer.ok()) continue;
      std::vector<std::string> row = {ours.engine + "/" + peer.engine + " QPS"};
      // Beneath each QPS ratio row sits the recall difference, ours minus peer, with an explicit
      // sign.
      std::vector<std::string> recall_row = {ours.engine + "-" + peer.engine + " recall"};
      for (std::size_t ef : efs) {
        const SearchPoint* a = point_at(ours, ef);
        const SearchPoint* b = point_at(peer, ef);
        row.push_back(a && b ? ratio(a->qps, b->qps) : "-");
        recall_row.push_back(a && b ? signed_fixed(a->recall - b->recall, 4) : "-");
      }
      table.add(row);
      table.add(recall_row);
    }
  }
  table.print(out);
}

// The "rounds" column counts the successful rounds. Rounds where the target was not reached, and
// engines with fixed_ef, add no QPS values, so the QPS range can cover fewer rounds or show "-".
void print_spread(std::ostream& out, const ReportHeader& header, const std::vector<EngineRounds>& engines) {
  Table table;
  table.add({"spread (min-max)", "rounds", "build s", "QPS@" + fixed(header.recall_target, 2), "reopen s"});
  for (const EngineRounds& engine : engines) {
    std::vector<double> build, qps, reopen;
    for (const EngineResult& r : engine.rounds) {
      if (!r.ok()) continue;
      build.push_back(r.build_seconds);
      reopen.push_back(r.reopen_seconds);
      const QpsAtRecall at = qps_at_recall(r.points, header.recall_target);
      if (!r.fixed_ef && at.kind != QpsAtRecall::Kind::NotReached) qps.push_back(at.qps);
    }
    auto range = [](std::vector<double> v, auto format) {
      if (v.empty()) return std::string("-");
      std::sort(v.begin(), v.end());
      return format(v.front()) + "-" + format(v.back());
    };
    table.add({engine.engine, std::to_string(build.size()), range(build, seconds), range(qps, rate),
               range(reopen, seconds)});
  }
  table.print(out);
}

}  // namespace

// The points are expected in ascending ef, with recall rising along them. The first point that
// reaches the target is interpolated against the one before it. Because that earlier point fell
// short of the target, hi.recall exceeds lo.recall and t lies in (0,1]. For example, lo = (0.90,
// 1000 QPS), hi = (0.96, 500 QPS) and target 0.95 give t = 0.833 and 1000·0.5^0.833 ≈ 561 QPS.
QpsAtRecall qps_at_recall(const std::vector<SearchPoint>& points, double target) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].recall < target) continue;
    if (i == 0) return {QpsAtRecall::Kind::AtLeast, points[0].qps};
    const SearchPoint& lo = points[i - 1];
    const SearchPoint& hi = points[i];
    const double t = (target - lo.recall) / (hi.recall - lo.recall);
    return {QpsAtRecall::Kind::Interpolated, std::exp(std::log(lo.qps) + t * (std::log(hi.qps) - std::log(lo.qps)))};
  }
  // When no point reaches the target, the default-constructed value is returned, which is
  // NotReached with qps 0.
  return {};
}

EngineResult median_result(const EngineRounds& engine) {
  std::vector<const EngineResult*> ok;
  for (const EngineResult& r : engine.rounds) {
    if (r.ok()) ok.push_back(&r);
  }
  EngineResult result;
  result.engine = engine.engine;
  if (ok.empty()) {
    // When every round failed, the result carries the first round's error.
    result.error = engine.rounds.empty() ? "not run" : engine.rounds.front().error;
    return result;
  }
  result.build_seconds = median_of(ok, [](const EngineResult& r) { return r.build_seconds; });
  result.build_cpu_seconds = median_of(ok, [](const EngineResult& r) { return r.build_cpu_seconds; });
  result.peak_bytes = median_of(ok, [](const EngineResult& r) { return r.peak_bytes; });
  result.save_seconds = median_of(ok, [](const EngineResult& r) { return r.save_seconds; });
  result.reopen_seconds = median_of(ok, [](const EngineResult& r) { return r.reopen_seconds; });
  result.reopen_peak_bytes = median_of(ok, [](const EngineResult& r) { return r.reopen_peak_bytes; });
  // reopen_matches holds only if every successful round matched.
  result.reopen_matches = std::all_of(ok.begin(), ok.end(), [](const EngineResult* r) { return r->reopen_matches; });
  // The fixed_ef flag and the list of beam widths come from the first successful round. Each beam
  // width's median is taken over those rounds that have a point at it.
  result.fixed_ef = ok.front()->fixed_ef;
  for (const SearchPoint& p : ok.front()->points) {
    std::vector<double> recall, qps;
    for (const EngineResult* r : ok) {
      if (const SearchPoint* q = point_at(*r, p.ef)) {
        recall.push_back(q->recall);
        qps.push_back(q->qps);
      }
    }
    result.points.push_back({p.ef, median(recall), median(qps)});
  }
  return result;
}

void print_scale_table(std::ostream& out, const std::vector<ScaleRow>& rows, double recall_target,
                       std::size_t recall_ef) {
  out << "== scale: how the figures grow with the count (growth: largest count / smallest)\n";
  Table table(2);
  table.add({"data set", "engine", "count", "build s", "QPS@" + fixed(recall_target, 2), "peak MB", "reopen s",
             "recall@10 ef " + std::to_string(recall_ef)});
  auto recall_text = [recall_ef](const EngineResult& r) {
    const SearchPoint* p = point_at(r, recall_ef);
    // An engine with fixed_ef usually has no point at recall_ef, so its own first point stands in
    // for it.
    if (!p && r.fixed_ef && !r.points.empty()) p = &r.points.front();
    return p ? fixed(p->recall, 4) : std::string("-");
  };
  // Groups are found by a linear search so that they keep the order in which they first appear.
  std::vector<std::pair<std::string, std::string>> groups;  // (data set, engine) in first-seen order
  for (const ScaleRow& row : rows) {
    const std::pair<std::string, std::string> key{row.dataset, row.result.engine};
    if (std::find(groups.begin(), groups.end(), key) == groups.end()) groups.push_back(key);
  }
  for (const auto& [dataset, engine] : groups) {
    const EngineResult* first = nullptr;
    const EngineResult* last = nullptr;
    std::size_t first_count = 0, last_count = 0;
    // first and last are the first and last successful rows of the group in the given order. The
    // growth row therefore compares smallest to largest count only when the rows come in ascending
    // count.
    for (const ScaleRow& row : rows) {
      if (row.dataset != dataset || row.result.engine != engine) continue;
      const EngineResult& r = row.result;
      if (!r.ok()) {
        table.add({dataset, engine, std::to_string(row.count), "failed: " + r.error});
        continue;
      }
      const QpsAtRecall qps = qps_at_recall(r.points, recall_target);
      table.add({dataset, engine, std::to_string(row.count), seconds(r.build_seconds),
                 r.fixed_ef ? "-" : qps_text(qps), megabytes(r.peak_bytes), seconds(r.reopen_seconds),
                 recall_text(r)});
      if (!first) {
        first = &r;
        first_count = row.count;
      }
      last = &r;
      last_count = row.count;
    }
    // A group needs at least two successful rows to have a growth row.
    if (!first || first == last) continue;
    // Growth ratios are last over first; counts of 10,000 and 1,000,000 print "growth x100". For
    // QPS, a value below 1x means the engine slowed down as the count grew.
    table.add({dataset, engine,
               "growth x" + fixed(static_cast<double>(last_count) / static_cast<double>(first_count), 0),
               ratio(last->build_seconds, first->build_seconds),
               last->fixed_ef ? "-"
                              : qps_ratio(qps_at_recall(last->points, recall_target),
                                          qps_at_recall(first->points, recall_target)),
               ratio(last->peak_bytes, first->peak_bytes), ratio(last->reopen_seconds, first->reopen_seconds), "-"});
  }
  table.print(out);
  out << '\n';
}

void print_report(std::ostream& out, const ReportHeader& header, const std::vector<EngineRounds>& engines) {
  const Dataset& data = *header.data;
  std::size_t rounds = 0;
  // The header reports the largest round count of any engine, so "median of N rounds" can
  // overstate the count for an engine with fewer rounds.
  for (const EngineRounds& e : engines) rounds = std::max(rounds, e.rounds.size());
  out << "== " << data.spec.name << ": " << data.count << " vectors, " << data.query_count << " queries, d "
      << data.spec.dimension;
  if (data.spec.clusters) {
    out << ", " << data.spec.clusters << " clusters (spread " << fixed(data.spec.spread, 1) << ")";
  } else {
    out << ", uniform";
  }
  out << "; M " << header.shape.m << ", efConstruction " << header.shape.ef_construction << ", k " << header.k << "; "
      << (rounds > 1 ? "median of " + std::to_string(rounds) + " rounds" : std::string("1 round")) << '\n';

  std::vector<EngineResult> medians;
  for (const EngineRounds& e : engines) medians.push_back(median_result(e));
  print_summary(out, header, medians);
  out << '\n';
  print_search(out, header, medians);
  if (rounds > 1) {
    out << '\n';
    print_spread(out, header, engines);
  }
  for (const EngineRounds& e : engines) {
    for (std::size_t i = 0; i < e.rounds.size(); ++i) {
      // Round numbers are printed one-based.
      if (!e.rounds[i].ok()) out << e.engine << " round " << i + 1 << " failed: " << e.rounds[i].error << '\n';
    }
  }
  out << '\n';
}

}  // namespace corvane_bench
