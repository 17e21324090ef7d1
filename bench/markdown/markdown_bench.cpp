// Google Benchmark suite of the content pipeline: HtmlToMarkdown::convert over the test
// corpus (bytes/s and posts/s), the chunker over the corpus's Markdown, and conversion of
// hostile inputs at growing sizes (time per byte must stay flat).
#include <benchmark/benchmark.h>

#include "corpus.h"
#include "pipeline/chunker.h"
#include "pipeline/markdown.h"

namespace {

using namespace tavrin;

const std::vector<std::string>& corpus() {
  static const auto posts =
      bench::read_corpus(std::filesystem::path(TAVRIN_SOURCE_DIR) / "tests/pipeline/markdown_corpus");
  return posts;
}

void BM_ConvertCorpus(benchmark::State& state) {
  const auto& posts = corpus();
  for (auto _ : state) {
    for (const auto& html : posts) benchmark::DoNotOptimize(pipeline::HtmlToMarkdown::convert(html));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::total_bytes(posts)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * posts.size()));
}
BENCHMARK(BM_ConvertCorpus);

// The chunker on long Markdown: the corpus output joined 40 times (about 400 KB), so that
// sections are packed and overlapped.
void BM_ChunkCorpusMarkdown(benchmark::State& state) {
  std::string markdown;
  for (int round = 0; round < 40; ++round) {
    for (const auto& html : corpus()) markdown += pipeline::HtmlToMarkdown::convert(html) + "\n\n";
  }
  const pipeline::chunker::Chunker chunker{};
  std::size_t pieces = 0;
  for (auto _ : state) {
    auto chunks = chunker.chunk(markdown);
    pieces = chunks.size();
    benchmark::DoNotOptimize(chunks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markdown.size()));
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_ChunkCorpusMarkdown);

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Hostile inputs at n and 4n units: bytes/s should not fall with size.
void BM_ConvertHostile(benchmark::State& state, std::string_view unit, std::string_view tail) {
  std::string html = repeat(unit, static_cast<std::size_t>(state.range(0))) + std::string(tail);
  for (auto _ : state) benchmark::DoNotOptimize(pipeline::HtmlToMarkdown::convert(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK_CAPTURE(BM_ConvertHostile, nested_divs, "<div>", "x")->Arg(25000)->Arg(100000);
BENCHMARK_CAPTURE(BM_ConvertHostile, unclosed_formatting, "<b id=x><i>", "x")->Arg(10000)->Arg(40000);
BENCHMARK_CAPTURE(BM_ConvertHostile, lone_angle_brackets, "<", " x")->Arg(250000)->Arg(1000000);
BENCHMARK_CAPTURE(BM_ConvertHostile, unclosed_noise, "<div class=\"sidebar\"><nav><script>", "x")
    ->Arg(10000)
    ->Arg(40000);
BENCHMARK_CAPTURE(BM_ConvertHostile, noise_without_ends, "<p class=\"menu widget\">x", "")->Arg(10000)->Arg(40000);

}  // namespace

BENCHMARK_MAIN();
