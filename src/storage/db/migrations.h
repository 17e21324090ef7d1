// The schema-migration runner: applies numbered SQL scripts once each, in ascending
// version order, and records each in the table `schema_history` (version, name, time
// applied, checksum). It refuses to run when an applied script changed or is missing, so
// a released script is never edited. A script and its history row commit together.
//
// A runner is an immutable value; `run` uses the connection it is given and must not run
// concurrently with other users of that connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "storage/db/connection.h"

namespace tavrin::storage::db::migrations {

struct Script {
  std::string full_name;  // "V{version}__{name}"
  std::string sql;
};

// What a successful run did: the full names of the scripts it applied, in order.
struct Report {
  std::vector<std::string> applied;
};

// SipHash-1-3 (zero key) over the name and 0xFF, the version as 4 little-endian bytes,
// and the script text and 0xFF.
std::uint64_t checksum(std::string_view name, std::int32_t version, std::string_view sql);

class Runner {
 public:
  explicit Runner(std::vector<Script> scripts) : scripts_(std::move(scripts)) {}

  // Brings the connection's schema up to date. The error text is the runner's own
  // ("migration {} is missing from the filesystem", "`error applying update`, `{}`", ...).
  // Scripts applied before a failure stay applied and recorded.
  tl::expected<Report, std::string> run(Connection& connection) const;

 private:
  std::vector<Script> scripts_;
};

// The runner loaded with the embedded scripts.
Runner runner();

}  // namespace tavrin::storage::db::migrations
