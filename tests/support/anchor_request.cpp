#include "support/anchor_request.h"

#include <functional>
#include <vector>

#include "json/json.h"
#include "prompts/site_analyzer.h"
#include "support/cleaning_request.h"

namespace tavrin::testing {
namespace {

bool plain_word(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::optional<AnchorRequest> read_anchor_request(std::string_view prompt) {
  constexpr std::string_view kSource = "SOURCE CONTENT:\n";
  constexpr std::string_view kTarget = "\n\nTARGET PAGE:\nTitle: ";
  constexpr std::string_view kSummary = "\nSummary: ";
  if (!prompt.starts_with("Find an anchor text phrase in the SOURCE")) return std::nullopt;
  auto source = prompt.find(kSource);
  auto target = prompt.find(kTarget);
  if (source == std::string_view::npos || target == std::string_view::npos) return std::nullopt;
  source += kSource.size();
  auto title = target + kTarget.size();
  auto summary = prompt.find(kSummary, title);
  if (summary == std::string_view::npos) return std::nullopt;
  return AnchorRequest{std::string(prompt.substr(source, target - source)),
                       std::string(prompt.substr(title, summary - title))};
}

std::optional<std::string> pick_source_phrase(std::string_view source, std::string_view title) {
  std::vector<std::string> phrases;
  for (auto line : split(source, '\n')) {
    if (line.empty() || line.front() == '#') continue;
    auto words = split(line, ' ');
    for (std::size_t i = 1; i + 2 < words.size(); ++i) {
      if (plain_word(words[i]) && plain_word(words[i + 1]) && plain_word(words[i + 2])) {
        phrases.push_back(std::string(words[i]) + " " + std::string(words[i + 1]) + " " + std::string(words[i + 2]));
      }
    }
  }
  if (phrases.empty()) return std::nullopt;
  return phrases[std::hash<std::string_view>{}(title) % phrases.size()];
}

std::string anchor_reply(const std::optional<std::string>& phrase) {
  if (!phrase) return R"({"anchor": null, "reasoning": "no suitable phrase found", "confidence": 0})";
  return json::dump(json::OrderedJson{{"anchor", *phrase}, {"reasoning", "names the target's topic"}, {"confidence", 0.9}});
}

std::string answer_anchor_request(std::string_view prompt) {
  auto request = read_anchor_request(prompt);
  if (!request) return "unexpected request";
  return anchor_reply(pick_source_phrase(request->source, request->title));
}

std::string answer_any_request(std::string_view prompt) {
  if (read_anchor_request(prompt)) return answer_anchor_request(prompt);
  if (prompt.starts_with(prompts::SITE_ANALYZER_PROMPT)) {
    return R"({"site_type": "blog", "niche": "home gardening", "audience": "beginners", "tone": "friendly",)"
           R"( "themes": ["vegetables", "soil"], "content_style": "practical guides", "confidence": 0.9})";
  }
  return cleaning_input(prompt);
}

}  // namespace tavrin::testing
