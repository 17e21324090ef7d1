/*
 * Converts a collection's settings to and from the text of "config.json", names the storage modes,
 * and checks and derives collection names. Rendering writes the six fields in a fixed order.
 * Parsing streams the document through a callback so that repeated top-level keys stay visible,
 * then reads each known field with a checker whose messages take the form "invalid type: string
 * \"x\", expected usize". Unknown keys are skipped, a known key given twice is refused, and name,
 * dimension, metric and point_count must be present. Name checks keep a collection to one path
 * component, and collection_name_of falls back to "unknown" for a directory name that is not valid
 * UTF-8.
 */
#include "corvane_core/collection/types.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_core {

namespace {

// Position is the enum value: storage_mode_name indexes this array by the mode, and
// storage_mode_from_name casts the matching index back, so the order must follow StorageMode.
constexpr std::array<std::string_view, 3> kModeNames{"full", "sq8", "binary"};

using Json = nlohmann::json;

// How a JSON value is named in a type error ("string \"x\"", "integer `-1`", ...).
std::string describe(const Json& value) {
  // dump() renders the value as JSON, so a string keeps its quotes and escapes: the string x is
  // shown as "x" with the quotes included.
  switch (value.type()) {
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  // Every type error shares this form, for example "invalid type: map, expected a string" when a
  // name is given as an object.
  return Error::serialization("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return tl::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Unsigned integers only: a negative or fractional count is refused, never cast.
Result<std::size_t> read_size(const Json& value) {
  // For parsed text, nlohmann::json stores non-negative integers as unsigned, so reaching the next
  // test means a negative value: -1 gives "invalid value: integer `-1`, expected usize", while 1.5
  // or "3" gives an invalid-type error.
  if (value.is_number_unsigned()) return static_cast<std::size_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    return tl::unexpected(Error::serialization("invalid value: integer `" + value.dump() + "`, expected usize"));
  }
  return tl::unexpected(invalid_type(value, "usize"));
}

// An enumeration by its JSON name; `names` lists every valid one for the error text.
template <class Enum>
Result<Enum> read_variant(const Json& value, const std::vector<std::string_view>& names,
                          std::optional<Enum> (*from_name)(std::string_view)) {
  // A name that matches none builds a list from `names`; for storage_mode "fast" the error reads
  // "unknown variant `fast`, expected one of `full`, `sq8`, `binary`".
  if (!value.is_string()) return tl::unexpected(invalid_type(value, "variant identifier"));
  const auto& text = value.get_ref<const std::string&>();
  if (auto parsed = from_name(text)) return *parsed;
  std::string expected;
  for (std::string_view name : names) {
    expected += expected.empty() ? "`" : ", `";
    expected += name;
    expected += '`';
  }
  return tl::unexpected(Error::serialization("unknown variant `" + text + "`, expected one of " + expected));
}

std::vector<std::string_view> metric_names() {
  std::vector<std::string_view> names;
  // Counts bytes up from 0 until metric_from_byte refuses one, so the list follows enum order and
  // grows with the names table in the distance code (five metrics there).
  for (std::uint8_t byte = 0; auto metric = metric_from_byte(byte); ++byte) names.push_back(metric_name(*metric));
  return names;
}

// Walks the text one encoded character at a time, taking the payload bits of each continuation
// byte into `code`; any malformed byte returns false at once.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      extra = 1;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3;
      code = byte & 0x07;
    } else {
      return false;
    }
    // The character needs bytes i through i + extra; if the last of these would be at or past the
    // end, the sequence is truncated.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 decodes to 0 with extra = 1, below 0x80), values above the
    // Unicode maximum, and UTF-16 surrogate values.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// One top-level key of "config.json" with its value, in document order.
struct Entry {
  std::string key;
  Json value;
};

}  // namespace

// Indexes the array directly, so the mode must be one of its three values.
std::string_view storage_mode_name(StorageMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }

std::optional<StorageMode> storage_mode_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kModeNames.size(); ++i) {
    if (kModeNames[i] == name) return static_cast<StorageMode>(i);
  }
  return std::nullopt;
}

Result<std::string> render_config_json(const CollectionConfig& config) {
  // An ordered JSON object keeps insertion order, so the keys come out in the order written below
  // rather than sorted.
  nlohmann::ordered_json out;
  out["name"] = config.name;
  out["dimension"] = static_cast<std::uint64_t>(config.dimension);
  out["metric"] = std::string(metric_name(config.metric));
  out["point_count"] = static_cast<std::uint64_t>(config.point_count);
  out["storage_mode"] = std::string(storage_mode_name(config.storage_mode));
  out["metadata_only"] = config.metadata_only;
  try {
    // Indent of two spaces with non-ASCII left unescaped; the strict handler throws on invalid
    // UTF-8 in a string such as the name, and that exception becomes a serialization error.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return tl::unexpected(Error::serialization(error.what()));
  }
}

