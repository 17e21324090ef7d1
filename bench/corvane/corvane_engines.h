// Corvane as the engine comparison sees it: the HNSW index alone (inserts, searches at a
// chosen beam width, its three saved files), searched with Cosine like the application.
#pragma once

#include <filesystem>
#include <memory>

#include "ann_index.h"

namespace corvane_bench {

std::unique_ptr<AnnIndex> create_corvane_index(const IndexShape& shape);
std::unique_ptr<AnnIndex> open_corvane_index(const IndexShape& shape, const std::filesystem::path& directory);

}  // namespace corvane_bench
