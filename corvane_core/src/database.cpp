/*
 * Keeps a map from collection name to open Collection handle for the subdirectories of one root
 * directory, guarded by a shared mutex: listing and lookup read it under a shared lock, while
 * loading, creating, deleting and dropping hold it exclusively. open only creates the root, and
 * load_collections is a separate step that scans the root for directories holding a config file.
 * Removing a directory first takes the storage write lock, so removal waits for any instance that
 * is writing that collection.
 */
#include "corvane_core/database.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "corvane_core/io/file.h"
#include "corvane_core/storage/write_lock.h"

namespace corvane_core {

namespace {

// Passes the error code's value on as an errno number.
Error io_error(const std::error_code& error) { return Error::io(io::IoError::from_errno(error.value())); }

// Reports on stderr only; the caller goes on loading the remaining directories.
void warn_not_loaded(const Error& error) {
  const std::string line = "Warning: Failed to load collection: " + error.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Removes a collection's directory once no other instance is writing it. A directory
// that is gone already counts as removed.
Result<void> remove_collection_directory(const std::filesystem::path& directory) {
  // The lock is held until the function returns, covering remove_all. If acquiring it reports
  // NotFound, the directory is already gone.
  auto lock = storage::WriteLock::acquire(directory);
  if (!lock) {
    if (lock.error().kind() == io::IoErrorKind::NotFound) return {};
    return tl::unexpected(Error::io(lock.error()));
  }
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  // Entries that vanish during removal do not count as a failure.
  if (error && error != std::errc::no_such_file_or_directory) return tl::unexpected(io_error(error));
  return {};
}

}  // namespace

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path) {
  // Existing directories are accepted; nothing is loaded until load_collections is called.
  if (auto created = io::create_directory_tree(path); !created) return tl::unexpected(Error::io(created.error()));
  return std::unique_ptr<Database>(new Database(path));
}

Result<void> Database::load_collections() {
  std::unique_lock lock(collections_mutex_);
  std::error_code error;
  std::filesystem::directory_iterator entries(path_, error);
  if (error) return tl::unexpected(io_error(error));
  // Errors from advancing the iterator land in `error` and are checked at the top of the next pass
  // and again after the loop.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) return tl::unexpected(io_error(error));
    const std::filesystem::path& directory = entries->path();
    std::error_code ignored;
    // Failures to stat an entry are treated as "not a collection" and skipped silently.
    if (!entries->is_directory(ignored) || !std::filesystem::exists(directory / kConfigFile, ignored)) continue;
    std::string name = collection_name_of(directory);
    // The first directory with a given name wins: two directories whose names are not UTF-8 both
    // map to "unknown", and only the first seen is loaded.
    if (collections_.count(name) != 0) continue;
    // Such a directory could not be named again to create or delete it.
    if (!is_safe_collection_name(name)) {
      warn_not_loaded(unsafe_collection_name(name));
      continue;
    }
    // A collection that fails to open is reported and skipped; the scan does not fail because of
    // it.
    auto collection = Collection::open(directory);
    if (!collection) {
      warn_not_loaded(collection.error());
      continue;
    }
    collections_.emplace(std::move(name), std::move(*collection));
  }
  if (error) return tl::unexpected(io_error(error));
  return {};
}

std::vector<std::string> Database::list_collections() const {
  std::shared_lock lock(collections_mutex_);
  std::vector<std::string> names;
  names.reserve(collections_.size());
  for (const auto& entry : collections_) names.push_back(entry.first);
  return names;
}

std::optional<Collection> Database::get_collection(std::string_view name) const {
  std::shared_lock lock(collections_mutex_);
  auto found = collections_.find(std::string(name));
  if (found == collections_.end()) return std::nullopt;
  // Returns a copy of the handle; handles of one collection share the same state.
  return found->second;
}

Result<void> Database::create_collection(std::string_view name, std::size_t dimension, DistanceMetric metric) {
  return create_collection_with_options(name, dimension, metric, StorageMode::Full);
}

Result<void> Database::create_collection_with_options(std::string_view name, std::size_t dimension,
                                                      DistanceMetric metric, StorageMode storage_mode) {
  // Checked before locking, so an unsafe name never reaches the filesystem.
  if (!is_safe_collection_name(name)) return tl::unexpected(unsafe_collection_name(name));
  std::unique_lock lock(collections_mutex_);
  std::string key(name);
  if (collections_.count(key) != 0) return tl::unexpected(Error::collection_exists(key));
  auto collection = Collection::create_with_options(path_ / key, dimension, metric, storage_mode);
  if (!collection) return tl::unexpected(collection.error());
  collections_.emplace(std::move(key), std::move(*collection));
  return {};
}

Result<void> Database::delete_collection(std::string_view name) {
  if (!is_safe_collection_name(name)) return tl::unexpected(unsafe_collection_name(name));
  std::unique_lock lock(collections_mutex_);
  auto found = collections_.find(std::string(name));
  if (found == collections_.end()) return tl::unexpected(Error::collection_not_found(std::string(name)));
  // The collection's own directory: for a directory whose name is not UTF-8 (loaded as
  // "unknown") root/name would be some other directory.
  const std::filesystem::path directory = found->second.path();
  // The entry leaves the map before the directory is removed, so a failed removal still leaves the
  // collection unregistered.
  collections_.erase(found);
  return remove_collection_directory(directory);
}

// Unlike delete_collection, succeeds when no such collection is loaded and still removes a
// matching directory under the root.
Result<void> Database::drop_collection(std::string_view name) {
  if (!is_safe_collection_name(name)) return tl::unexpected(unsafe_collection_name(name));
  std::unique_lock lock(collections_mutex_);
  std::filesystem::path directory = path_ / std::string(name);
  if (auto found = collections_.find(std::string(name)); found != collections_.end()) {
    directory = found->second.path();
    collections_.erase(found);
  }
  std::error_code error;
  // symlink_status looks at a link itself rather than its target; a missing directory returns
  // success at the next check.
  const auto status = std::filesystem::symlink_status(directory, error);
  if (error && error != std::errc::no_such_file_or_directory) return tl::unexpected(io_error(error));
  if (!std::filesystem::exists(status)) return {};
  return remove_collection_directory(directory);
}

}  // namespace corvane_core
