/*
 * Finds a site's collection directory in the store, then reads and parses its configuration file.
 * It reports the point count and whether the index marker exists. Only a configuration that is
 * present but cannot be checked, read or parsed gives an error.
 */
#include "vector/collection_files.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "corvane_core/collection/types.h"
#include "vector/store.h"

namespace tavrin::vector {

std::optional<std::filesystem::path> store_dir(const AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::nullopt;
  return *data_dir / kStoreDirName;
}

Result<CollectionFiles> read_collection_files(const std::filesystem::path& store_dir, std::string_view site_id) {
  auto dir = store_dir / VectorStore::collection_name(site_id);
  auto config_path = dir / corvane_core::kConfigFile;
  CollectionFiles files;
  std::error_code ec;
  // A missing store directory also makes exists() return false without an error, so it reads as a
  // collection that does not exist.
  if (!std::filesystem::exists(config_path, ec)) {
    if (ec) return tl::unexpected(fmt::format("{}: {}", config_path.string(), ec.message()));
    return files;
  }

  std::ifstream in(config_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return tl::unexpected(fmt::format("{}: cannot be read", config_path.string()));
  auto config = corvane_core::parse_config_json(text);
  if (!config) return tl::unexpected(fmt::format("{}: {}", config_path.string(), config.error().message()));

  files.exists = true;
  files.point_count = config->point_count;
  // An error while checking for the marker makes exists() return false, so the marker reads as
  // absent.
  files.has_index_marker = std::filesystem::exists(dir / kIndexMarkerFile, ec);
  return files;
}

}  // namespace tavrin::vector
