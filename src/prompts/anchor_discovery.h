// The request that asks the chat model for an anchor phrase: a phrase of a source text
// that can carry a link to a target page. Kept byte for byte: a changed byte changes what
// the model is asked, so a test pins the template's digest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::prompts {

// The request with its three gaps "{}", in order: the source text, the target's title and
// the target's summary. 23 lines joined by "\n", no line feed after the last; the JSON
// examples' braces are not gaps.
inline constexpr std::string_view ANCHOR_DISCOVERY_PROMPT = R"PROMPT(Find an anchor text phrase in the SOURCE that could link to the TARGET page. The content may be in any language — work with whatever language is present.

SOURCE CONTENT:
{}

TARGET PAGE:
Title: {}
Summary: {}

Rules:
- The anchor MUST be an exact phrase from the body text of the source (preserve original language)
- NEVER select text from headings (lines starting with # or in ALL CAPS)
- NEVER select the first few words of a paragraph that repeat a heading
- 2-5 words is ideal, natural phrases that flow in a sentence
- Must be semantically relevant to the target topic
- Prefer phrases in the middle of paragraphs, not at the start
- Avoid generic/navigational phrases in any language (e.g., "click here", "en savoir plus", "lire la suite", "mehr erfahren")

Respond with JSON only:
{"anchor": "exact phrase from source", "reasoning": "why this phrase links well", "confidence": 0.8}

If no good anchor exists in the body text, respond:
{"anchor": null, "reasoning": "no suitable phrase found", "confidence": 0})PROMPT";

// The source text and the summary are cut to this many characters (code points).
inline constexpr std::size_t kAnchorSourceChars = 2000;
inline constexpr std::size_t kAnchorSummaryChars = 500;

class AnchorDiscoveryPrompt {
 public:
  // The request for one source text and target: the first 2000 characters of `source`,
  // `title` whole and the first 500 characters of `summary` put into the template's gaps
  // as they are (no marker where a text was cut; a "{}" inside them stays literal).
  static std::string build(std::string_view source, std::string_view title, std::string_view summary);
};

}  // namespace tavrin::prompts
