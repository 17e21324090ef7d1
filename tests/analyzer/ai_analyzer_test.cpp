/*
 * Tests AISiteAnalyzer in two parts. sample_posts picks up to n posts with type preferences, text
 * fallbacks and a minimum text length. analyze builds one prompt from those samples, sends it
 * through a ScriptedProvider under a retry policy, and parses the JSON reply into a SiteAnalysis.
 * A seeded Random makes sampling repeatable, so a test can redraw the same samples with the same
 * seed and compare prompts. RetryRecorder captures the policy's waits instead of letting them pass
 * unseen.
 */
#include <gtest/gtest.h>

#include <set>

#include "analyzer/ai_analyzer.h"
#include "support/recording_sleeper.h"
#include "support/result_printer.h"
#include "support/scripted_provider.h"

namespace tavrin::analyzer {
namespace {

using namespace std::chrono_literals;
using storage::models::Post;
using testing::ScriptedProvider;

// Long enough to clear the 50-character minimum that ShortContentIsDroppedNotReplaced pins down.
const std::string kLongText = "A post about brewing coffee at home with fresh beans and a good grinder.";

// By default the post has clean text and no markdown or raw HTML. Its title and permalink embed
// the id, so samples can be told apart by URL.
Post post(std::int64_t id, std::string type, std::optional<std::string> clean = kLongText,
          std::optional<std::string> markdown = std::nullopt, std::string raw = "") {
  Post p;
  p.id = id;
  p.site_id = "site";
  p.post_type = std::move(type);
  p.title = "Title " + std::to_string(id);
  p.permalink = "https://coffee.example/" + std::to_string(id) + "/";
  p.content_raw = std::move(raw);
  p.content_markdown = std::move(markdown);
  p.content_clean = std::move(clean);
  return p;
}

// Ids run 1, 2, ... across posts, then pages, then products, so positions in the vector follow
// type.
std::vector<Post> site(int posts, int pages, int products) {
  std::vector<Post> all;
  std::int64_t id = 1;
  for (int i = 0; i < posts; ++i) all.push_back(post(id++, "post"));
  for (int i = 0; i < pages; ++i) all.push_back(post(id++, "page"));
  for (int i = 0; i < products; ++i) all.push_back(post(id++, "product"));
  return all;
}

std::vector<std::string> types_of(const std::vector<prompts::SamplePost>& samples) {
  std::vector<std::string> types;
  for (const auto& sample : samples) types.push_back(sample.post_type);
  return types;
}

// For every seed, the first four samples are three posts and a page, and all five URLs differ.
// With products present (4 posts, 3 pages, 2 products) the fifth slot goes to a product.
TEST(SamplePosts, ThreePostsAPageAProductThenOthers) {
  auto posts = site(10, 2, 0);
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    Random random(seed);
    auto samples = AISiteAnalyzer::sample_posts(posts, 5, &random);
    ASSERT_EQ(samples.size(), 5u);
    auto types = types_of(samples);
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
              (std::vector<std::string>{"post", "post", "post", "page"}));
    std::set<std::string> urls;
    for (const auto& sample : samples) urls.insert(sample.url);
    EXPECT_EQ(urls.size(), 5u);
  }
  Random random(1);
  EXPECT_EQ(types_of(AISiteAnalyzer::sample_posts(site(4, 3, 2), 5, &random)),
            (std::vector<std::string>{"post", "post", "post", "page", "product"}));
}

// 20 seeds over 30 posts must reach more than 20 distinct URLs, showing the draw depends on the
// seed rather than always taking the first posts.
TEST(SamplePosts, DrawsDifferentPostsAcrossRuns) {
  auto posts = site(30, 0, 0);
  std::set<std::string> seen;
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    Random random(seed);
    for (const auto& sample : AISiteAnalyzer::sample_posts(posts, 5, &random)) seen.insert(sample.url);
  }
  EXPECT_GT(seen.size(), 20u);
}

// Post 1 has no clean text and falls back to markdown, kept verbatim. Post 2 has neither and falls
// back to text from its HTML. Post 3 has clean text that is present but empty, which is not
// replaced by its markdown.
TEST(SamplePosts, ContentFallsBackToMarkdownThenTextOfTheHtml) {
  std::vector<Post> posts = {
      post(1, "post", std::nullopt, "# Markdown heading\n\n" + kLongText),
      post(2, "page", std::nullopt, std::nullopt,
           "<p>Tips &amp; <b>tricks</b>\n\n  for   brewing</p><!-- c --><script>x</script> coffee at home every morning <img"),
      post(3, "product", std::string(""), kLongText)};
  Random random(3);
  auto samples = AISiteAnalyzer::sample_posts(posts, 5, &random);
  ASSERT_EQ(samples.size(), 2u);  // the product's clean text is present but empty: dropped
  EXPECT_EQ(samples[0].content, "# Markdown heading\n\n" + kLongText);
  // Traced: tags and the comment are removed without inserting a space, so
  // "brewing</p>...<script>x</script> coffee" gives "brewingx coffee". The script's text and
  // "&amp;" stay as written, runs of whitespace collapse to one space, and the unclosed "<img" is
  // dropped.
  EXPECT_EQ(samples[1].content, "Tips &amp; tricks for brewingx coffee at home every morning");  // tags leave no blank
  EXPECT_EQ(samples[1].title, "Title 2");
  EXPECT_EQ(samples[1].url, "https://coffee.example/2/");
}

