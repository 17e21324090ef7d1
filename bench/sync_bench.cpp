// The whole sync of the 1,000-post site of bench_site.h: crawled from the WordPress test
// double, processed and analysed against the OpenAI test double on loopback with no added
// latency, profiled with its site description. Each iteration starts from a site reset
// to its bare row (outside the timing), so every step does its whole work. The split by
// step comes from the arrival times of the "sync_progress" reports that open each step.
// `BM_Sync1000VariedPosts` runs the same on the site whose posts come from 40 topics
// (see analyze_bench.cpp for why).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>

#include "bench_site.h"
#include "commands/sites.h"
#include "commands/sync.h"

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

// Notes when each sync step sends its first report.
class StepClock final : public testing::FakeAppHandle {
 public:
  using FakeAppHandle::FakeAppHandle;

  void emit(std::string_view event, const json::OrderedJson& payload) override {
    if (event != "sync_progress") return;
    std::lock_guard lock(mutex_);
    std::string step = payload["step"];
    if (step == "embedding" || step == "indexing") return;  // part of step 2
    starts_.try_emplace(step, Clock::now());
  }

  std::map<std::string, Clock::time_point> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(starts_, {});
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> starts_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void sync(benchmark::State& state, std::string (*post_html)(int)) {
  bench::AiSite f(post_html);
  StepClock app(f.site.dir.path());
  commands::SyncOptions options;
  options.crawl = f.crawl_options;
  options.process = f.process_options;
  options.analyze = f.analyze_options;
  double crawl = 0, process = 0, profile = 0, analyze = 0;
  commands::SyncResult last;
  for (auto _ : state) {
    state.PauseTiming();
    if (!commands::reset_site_data(*f.site.state, app, f.site.site_id)) state.SkipWithError("reset failed");
    app.take();
    state.ResumeTiming();

    auto result = commands::sync_internal(*f.site.state, app, f.site.site_id, options);
    auto end = Clock::now();
    if (!result || result->posts_crawled != bench::kSitePosts || result->opportunities_found == 0) {
      state.SkipWithError(result ? "incomplete sync" : result.error().c_str());
      break;
    }
    last = *result;
    auto starts = app.take();
    crawl += seconds(starts["processing"] - starts["crawling"]);
    process += seconds(starts["profiling"] - starts["processing"]);
    profile += seconds(starts["analyzing"] - starts["profiling"]);
    analyze += seconds(end - starts["analyzing"]);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["chunks"] = static_cast<double>(last.chunks_embedded);
  state.counters["opportunities"] = static_cast<double>(last.opportunities_found);
  state.counters["crawl_s"] = crawl / n;
  state.counters["process_s"] = process / n;
  state.counters["profile_s"] = profile / n;
  state.counters["analyze_s"] = analyze / n;
}

void BM_Sync1000Posts(benchmark::State& state) { sync(state, bench::bench_post_html); }
BENCHMARK(BM_Sync1000Posts)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_Sync1000VariedPosts(benchmark::State& state) { sync(state, bench::varied_post_html); }
BENCHMARK(BM_Sync1000VariedPosts)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
