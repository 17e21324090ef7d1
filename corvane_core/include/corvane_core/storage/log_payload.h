// `LogPayloadStorage`: the JSON payloads of one collection in the append-only
// "payloads.log" (format in payload_log_format.h), with an in-memory map from point id to
// the position of its latest payload.
//
// Opening rebuilds the map by replaying the log, from the position a valid
// "payloads.snapshot" covers or else from the start. A last record cut short by a crash
// is dropped and cut off the file, so the records appended next follow the last whole
// one; every record before it is kept. A read failure or an unknown record kind fails the
// open instead of silently ending the log there.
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
  // the log. A replay failure fails the open; an unusable snapshot is ignored.
  static io::IoResult<std::unique_ptr<LogPayloadStorage>> open(const std::filesystem::path& directory);

  LogPayloadStorage(const LogPayloadStorage&) = delete;
  LogPayloadStorage& operator=(const LogPayloadStorage&) = delete;
  // Writes out the buffered records.
  ~LogPayloadStorage() override = default;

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
  LogPayloadStorage(std::filesystem::path path, io::FileWriter writer, io::FileReader reader,
                    PayloadPositions positions, std::uint64_t log_end);

  io::IoResult<nlohmann::json> read_payload(std::uint64_t position) const;

  const std::filesystem::path path_;

  mutable std::shared_mutex index_mutex_;
  PayloadPositions index_;

  std::mutex writer_mutex_;
  io::FileWriter writer_;
  std::uint64_t log_end_;  // the log's length once the buffer is written out

  mutable std::mutex reader_mutex_;
  mutable io::FileReader reader_;
};

}  // namespace corvane_core::storage
