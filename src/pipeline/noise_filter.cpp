#include "pipeline/noise_filter.h"

#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "utils/ascii.h"

namespace tavrin::pipeline {

namespace {

constexpr std::string_view kTags[] = {"nav", "header", "footer", "aside", "noscript"};
constexpr std::string_view kClassWords[] = {"sidebar",       "widget",        "menu",         "navigation",
                                            "breadcrumb",    "comments",      "comment-form", "related-posts",
                                            "author-bio",    "share-buttons", "social-share", "advertisement",
                                            "ad-wrapper"};
constexpr std::string_view kIds[] = {"comments", "sidebar", "footer", "header"};

std::string fill(std::string_view pattern, std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "{}") {
      out.append(word);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

// One pattern with a literal that every match contains (lower case): when the text does
// not contain it, the pattern cannot match and its pass is skipped.
struct NoisePattern {
  using Searcher = std::boyer_moore_horspool_searcher<std::string::const_iterator>;

  NoisePattern(std::string text, std::string required, std::unique_ptr<RE2> regex)
      : text(std::move(text)),
        required(std::move(required)),
        searcher(this->required.begin(), this->required.end()),
        regex(std::move(regex)) {}

  bool may_match(const std::string& lowered) const {
    return std::search(lowered.begin(), lowered.end(), searcher) != lowered.end();
  }

  std::string text;
  std::string required;
  Searcher searcher;  // reads `required`, which lives as long as this pattern
  std::unique_ptr<RE2> regex;
};

// Behind pointers: each searcher refers to its own pattern's literal.
std::vector<std::unique_ptr<const NoisePattern>> build_patterns() {
  std::vector<std::unique_ptr<const NoisePattern>> patterns;
  auto add = [&](std::string text, std::string required) {
    RE2::Options options;
    options.set_log_errors(false);
    // Posts are large and the lazy patterns keep many DFA states; room for them keeps
    // RE2 off its slower fallback.
    options.set_max_mem(64 << 20);
    auto regex = std::make_unique<RE2>(text, options);
    patterns.push_back(std::make_unique<NoisePattern>(std::move(text), std::move(required), std::move(regex)));
  };
  add("(?is)<script[^>]*>.*?</script>", "</script");
  add("(?is)<style[^>]*>.*?</style>", "</style");
  for (std::string_view tag : kTags) add(fill("(?is)<{}[^>]*>.*?</{}>", tag), "</" + std::string(tag) + ">");
  for (std::string_view word : kClassWords) {
    add(fill(R"re((?is)<[^>]+class="[^"]*\b{}\b[^"]*"[^>]*>.*?</[^>]+>)re", word), std::string(word));
  }
  for (std::string_view id : kIds) {
    add(fill(R"re((?is)<[^>]+id="{}"[^>]*>.*?</[^>]+>)re", id), "id=\"" + std::string(id) + "\"");
  }
  return patterns;
}

const std::vector<std::unique_ptr<const NoisePattern>>& patterns() {
  static const auto compiled = build_patterns();
  return compiled;
}

// Case-insensitive matching also folds U+017F (long s) to "s" and U+212A (Kelvin sign) to
// "k"; a text holding either cannot be prefiltered with ASCII lower-casing.
bool has_ascii_fold_exceptions(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace

const std::vector<std::string>& noise_patterns() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const auto& pattern : patterns()) out.push_back(pattern->text);
    return out;
  }();
  return texts;
}

std::string remove_noise(std::string_view html) {
  std::string text(html);
  bool prefilter = !has_ascii_fold_exceptions(text);
  std::string lowered = prefilter ? utils::ascii_lowercase(text) : std::string();
  for (const auto& pattern : patterns()) {
    if (prefilter && !pattern->may_match(lowered)) continue;
    if (RE2::GlobalReplace(&text, *pattern->regex, "") > 0 && prefilter) lowered = utils::ascii_lowercase(text);
  }
  return text;
}

}  // namespace tavrin::pipeline
