// Corvane as the engine comparison sees it, searched with Cosine like the application:
// - the HNSW index alone: inserts, searches at a chosen beam width, its three files;
// - a collection used the way the application uses one: points with chunk-shaped
//   payloads written by one upsert, then a flush and the "hnsw.bin" marker; searches at
//   the collection's own beam width; reopened through `Database::open`,
//   `load_collections` and `get_collection`.
#pragma once

#include <filesystem>
#include <memory>

#include "ann_index.h"

namespace corvane_bench {

std::unique_ptr<AnnIndex> create_corvane_index(const IndexShape& shape);
std::unique_ptr<AnnIndex> open_corvane_index(const IndexShape& shape, const std::filesystem::path& directory);

std::unique_ptr<AnnIndex> create_corvane_collection(const IndexShape& shape, const std::filesystem::path& directory);
std::unique_ptr<AnnIndex> open_corvane_collection(const IndexShape& shape, const std::filesystem::path& directory);

}  // namespace corvane_bench
