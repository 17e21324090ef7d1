// What the files of a site's collection tell about its last write, read without opening
// the engine (no vector, payload or graph is read): whether the collection exists, how
// many points its configuration counts, and whether its index marker is there. The
// marker is the last file a completed write leaves, so a collection without it was cut
// short between being dropped and written again, and its saved index is not loaded.
//
// Free functions over the file system; safe to call from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app_handle.h"
#include "error.h"

namespace tavrin::vector {

struct CollectionFiles {
  bool exists = false;            // its configuration file is there
  std::size_t point_count = 0;    // as the configuration counts them
  bool has_index_marker = false;  // "hnsw.bin" is there

  bool operator==(const CollectionFiles&) const = default;
};

// "{app data dir}/vectors", or nullopt when there is no application data directory.
std::optional<std::filesystem::path> store_dir(const AppHandle& app);

// Reads the files of the site's collection in the store at `store_dir`. A missing store
// or collection reads as not existing. Error: the configuration is there but cannot be
// read or parsed (the reason, with the engine's text for a malformed file).
Result<CollectionFiles> read_collection_files(const std::filesystem::path& store_dir, std::string_view site_id);

}  // namespace tavrin::vector
