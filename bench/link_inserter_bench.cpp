// The link inserter against the HTML5 parser: counting linkable occurrences and inserting
// a link in post HTML of 10 KB, 1 MB and 10 MB (about one occurrence of the keyword per
// 100 bytes, some of them inside links, attributes and comments), next to gumbo merely
// parsing the same documents (the application's parse: arena allocation and nesting
// guard included). Goal: counting at least as fast as the parse, and time per byte flat
// across the sizes. Hostile inputs at 1 MB and 10 MB show that nothing turns quadratic.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/document.h"
#include "pipeline/link_inserter.h"

namespace {

using tavrin::pipeline::LinkInserter;

constexpr std::string_view kKeyword = "coffee beans";
constexpr std::string_view kUrl = "https://example.com/coffee-beans/";

// One block-editor paragraph of about 500 bytes holding the keyword five times: three
// times linkable (one in capitals, one across a character reference's neighbour), once
// in an existing link, once in an attribute.
constexpr std::string_view kBlock =
    "<!-- wp:paragraph -->\n"
    "<p>Fresh <strong>coffee beans</strong> keep their aroma for weeks in an airtight jar, away "
    "from light&nbsp;and heat. Read <a href=\"https://example.com/guide/\">our guide to coffee beans</a> "
    "before you buy. <img src=\"/jar.jpg\" alt=\"coffee beans in a jar\"> Whole COFFEE BEANS "
    "last longer than ground coffee; grind your coffee beans just before brewing &amp; enjoy.</p>\n"
    "<!-- /wp:paragraph -->\n\n";

std::string post_of(std::size_t bytes) {
  std::string html;
  html.reserve(bytes + kBlock.size());
  while (html.size() < bytes) html.append(kBlock);
  return html;
}

const std::string& post(std::int64_t bytes) {
  static std::map<std::int64_t, std::string> posts;
  auto& html = posts[bytes];
  if (html.empty()) html = post_of(static_cast<std::size_t>(bytes));
  return html;
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);
}

void BM_CountLinkable(benchmark::State& state) {
  const std::string& html = post(state.range(0));
  std::size_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(count = LinkInserter::count_linkable_occurrences(html, kKeyword));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["linkable"] = static_cast<double>(count);
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(state.iterations() * html.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                     benchmark::Counter::kIs1000);
}
BENCHMARK(BM_CountLinkable)->Apply(sizes);

void BM_InsertFirst(benchmark::State& state) {
  const std::string& html = post(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(LinkInserter::insert_link(html, kKeyword, kUrl, 1));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_InsertFirst)->Apply(sizes);

void BM_InsertLast(benchmark::State& state) {
  const std::string& html = post(state.range(0));
  std::size_t last = LinkInserter::count_linkable_occurrences(html, kKeyword);
  for (auto _ : state) benchmark::DoNotOptimize(LinkInserter::insert_link(html, kKeyword, kUrl, last));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_InsertLast)->Apply(sizes);

void BM_GumboParse(benchmark::State& state) {
  const std::string& html = post(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::parser::Document::parse_fragment(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_GumboParse)->Apply(sizes);

// Hostile inputs: one repeated word, unclosed markup, deep nesting, a run that matches a
// long keyword at every byte. Each at 1 MB and 10 MB.
std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out.append(unit);
  return out;
}

void BM_Hostile(benchmark::State& state, std::string_view prefix, std::string_view unit, std::string keyword) {
  std::string html = std::string(prefix) + repeat(unit, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(LinkInserter::count_linkable_occurrences(html, keyword));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
void hostile_sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_Hostile, one_repeated_word, "", "word ", "word")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, unclosed_comment, "<p>word</p><!--", "word ", "word")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, unclosed_attribute, "<p>word</p><img alt=\"", "word ", "word")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, deep_nesting, "", "<div><b>word ", "word")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, long_keyword_everywhere, "", "a", std::string(1000, 'a'))->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, open_brackets, "", "[a b ", "b")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, combining_marks, "word", "\u0301", "word")->Apply(hostile_sizes);

}  // namespace

int main(int argc, char** argv) {
  // glibc raises its mmap threshold once a large block is freed; until then each call's
  // megabyte buffers come from fresh pages. Warm it up so that the first benchmark
  // measures the same steady state as the others.
  benchmark::DoNotOptimize(LinkInserter::count_linkable_occurrences(post(10'000'000), kKeyword));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
