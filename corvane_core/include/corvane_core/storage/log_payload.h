// `LogPayloadStorage`: the JSON payloads of one collection in the append-only
// "payloads.log" (format in payload_log_format.h), with an in-memory map from point id to
// the position of its latest payload.
//
// Opening rebuilds the map by replaying the log, from the position a valid
// "payloads.snapshot" covers or else from the start, up to the last whole record: a last
// record cut short (by a crash, or because another instance is appending it right now)
// is the end of the log for this store. `open_existing` writes nothing. A read failure or
// an unknown record kind fails the open instead of silently ending the log there.
//
// The first write (or `prepare_append`) cuts what follows the last whole record off the
// file, so the records appended next follow it; the caller must then be the only writer
// of the log (the collection holds its write lock).
//
// A `store` is in the file (not synced) when it returns. A `remove` is buffered and
// reaches the file with the next `store`, `flush`, or when the store is closed.
//
// Thread-safe: `store` and `remove` take the writer's lock, then the map's; `retrieve`
// takes the map's lock, releases it, then the reading handle's lock. The owning
// collection serialises writers behind its own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane_core/io/file.h"
#include "corvane_core/storage/payload_log_format.h"
#include "corvane_core/storage/traits.h"

namespace corvane_core::storage {

class LogPayloadStorage final : public PayloadStorage {
 public:
  // Opens the store in `directory` (created with its parents when missing) and replays
  // the log, then `prepare_append`. A replay failure fails the open; an unusable snapshot
  // is ignored.
  static io::IoResult<std::unique_ptr<LogPayloadStorage>> open(const std::filesystem::path& directory);
  // The same without writing anything: a missing log is an empty one.
  static io::IoResult<std::unique_ptr<LogPayloadStorage>> open_existing(const std::filesystem::path& directory);

  LogPayloadStorage(const LogPayloadStorage&) = delete;
  LogPayloadStorage& operator=(const LogPayloadStorage&) = delete;
  // Writes out the buffered records.
  ~LogPayloadStorage() override = default;

  // Makes the log ready to be appended to: creates it when missing and cuts whatever
  // follows the last whole record. A log that has become shorter than the records this
  // store has read or written is InvalidData; a writer that failed earlier is still that
  // failure.
  io::IoResult<void> prepare_append();

  // Appends a store record with the payload as compact JSON (keys in ascending order) and
  // writes it out. JSON that cannot be rendered (invalid UTF-8) is InvalidData; 2^32 bytes
  // or more is "Payload too large" (InvalidInput); neither writes anything. On a failed
  // write the map is unchanged.
  io::IoResult<void> store(std::uint64_t id, const nlohmann::json& payload) override;
  // The id's latest payload, none when it has none. A record cut short is
  // "failed to fill whole buffer"; unparsable JSON is InvalidData.
  io::IoResult<std::optional<nlohmann::json>> retrieve(std::uint64_t id) const override;
  // Appends a delete record (buffered) and forgets the id, whether or not it had a payload.
  io::IoResult<void> remove(std::uint64_t id) override;
  std::vector<std::uint64_t> ids() const override;
  // Writes out the buffered records (no sync to disk).
  io::IoResult<void> flush() override;

  const std::filesystem::path& path() const { return path_; }

 private:
  LogPayloadStorage(std::filesystem::path path, std::optional<io::FileReader> reader, PayloadPositions positions,
                    std::uint64_t log_end);

  // `prepare_append` for a caller that holds `writer_mutex_`.
  io::IoResult<void> prepare_append_locked();

  io::IoResult<nlohmann::json> read_payload(std::uint64_t position) const;

  const std::filesystem::path path_;

  mutable std::shared_mutex index_mutex_;
  PayloadPositions index_;

  std::mutex writer_mutex_;
  std::optional<io::FileWriter> writer_;  // opened by `prepare_append`
  std::uint64_t log_end_;  // the end of the last whole record once the buffer is written out

  mutable std::mutex reader_mutex_;
  mutable std::optional<io::FileReader> reader_;  // none while the log does not exist
};

}  // namespace corvane_core::storage
