// HtmlToMarkdown::convert over the corpus for a fixed time on one thread, the same loop as
// turndown_bench.mjs. Prints one JSON line: posts, bytes, seconds, MB/s and posts/s.
//
// usage: markdown_throughput CORPUS_DIR [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "corpus.h"
#include "pipeline/markdown.h"

int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc < 2) {
    std::fputs("usage: markdown_throughput CORPUS_DIR [SECONDS]\n", stderr);
    return 2;
  }
  double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  auto posts = bench::read_corpus(argv[1]);
  std::size_t round_bytes = bench::total_bytes(posts);
  std::size_t sink = 0;
  auto round = [&] {
    for (const auto& html : posts) sink += pipeline::HtmlToMarkdown::convert(html).size();
  };
  for (int i = 0; i < 20; ++i) round();
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  std::size_t rounds = 0;
  double elapsed = 0;
  while (elapsed < seconds) {
    round();
    ++rounds;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  double bytes = static_cast<double>(rounds * round_bytes);
  double count = static_cast<double>(rounds * posts.size());
  std::printf(
      "{\"name\":\"tavrin\",\"posts\":%.0f,\"bytes\":%.0f,\"seconds\":%.3f,\"mb_per_s\":%.3f,\"posts_per_s\":%.1f,"
      "\"checksum\":%zu}\n",
      count, bytes, elapsed, bytes / 1e6 / elapsed, count / elapsed, sink);
  return 0;
}
