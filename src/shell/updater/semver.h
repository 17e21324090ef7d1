// Semantic versions (SemVer 2.0.0): parsing and precedence. A plain value type.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
  std::string build;                    // after "+"; ignored by precedence

  // Parses "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" exactly as SemVer 2.0.0 writes
  // it (no leading "v", no leading zeros in numbers); nullopt for anything else.
  static std::optional<SemVer> parse(std::string_view text);
};

// Precedence: numbers compared numerically; a pre-release ranks below its release;
// pre-release identifiers compared one by one (numeric ones numerically and below
// alphanumeric ones, alphanumeric ones in ASCII order, a shorter list first when equal so
// far). Build metadata is ignored, so "1.0.0+a" and "1.0.0+b" are equivalent.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace tavrin::updater
