/*
 * Parses version text by splitting off the build metadata at the first "+", then the pre-release
 * at the first "-" of what remains, and finally requiring exactly three numeric core parts.
 * compare_precedence orders the results field by field, and compare_identifier ranks single
 * pre-release identifiers. The helpers check identifier characters and reject leading zeros and
 * numbers that overflow 64 bits.
 */
#include "shell/updater/semver.h"

#include <algorithm>

namespace tavrin::updater {
namespace {

bool is_digits(std::string_view text) {
  // An empty string is not digits, so an empty identifier never counts as numeric.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero, fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" is accepted; "01" and "" are rejected.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Stops before value * 10 + digit can exceed UINT64_MAX: "18446744073709551615" parses, while
    // "18446744073709551616" fails at its last digit (1844674407370955161 > 1844674407370955160).
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Empty pieces are kept: "1..2" gives "1", "", "2", and "" gives one empty piece, so callers see
// empty parts and can reject them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  for (auto part : split(text, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    // Only pre-release numeric identifiers forbid leading zeros; build metadata such as "001"
    // passes.
    if (numeric_without_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_numeric = is_digits(a);
  bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, the longer number is the larger one.
    if (auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer version;
  // Build metadata is removed first because it may contain "-": in "1.0.0+build-5" the dash
  // belongs to the build, and in "1.0.0-rc-1" the pre-release is "rc-1".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto prerelease = text.substr(dash + 1);
    if (!valid_identifiers(prerelease, true)) return std::nullopt;
    for (auto part : split(prerelease, '.')) version.prerelease.emplace_back(part);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases: 1.0.0 > 1.0.0-rc.1.
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  auto count = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace tavrin::updater
