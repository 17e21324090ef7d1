/*
 * Picks a few sample posts from a site, turns each into plain text, builds the site-analysis
 * prompt from them and asks the provider under a retry policy. The reply is then parsed into a
 * `SiteAnalysis`. `analyze` runs `sample_posts`, then `SiteAnalyzerPrompt::build`, then
 * `with_retry_timeout` around `complete`, then `parse_response`. Each step's failure ends the call
 * with its own message.
 */
#include "analyzer/ai_analyzer.h"

#include <algorithm>
#include <unordered_set>

#include "utils/unicode.h"

namespace tavrin::analyzer {

namespace {

using storage::models::Post;

Random& thread_random() {
  // One generator per thread, seeded from `random_device` on first use on that thread, so
  // concurrent analyses never share generator state.
  thread_local Random random{std::random_device{}()};
  return random;
}

// The HTML's text: every "<" up to the next ">" dropped (an unclosed one drops the rest),
// character references kept as written, white space collapsed.
std::string text_without_tags(std::string_view html) {
  std::string text;
  std::size_t pos = 0;
  while (pos < html.size()) {
    auto open = html.find('<', pos);
    if (open == std::string_view::npos) {
      text.append(html.substr(pos));
      break;
    }
    text.append(html.substr(pos, open - pos));
    auto close = html.find('>', open + 1);
    // An unclosed "<" drops everything after it: "a<b" gives "a".
    if (close == std::string_view::npos) break;
    pos = close + 1;
  }
  // For example, "<p>Hello</p>\n<p>world</p>" becomes "Hello world".
  return utils::join_words(text);
}

std::string sample_content(const Post& post) {
  if (post.content_clean) return *post.content_clean;
  if (post.content_markdown) return *post.content_markdown;
  return text_without_tags(post.content_raw);
}

}  // namespace

std::vector<prompts::SamplePost> AISiteAnalyzer::sample_posts(const std::vector<Post>& posts, std::size_t count,
                                                              Random* random) {
  Random& generator = random ? *random : thread_random();
  std::vector<const Post*> chosen;
  std::unordered_set<std::int64_t> chosen_ids;
  auto choose = [&](const Post* post) {
    chosen.push_back(post);
    // `chosen_ids` keeps any post id from being chosen twice across the stages below.
    chosen_ids.insert(post->id);
  };
  auto shuffled_of_type = [&](std::string_view type) {
    std::vector<const Post*> of_type;
    for (const Post& post : posts) {
      if (post.post_type == type) of_type.push_back(&post);
    }
    std::shuffle(of_type.begin(), of_type.end(), generator);
    return of_type;
  };

  auto articles = shuffled_of_type("post");
  // Up to three articles are taken whatever `count` is. With a `count` of 2 they are all chosen,
  // and the cut to `count` comes when the samples are built.
  for (std::size_t i = 0; i < std::min<std::size_t>(3, articles.size()); ++i) choose(articles[i]);
  for (std::string_view type : {"page", "product"}) {
    auto of_type = shuffled_of_type(type);
    if (!of_type.empty() && !chosen_ids.contains(of_type.front()->id)) choose(of_type.front());
  }
  // Top-up only: for example, with a `count` of 5, three articles plus one page and no product
  // give 4, so one random other post is added.
  if (chosen.size() < count) {
    std::vector<const Post*> others;
    for (const Post& post : posts) {
      if (!chosen_ids.contains(post.id)) others.push_back(&post);
    }
    std::shuffle(others.begin(), others.end(), generator);
    std::size_t wanted = count - chosen.size();
    for (std::size_t i = 0; i < std::min(wanted, others.size()); ++i) choose(others[i]);
  }

  std::vector<prompts::SamplePost> samples;
  for (std::size_t i = 0; i < std::min(count, chosen.size()); ++i) {
    const Post& post = *chosen[i];
    std::string content = sample_content(post);
    // The length is in bytes, not characters. A short post is skipped without replacement: five
    // chosen, one with 30 bytes, gives four samples.
    if (content.size() < kMinSampleBytes) continue;
    samples.push_back({post.title, post.permalink, post.post_type, std::move(content)});
  }
  return samples;
}

Result<prompts::SiteAnalysis> AISiteAnalyzer::analyze(const ai::AIProvider& provider, std::string_view site_name,
                                                      const std::vector<Post>& posts, const SiteAnalysisRetry& retry,
                                                      Random* random) {
  // Checked before sampling, so no posts and no usable samples give different messages.
  if (posts.empty()) return tl::unexpected(std::string("No posts available for analysis"));
  auto samples = sample_posts(posts, kSiteSampleCount, random);
  if (samples.empty()) return tl::unexpected(std::string("Could not extract valid samples from posts"));
  std::string prompt = prompts::SiteAnalyzerPrompt::build(site_name, samples);
  // Every attempt sends the same prompt, captured by reference, with the limits the retry helper
  // passes for that attempt.
  auto reply = utils::with_retry_timeout(
      "Site analysis", kSiteAnalysisAttempts, retry.attempt_timeout,
      [&](const utils::CallLimits& limits) { return provider.complete(prompt, limits); }, retry.sleep);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  auto analysis = prompts::SiteAnalyzerPrompt::parse_response(*reply);
  // The parser's reason is dropped; only the fixed message is returned.
  if (!analysis) return tl::unexpected(std::string("Failed to parse AI response as valid JSON"));
  return std::move(*analysis);
}

}  // namespace tavrin::analyzer