// A product with 49 characters is dropped, and the spare page (post 6) does not take its slot,
// giving four samples. At exactly 50 characters, the product qualifies.
TEST(SamplePosts, ShortContentIsDroppedNotReplaced) {
  auto posts = site(3, 1, 1);
  posts[4].content_clean = std::string(49, 'x');  // the product
  posts.push_back(post(6, "page"));
  Random random(5);
  auto samples = AISiteAnalyzer::sample_posts(posts, 5, &random);
  EXPECT_EQ(types_of(samples), (std::vector<std::string>{"post", "post", "post", "page"}));
  posts[4].content_clean = std::string(50, 'x');
  Random again(5);
  EXPECT_EQ(AISiteAnalyzer::sample_posts(posts, 5, &again).size(), 5u);
}

const std::string kReply =
    R"({"site_type": "blog", "niche": "coffee", "audience": "home baristas", "tone": "casual",
        "themes": ["beans"], "content_style": "guides", "confidence": 0.9})";

// Builds the analyzer's retry policy from a per-attempt timeout and the recorder's sleeper, so
// every back-off wait lands in `waits`.
struct RetryRecorder : testing::RecordingSleeper {
  SiteAnalysisRetry retry(std::chrono::milliseconds timeout = kSiteAnalysisAttemptTimeout) {
    return {timeout, sleeper()};
  }
};

TEST(AnalyzeSite, OneRequestWithTheSamplesOfTheSite) {
  auto posts = site(10, 2, 0);
  // Makes post 1 too short so the sampled set must skip it; the seed-11 redraw below must skip it
  // the same way.
  posts[0].content_clean = std::string(10, 'x');
  ScriptedProvider provider(kReply);
  RetryRecorder waits;
  Random random(11);
  auto analysis = AISiteAnalyzer::analyze(provider, "Coffee Corner", posts, waits.retry(), &random);
  ASSERT_TRUE(analysis) << analysis.error();
  EXPECT_EQ(*analysis, (prompts::SiteAnalysis{"blog", "coffee", "home baristas", "casual", {"beans"}, "guides", 0.9}));
  Random same(11);
  auto samples = AISiteAnalyzer::sample_posts(posts, 5, &same);
  // Exactly one prompt was sent, and it equals the prompt built from the identical redraw.
  EXPECT_EQ(provider.prompts(), std::vector<std::string>{prompts::SiteAnalyzerPrompt::build("Coffee Corner", samples)});
  EXPECT_TRUE(waits.waits.empty());
}

// Both failures are reported before the provider is called. No posts gives one message, and posts
// whose text is all too short give another.
TEST(AnalyzeSite, FailsWithoutUsableSamplesBeforeAnyRequest) {
  ScriptedProvider provider(kReply);
  EXPECT_EQ(AISiteAnalyzer::analyze(provider, "Site", {}),
            tl::unexpected(std::string("No posts available for analysis")));
  auto tiny = site(3, 1, 0);
  for (auto& p : tiny) p.content_clean = "short";
  EXPECT_EQ(AISiteAnalyzer::analyze(provider, "Site", tiny),
            tl::unexpected(std::string("Could not extract valid samples from posts")));
  EXPECT_EQ(provider.calls(), 0u);
}

// A 503 followed by success takes two calls. A 401 is sent once, and its error is returned
// unchanged. A provider that never answers times out on each of the 3 attempts under a 20ms limit
// and ends with "timeout".
TEST(AnalyzeSite, RequestFailuresFollowTheRetryPolicy) {
  auto posts = site(3, 0, 0);
  RetryRecorder waits;
  auto flaky = ScriptedProvider::in_order(
      {tl::unexpected(std::string("Gemini API error (503 Service Unavailable): busy")), kReply});
  EXPECT_TRUE(AISiteAnalyzer::analyze(flaky, "Site", posts, waits.retry()));
  EXPECT_EQ(flaky.calls(), 2u);

  const std::string refused = "Anthropic API error (401 Unauthorized): invalid x-api-key";
  ScriptedProvider rejecting{Result<std::string>(tl::unexpected(refused))};
  EXPECT_EQ(AISiteAnalyzer::analyze(rejecting, "Site", posts, waits.retry()), tl::unexpected(refused));
  EXPECT_EQ(rejecting.calls(), 1u);

  auto silent = ScriptedProvider::until_deadline();
  EXPECT_EQ(AISiteAnalyzer::analyze(silent, "Site", posts, waits.retry(20ms)), tl::unexpected(std::string("timeout")));
  EXPECT_EQ(silent.calls(), 3u);
}

// Prose, fenced JSON, and 3,000,000 closing braces all fail to parse. Each takes exactly one call,
// so a parse failure is not retried.
TEST(AnalyzeSite, AReplyWithoutAnAnalysisFails) {
  auto posts = site(3, 0, 0);
  for (const std::string& bad : std::vector<std::string>{"I think this is a blog.",
                                                        "```json\n{\"site_type\": \"blog\"}\n```",
                                                        std::string(3'000'000, '}')}) {
    ScriptedProvider provider(bad);
    EXPECT_EQ(AISiteAnalyzer::analyze(provider, "Site", posts),
              tl::unexpected(std::string("Failed to parse AI response as valid JSON")));
    EXPECT_EQ(provider.calls(), 1u);
  }
}

}  // namespace
}  // namespace tavrin::analyzer
