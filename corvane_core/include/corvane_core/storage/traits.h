// The two store interfaces a collection is built from: `VectorStorage` keeps one vector
// of a fixed dimension per point id, `PayloadStorage` one JSON payload per point id.
// Failures are I/O errors; the collection reports them as the engine's Io error.
//
// Implementations guard their own structures, so every operation may be called from any
// thread; a collection still serialises writers (store, delete, flush) behind its own
// reader-writer lock and lets readers run in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane_core/io/io_error.h"

namespace corvane_core::storage {

class VectorStorage {
 public:
  virtual ~VectorStorage() = default;

  // Stores `vector` under `id`, replacing an earlier vector of the id. A vector whose
  // length is not the store's dimension is refused with kind InvalidInput.
  virtual io::IoResult<void> store(std::uint64_t id, std::span<const float> vector) = 0;
  // A copy of the id's vector, or none when the id is unknown.
  virtual io::IoResult<std::optional<std::vector<float>>> retrieve(std::uint64_t id) const = 0;
  // Whether `retrieve` would give the id's vector, without copying it: false for an
  // unknown id, `retrieve`'s error when the vector cannot be read.
  virtual io::IoResult<bool> contains(std::uint64_t id) const = 0;
  // The number of distinct ids stored.
  virtual std::size_t len() const = 0;
  // Makes everything stored so far survive a reopen.
  virtual io::IoResult<void> flush() = 0;
};

class PayloadStorage {
 public:
  virtual ~PayloadStorage() = default;

  // Stores `payload` under `id`, replacing an earlier payload of the id.
  virtual io::IoResult<void> store(std::uint64_t id, const nlohmann::json& payload) = 0;
  // The id's payload, or none when the id has none.
  virtual io::IoResult<std::optional<nlohmann::json>> retrieve(std::uint64_t id) const = 0;
  // Removes the id's payload (a no-op for an id without one). `delete` in the store's
  // vocabulary; the word is taken in C++.
  virtual io::IoResult<void> remove(std::uint64_t id) = 0;
  // Every id that has a payload, in no particular order.
  virtual std::vector<std::uint64_t> ids() const = 0;
  // Writes out what is buffered.
  virtual io::IoResult<void> flush() = 0;
};

}  // namespace corvane_core::storage
