// Reading the cleaning requests that processing sends to a chat model, for fakes that
// answer them. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::testing {

// The Markdown inside a cleaning request: what a model that changes nothing answers.
// A prompt that is no cleaning request gives "unexpected request".
std::string cleaning_input(std::string_view prompt);

}  // namespace tavrin::testing
