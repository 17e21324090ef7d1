// The crawl of a 2,000-post site served by the WordPress test double (loopback, no
// latency, the pause between list pages taken out), and its phases on their own: reading
// the 20 list pages, extracting links and text, and the whole crawl with its database
// writes (one transaction per page). Each post has about 400 words and 10 links, half of
// them to other posts. The first crawl inserts; later iterations are re-crawls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_site.h"
#include "commands/crawler.h"
#include "parser/html.h"
#include "support/fake_wordpress.h"

namespace {

using namespace tavrin;

constexpr int kPosts = 2000;
constexpr int kParagraphs = 10;

std::string permalink(const std::string& base, int id) { return base + "/post-" + std::to_string(id) + "/"; }

std::string post_html(const std::string& base, int id) {
  std::string html;
  for (int p = 0; p < kParagraphs; ++p) {
    html += "<p>Paragraph " + std::to_string(p) + " of post " + std::to_string(id) +
            " talks about soil, seeds, water and light, and how the four work together in a small garden "
            "bed through the seasons of the year.";
    int target = (id + p * 37) % kPosts + 1;
    if (p % 2 == 0) {
      html += " Read <a href=\"" + permalink(base, target) + "\">post " + std::to_string(target) + "</a>.";
    } else {
      html += " See <a href=\"https://elsewhere.example/" + std::to_string(target) + "\">a guide</a>.";
    }
    html += "</p>\n";
  }
  return html;
}

struct CrawlFixture {
  testing::FakeWordPress wp;
  bench::BenchSite site{wp};
  wordpress::WpClientOptions options;

  CrawlFixture() {
    for (int id = 1; id <= kPosts; ++id) {
      wp.add_post(id, "Post " + std::to_string(id), post_html(wp.base_url(), id), "post", permalink(wp.base_url(), id));
    }
    options.sleep = [](std::chrono::milliseconds) {};
  }
};

CrawlFixture& fixture() {
  static CrawlFixture f;
  return f;
}

void BM_CrawlSite(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto result = commands::crawl_site_internal(*f.site.state, f.site.site_id, {}, f.options);
    if (!result || result->posts_crawled != kPosts) state.SkipWithError("crawl failed");
  }
  state.counters["posts/s"] = benchmark::Counter(double(kPosts) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CrawlSite)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FetchAllPosts(benchmark::State& state) {
  auto& f = fixture();
  wordpress::WpClient client(f.wp.base_url(), f.wp.username(), f.wp.password(), f.options);
  for (auto _ : state) {
    auto posts = client.get_all_posts({});
    if (!posts || posts->size() != kPosts) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(posts);
  }
  state.counters["posts/s"] = benchmark::Counter(double(kPosts) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FetchAllPosts)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ParseAllPosts(benchmark::State& state) {
  auto& f = fixture();
  wordpress::WpClient client(f.wp.base_url(), f.wp.username(), f.wp.password(), f.options);
  auto posts = client.get_all_posts({}).value();
  for (auto _ : state) {
    for (const auto& post : posts) {
      benchmark::DoNotOptimize(parser::html::parse_html_content(post.content.rendered, f.wp.base_url()));
    }
  }
  state.counters["posts/s"] = benchmark::Counter(double(kPosts) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAllPosts)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
