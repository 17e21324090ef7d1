/*
 * Builds the text request that asks a chat model to describe a site from sample posts, and reads
 * the model's JSON reply back into a SiteAnalysis. build shortens each sample with
 * truncate_content, numbers the posts from 1 and places them between the fixed instruction and a
 * closing marker. parse_response trims the reply and takes the JSON either from inside a code
 * fence or from the outermost braces. It then hands that text to json::decode_text with
 * read_analysis and gives no analysis when decoding fails.
 */
#include "prompts/site_analyzer.h"

#include <fmt/format.h>

#include "json/field_reader.h"
#include "utils/unicode.h"

namespace tavrin::prompts {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

std::vector<std::string> read_texts(const json::Json& value) {
  // The message names `themes` because read_analysis uses this reader only for that field.
  if (!value.is_array()) throw json::DecodeError("invalid type for `themes`, expected a sequence");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& item : value) texts.push_back(json::as_string(item));
  return texts;
}

SiteAnalysis read_analysis(const json::Json& value) {
  json::FieldReader fields(value);
  SiteAnalysis analysis;
  analysis.site_type = fields.string("site_type");
  analysis.niche = fields.string("niche");
  analysis.audience = fields.string("audience");
  analysis.tone = fields.string("tone");
  analysis.themes = fields.record("themes", read_texts);
  analysis.content_style = fields.string("content_style");
  // Read by hand so that a missing key leaves the 0.0 default, while a present value that is not a
  // number throws.
  if (auto confidence = value.find("confidence"); confidence != value.end()) {
    if (!confidence->is_number()) throw json::DecodeError("invalid type for `confidence`, expected f64");
    analysis.confidence = confidence->get<double>();
  }
  return analysis;
}

}  // namespace

std::string truncate_content(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string_view cut = text.substr(0, utils::floor_char_boundary(text, limit));
  // The period is kept, then "..." is added. With "A b. C d e" and a limit of 6 on ASCII text, the
  // cut is "A b. C", the ". " is at 3, and the result is "A b....".
  if (auto stop = cut.rfind(". "); stop != std::string_view::npos) return std::string(cut.substr(0, stop + 1)) + "...";
  // The line break itself is dropped, so "ab\ncd" cut there gives "ab...".
  if (auto line = cut.rfind('\n'); line != std::string_view::npos) return std::string(cut.substr(0, line)) + "...";
  return std::string(cut) + "...";
}

std::string SiteAnalyzerPrompt::build(std::string_view site_name, const std::vector<SamplePost>& samples) {
  std::string blocks;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SamplePost& sample = samples[i];
    // Every block already ends in "\n", so this extra one leaves a blank line between posts.
    if (i > 0) blocks += "\n";
    blocks += fmt::format("--- POST {} ---\nTitle: {}\nURL: {}\nType: {}\nContent:\n{}\n", i + 1, sample.title,
                          sample.url, sample.post_type, truncate_content(sample.content, kSampleContentBytes));
  }
  std::string prompt(SITE_ANALYZER_PROMPT);
  prompt.append("\n\n=== SITE: ").append(site_name).append(" ===\n\n");
  prompt.append(blocks).append("\n\n=== ANALYSIS (JSON only): ===");
  return prompt;
}

std::optional<SiteAnalysis> SiteAnalyzerPrompt::parse_response(std::string_view reply) {
  std::string_view trimmed = utils::trim_white_space(reply);
  std::string_view json_text;
  if (trimmed.starts_with(kFence)) {
    // The longer fence is tested first, so "```json" loses its tag along with the fence.
    std::string_view rest = trimmed.substr(trimmed.starts_with(kJsonFence) ? kJsonFence.size() : kFence.size());
    // The last fence closes the block, so fences inside the JSON are kept and any text after the
    // last one is dropped.
    auto closing = rest.rfind(kFence);
    if (closing == std::string_view::npos) return std::nullopt;
    json_text = utils::trim_white_space(rest.substr(0, closing));
  } else {
    auto first = trimmed.find('{');
    auto last = trimmed.rfind('}');
    // A reply like "} x {" has its last brace before its first, so there is no analysis.
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    json_text = trimmed.substr(first, last - first + 1);
  }
  auto analysis = json::decode_text(json_text, read_analysis);
  if (!analysis) return std::nullopt;
  return std::move(*analysis);
}

}  // namespace tavrin::prompts
