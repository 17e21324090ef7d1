// `Database`: the root handle of the engine, a directory holding one subdirectory per
// collection, named after it. Collections enter the handle's map when they are loaded
// from disk (`load_collections`) or created, and leave it when deleted; a directory that
// was never loaded is not a collection of this handle.
//
// Collection names are single path components (see `is_safe_collection_name`); any
// other name is refused before a file is touched.
//
// Several instances may be open over one directory, in one process or in several:
// loading only reads, and whatever writes a collection's files (creating, upserting,
// flushing, deleting) holds the collection's write lock (storage/write_lock.h) while it
// does, so the writes of two instances never mix. An instance whose view of a collection
// another instance has written since refuses to write it (`Storage`); opening the
// database again gives the current view.
//
// Thread-safe: a reader-writer lock guards the map. Loading, creating and deleting hold
// it exclusively for their whole run, disk work included; `list_collections` and
// `get_collection` share it. The engine starts no threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane_core/collection/core.h"
#include "corvane_core/collection/types.h"
#include "corvane_core/distance.h"
#include "corvane_core/error.h"

namespace corvane_core {

class Database {
 public:
  // Creates the directory with its missing parents (a failure is Io) and returns a handle
  // with no collection loaded. Nothing is read from disk.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens every subdirectory holding "config.json" that is not open yet, in directory
  // order. A collection that fails to open is reported on standard error as
  // "Warning: Failed to load collection: {error}" and skipped. A directory that cannot be
  // listed, or an unreadable listing entry, is Io (collections opened before stay open).
  Result<void> load_collections();
  // The names of the open collections, in no particular order.
  std::vector<std::string> list_collections() const;
  // A handle sharing the open collection of that name; none when it is not open.
  std::optional<Collection> get_collection(std::string_view name) const;
  // `create_collection_with_options` with storage mode "full".
  Result<void> create_collection(std::string_view name, std::size_t dimension, DistanceMetric metric);
  // Creates the collection in root/name and opens it. A name already open is
  // `CollectionExists`; a failure of the creation is returned unchanged and the map stays
  // as it was.
  Result<void> create_collection_with_options(std::string_view name, std::size_t dimension, DistanceMetric metric,
                                              StorageMode storage_mode);
  // Closes the collection and removes its directory with everything in it. A name that is
  // not open is `CollectionNotFound` (a directory of that name is left alone). A directory
  // already gone counts as removed; a failed removal is Io, and the collection stays
  // closed. Handles obtained earlier can still search on their open files; writing
  // through them fails. Waits for another instance writing the collection to finish.
  Result<void> delete_collection(std::string_view name);
  // Removes root/name with everything in it whether or not it is open: a collection that
  // failed to load, or files left without a collection, go too (an open one is closed
  // first, as by `delete_collection`). Nothing of that name is success; a failed removal
  // is Io.
  Result<void> drop_collection(std::string_view name);

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit Database(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path path_;
  mutable std::shared_mutex collections_mutex_;
  std::unordered_map<std::string, Collection> collections_;
};

}  // namespace corvane_core
