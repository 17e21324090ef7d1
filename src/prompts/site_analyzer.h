// The request that asks the chat model to describe a site from a few sample posts, and
// the reading of its answer. The instruction text is kept byte for byte: a changed byte
// changes what the model is asked, so a test pins its digest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::prompts {

// The fixed instruction that opens the request: 1,378 bytes in 22 lines joined by "\n",
// no line feed after the last.
inline constexpr std::string_view SITE_ANALYZER_PROMPT = R"PROMPT(You are analyzing a website to understand its type, audience, and content style. Based on sample content from the site, provide a structured analysis.

Analyze the following aspects:
1. **Site Type**: The primary category (blog, ecommerce, saas, documentation, portfolio, news, recipes, agency, directory, community, or mixed)
2. **Niche**: The specific industry or topic focus (e.g., "developer tools", "personal finance", "fitness", "B2B marketing")
3. **Audience**: Who the content is written for (e.g., "developers", "small business owners", "beginners", "enterprise teams")
4. **Tone**: The writing style (e.g., "technical", "casual", "formal", "conversational", "educational")
5. **Themes**: 3-5 main content themes or topics covered
6. **Content Style**: Brief description of how content is structured (e.g., "long-form tutorials with code examples", "short news updates", "product comparisons")

Respond with ONLY valid JSON in this exact format:
{
  "site_type": "blog",
  "niche": "web development",
  "audience": "frontend developers",
  "tone": "technical but approachable",
  "themes": ["React", "JavaScript", "CSS", "performance optimization"],
  "content_style": "in-depth tutorials with code examples and live demos",
  "confidence": 0.85
}

The confidence score (0-1) indicates how confident you are in the analysis based on the sample size and content clarity.)PROMPT";

// Each sample's content is shortened to this many bytes in the request.
inline constexpr std::size_t kSampleContentBytes = 1500;

// One post shown to the model.
struct SamplePost {
  std::string title;
  std::string url;        // the post's permalink
  std::string post_type;  // as stored: "post", "page", "product", ...
  std::string content;    // the post's text, at least 50 bytes

  bool operator==(const SamplePost&) const = default;
};

// The model's description of a site.
struct SiteAnalysis {
  std::string site_type;  // as the model wrote it; the request asks for one of a list
  std::string niche;
  std::string audience;
  std::string tone;
  std::vector<std::string> themes;
  std::string content_style;
  double confidence = 0.0;  // 0.0 when the model gave none

  bool operator==(const SiteAnalysis&) const = default;
};

// `text` when it is at most `limit` bytes long. Otherwise the text cut at the last
// character boundary at or before byte `limit`, shortened further to end with the period
// of its last ". " (or, without one, to end before its last line break) and followed by
// "...".
std::string truncate_content(std::string_view text, std::size_t limit);

class SiteAnalyzerPrompt {
 public:
  // The request: the instruction, "\n\n=== SITE: {site_name} ===\n\n", one block per
  // sample ("--- POST {n} ---\nTitle: …\nURL: …\nType: …\nContent:\n{content cut to
  // 1500 bytes}\n", numbered from 1, joined by "\n"), and "\n\n=== ANALYSIS (JSON only):
  // ===" without a line feed after it.
  static std::string build(std::string_view site_name, const std::vector<SamplePost>& samples);

  // The analysis in a model's reply, or none. The reply is trimmed; a reply that starts
  // with a code fence ("```", or "```json" in lower case, whose "json" goes with it) is
  // read up to its last fence (none: no analysis); any other reply from its first "{" to
  // its last "}". That text must be one JSON object with the six texts "site_type",
  // "niche", "audience", "tone", "content_style" and the list of texts "themes" (null is
  // no text), and may have a number "confidence" (0.0 when missing). Other keys are
  // ignored; a key given twice, a wrong type or anything after the object gives none.
  static std::optional<SiteAnalysis> parse_response(std::string_view reply);
};

}  // namespace tavrin::prompts
