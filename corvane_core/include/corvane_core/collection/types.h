// A collection's configuration (`CollectionConfig`, `StorageMode`), its file
// "config.json", and the rules for collection names.
//
// "config.json" holds the six fields in declaration order, indented by two spaces, one
// key per line, with no line end after the closing brace. Reading accepts any key order
// and ignores unknown keys; `name`, `dimension`, `metric` and `point_count` are required,
// `storage_mode` defaults to "full" and `metadata_only` to false.
//
// Value types and free functions; safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane_core/distance.h"
#include "corvane_core/error.h"

namespace corvane_core {

inline constexpr std::string_view kConfigFile = "config.json";

// Which quantized copy upsert keeps besides the full vectors: none, 8-bit scalar, 1-bit.
enum class StorageMode : std::uint8_t { Full = 0, Sq8 = 1, Binary = 2 };

// "full", "sq8", "binary".
std::string_view storage_mode_name(StorageMode mode);
std::optional<StorageMode> storage_mode_from_name(std::string_view name);

struct CollectionConfig {
  std::string name;
  std::size_t dimension = 0;
  DistanceMetric metric = DistanceMetric::Cosine;
  // Distinct ids in the vector store after the last upsert (metadata-only: in the payload log).
  std::size_t point_count = 0;
  StorageMode storage_mode = StorageMode::Full;
  bool metadata_only = false;

  friend bool operator==(const CollectionConfig&, const CollectionConfig&) = default;
};

// The text of "config.json". A name that is not valid UTF-8 cannot be rendered
// (`Serialization`).
Result<std::string> render_config_json(const CollectionConfig& config);
// Reads "config.json" text. Every failure is `Serialization` carrying the reader's
// message, e.g. "missing field `dimension`" or "duplicate field `name`".
Result<CollectionConfig> parse_config_json(std::string_view text);

// A collection name is one path component of its own: not empty, not "." or "..", and
// without '/', '\\' or NUL. Anything else could name a directory outside the database.
bool is_safe_collection_name(std::string_view name);
// The error for a name that fails `is_safe_collection_name` (Io, kind InvalidInput).
Error unsafe_collection_name(std::string_view name);

// A collection directory's name as text: its last path component, or "unknown" when that
// is not valid UTF-8.
std::string collection_name_of(const std::filesystem::path& directory);

}  // namespace corvane_core
