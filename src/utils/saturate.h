// Narrowing of counts to the integer widths that records and events carry: a value out of
// the target's range sticks at the nearest bound instead of wrapping. Pure functions.
#pragma once

#include <concepts>
#include <limits>
#include <utility>

namespace tavrin::utils {

template <std::integral To, std::integral From>
constexpr To saturate_cast(From value) noexcept {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

}  // namespace tavrin::utils
