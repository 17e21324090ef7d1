/*
 * Formats a nanosecond UTC time point as RFC 3339 text and reads such text back. Formatting splits
 * the time point into a calendar day and a time of day with date.h. Parsing normalises the letter
 * case, picks a format by whether the text ends in "Z", and rejects any input left over.
 */
#include "time/rfc3339.h"

// The parser of date.h trips a false uninitialised-value warning when inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <date/date.h>
#pragma GCC diagnostic pop
#include <fmt/format.h>

#include <sstream>

namespace tavrin::time {

std::string format_rfc3339(TimePoint when) {
  using namespace std::chrono;
  // Flooring to whole days keeps the time of day non-negative, even for time points before the
  // epoch.
  auto day = floor<days>(when);
  date::year_month_day ymd{day};
  date::hh_mm_ss<nanoseconds> tod{when - day};
  auto nanos = tod.subseconds().count();

  std::string fraction;
  // The fraction uses the fewest of 3, 6 or 9 digits that is exact: 250,000,000 ns gives ".250",
  // 1,000 ns gives ".000001", and 1,500 ns gives ".000001500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      fraction = fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      fraction = fmt::format(".{:06}", nanos / 1'000);
    } else {
      fraction = fmt::format(".{:09}", nanos);
    }
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count(), fraction);
}

std::string now_rfc3339() {
  return format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()));
}

std::optional<TimePoint> parse_rfc3339(std::string_view text) {
  std::string input(text);
  // Accept a lower-case 't'/'z' as RFC 3339 allows.
  for (auto& c : input) {
    if (c == 't') c = 'T';
    if (c == 'z') c = 'Z';
  }
  TimePoint parsed;
  std::istringstream in(input);
  // "%FT%TZ" needs a literal trailing Z. Any other text is read with a numeric offset such as
  // "+02:00", which date::parse applies so that the result is in UTC.
  if (!input.empty() && input.back() == 'Z') {
    in >> date::parse("%FT%TZ", parsed);
  } else {
    in >> date::parse("%FT%T%Ez", parsed);
  }
  if (in.fail()) return std::nullopt;
  // Peeking at the end of the input sets eof, so any trailing character makes the text invalid,
  // even a single space.
  in.peek();
  if (!in.eof()) return std::nullopt;
  return parsed;
}

}  // namespace tavrin::time
