// RFC 3339 timestamps: the one textual time form of the application.
//
// UTC with the numeric offset "+00:00", and a fraction of the second only when it is not
// zero (3, 6 or 9 digits, the shortest that holds it exactly). Text comparison of two such
// values orders them in time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::time {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

std::string format_rfc3339(TimePoint when);

// The current UTC time in the form above.
std::string now_rfc3339();

// Reads an RFC 3339 date-time with any offset ("Z" or ±hh:mm) and optional fraction.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace tavrin::time
