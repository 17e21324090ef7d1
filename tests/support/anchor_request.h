// Reading the anchor requests that the analysis sends to a chat model, and a model that
// answers them with a phrase of the source: for fakes of the chat services and for
// scripted providers. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::testing {

// The source text and the target title of an anchor request; none for another prompt.
struct AnchorRequest {
  std::string source;
  std::string title;
};
std::optional<AnchorRequest> read_anchor_request(std::string_view prompt);

// A phrase of three consecutive words of letters and digits from the source's body lines
// (not headings), chosen by the title so that different targets get different phrases;
// none when the source has no such words.
std::optional<std::string> pick_source_phrase(std::string_view source, std::string_view title);

// The JSON a confident model answers for `phrase` ("anchor", "reasoning", "confidence" 0.9),
// or the "no suitable phrase" answer when there is none.
std::string anchor_reply(const std::optional<std::string>& phrase);

// What a model that always names a phrase of the source answers to an anchor request
// (`pick_source_phrase`); "unexpected request" for another prompt.
std::string answer_anchor_request(std::string_view prompt);

// A chat model for whole runs: echoes cleaning requests, names a source phrase for
// anchor requests, describes a site for site-analysis requests (a gardening blog,
// confidence 0.9).
std::string answer_any_request(std::string_view prompt);

}  // namespace tavrin::testing