Result<CollectionConfig> parse_config_json(std::string_view text) {
  // The parser keeps only the last of repeated keys, so the top-level entries are
  // collected as they stream past, duplicates included.
  std::vector<Entry> entries;
  bool top_level_object = false;
  std::string key;
  // Depths follow the parser's nesting: the top-level object starts at depth 0 and its keys and
  // scalar values arrive at depth 1. A nested object or array member is recorded at its closing
  // event, which carries the whole value. Returning true keeps every part of the document.
  const auto collect = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 0 && event == Json::parse_event_t::object_start) top_level_object = true;
    if (depth != 1 || !top_level_object) return true;
    switch (event) {
      case Json::parse_event_t::key:
        key = parsed.get<std::string>();
        break;
      case Json::parse_event_t::value:
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        entries.push_back({key, parsed});
        break;
      default:
        break;
    }
    return true;
  };
  Json document;
  try {
    document = Json::parse(text.begin(), text.end(), collect);
  } catch (const Json::exception& error) {
    return tl::unexpected(Error::serialization(error.what()));
  }
  // A top-level array such as [1] fails here with "invalid type: sequence, expected struct
  // CollectionConfig"; in that case nothing was collected.
  if (!document.is_object()) return tl::unexpected(invalid_type(document, "struct CollectionConfig"));

  CollectionConfig config;
  // Marks each of the six fields as it is read, by its position in kFields.
  bool seen[6] = {};
  constexpr std::array<std::string_view, 6> kFields{"name",        "dimension",    "metric",
                                                     "point_count", "storage_mode", "metadata_only"};
  for (const Entry& entry : entries) {
    std::size_t field = 0;
    while (field < kFields.size() && kFields[field] != entry.key) ++field;
    // Keys that name no field are skipped, and they may repeat freely.
    if (field == kFields.size()) continue;
    // std::exchange returns the earlier mark, so a second "name" key fails with "duplicate field
    // `name`" even when both values are the same.
    if (std::exchange(seen[field], true)) {
      return tl::unexpected(Error::serialization("duplicate field `" + entry.key + "`"));
    }
    Result<void> read;
    switch (field) {
      case 0:
        read = read_string(entry.value).map([&](std::string name) { config.name = std::move(name); });
        break;
      case 1:
        read = read_size(entry.value).map([&](std::size_t value) { config.dimension = value; });
        break;
      case 2:
        read = read_variant<DistanceMetric>(entry.value, metric_names(), &metric_from_name).map([&](DistanceMetric metric) {
          config.metric = metric;
        });
        break;
      case 3:
        read = read_size(entry.value).map([&](std::size_t value) { config.point_count = value; });
        break;
      case 4:
        read = read_variant<StorageMode>(entry.value, {kModeNames.begin(), kModeNames.end()}, &storage_mode_from_name)
                   .map([&](StorageMode mode) { config.storage_mode = mode; });
        break;
      default:
        // Only JSON true or false is accepted; `read` keeps its default success value in that
        // case.
        if (entry.value.is_boolean()) {
          config.metadata_only = entry.value.get<bool>();
        } else {
          read = tl::unexpected(invalid_type(entry.value, "a boolean"));
        }
        break;
    }
    if (!read) return tl::unexpected(read.error());
  }
  // Only the first four fields are required; a missing storage_mode or metadata_only leaves the
  // value of a default CollectionConfig.
  for (std::size_t field = 0; field < 4; ++field) {
    if (!seen[field]) {
      return tl::unexpected(Error::serialization("missing field `" + std::string(kFields[field]) + "`"));
    }
  }
  return config;
}

bool is_safe_collection_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 puts the NUL character into the searched set along with slash and
  // backslash.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Control bytes are shown as escapes so the message stays on one line; a newline appears as \x0a.
Error unsafe_collection_name(std::string_view name) {
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      // "\x" plus two hex digits is four characters, and the fifth byte holds the terminating NUL.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return Error::io(io::IoError::invalid_input("Invalid collection name '" + shown +
                                              "': it must be a single path component"));
}

std::string collection_name_of(const std::filesystem::path& directory) {
  std::filesystem::path last = directory.filename();
  // A path with a trailing separator has an empty filename: for "root/alpha/" the parent path
  // "root/alpha" gives "alpha".
  if (last.empty()) last = directory.parent_path().filename();
  std::string name = last.string();
  return valid_utf8(name) ? name : "unknown";
}

}  // namespace corvane_core
