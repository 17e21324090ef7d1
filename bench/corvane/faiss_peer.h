// FAISS, the comparison's second peer: `IndexHNSWFlat` with inner product (cosine on unit
// vectors), searched on one thread.
#pragma once

#include <filesystem>
#include <memory>

#include "ann_index.h"

namespace corvane_bench {

// The shape's M and ef_construction; saved as the one file "index.faiss" in a directory.
// Both set FAISS's OpenMP pool to one thread for the whole process.
std::unique_ptr<AnnIndex> create_faiss_index(const IndexShape& shape);
std::unique_ptr<AnnIndex> open_faiss_index(const IndexShape& shape, const std::filesystem::path& directory);

}  // namespace corvane_bench
