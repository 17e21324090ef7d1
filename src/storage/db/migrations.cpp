/*
 * Turns each embedded script name into a version and checksum, compares them with the rows of
 * schema_history, and applies the scripts not yet recorded. `run` parses and sorts every script,
 * creates the history table if needed, and checks every recorded row against a script with the
 * same version, name and checksum. It then works out which scripts are due, and any inconsistency
 * stops it before anything is applied. Each due script goes through `apply`, which runs the script
 * and inserts its history row inside one transaction.
 */
#include "storage/db/migrations.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "logging.h"
#include "storage/db/embedded.h"
#include "storage/db/siphash.h"
#include "time/rfc3339.h"

namespace tavrin::storage::db::migrations {
namespace {

constexpr std::string_view kTarget = "tavrin::storage::db::migrations";

// IF NOT EXISTS lets `run` issue this on every start. The first start on a new file creates the
// table before it is read.
constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS schema_history("
    "version int4 PRIMARY KEY, name VARCHAR(255), applied_on VARCHAR(255), checksum VARCHAR(255))";

struct Migration {
  std::int32_t version = 0;
  std::string name;
  // A view into the Script's text held by the runner, valid only while that runner is alive.
  std::string_view sql;
  std::uint64_t checksum = 0;

  std::string full_name() const { return fmt::format("V{}__{}", version, name); }
};

struct AppliedRow {
  std::int32_t version = 0;
  std::string name;
  // Kept as the stored text; `run` parses it before comparing it with the computed value.
  std::string checksum;

  std::string full_name() const { return fmt::format("V{}__{}", version, name); }
};

// Example: "V12__add_jobs" has its separator at 3, giving version 12 and name "add_jobs". A name
// without a leading V, without "__", with no digits or with an empty name gives nullopt.
std::optional<Migration> parse(const Script& script) {
  const std::string& full = script.full_name;
  auto separator = full.find("__");
  if (full.size() < 4 || full[0] != 'V' || separator == std::string::npos || separator < 2 ||
      separator + 2 == full.size()) {
    return std::nullopt;
  }
  std::int32_t version = 0;
  // Every character between V and "__" must belong to the number. "V1a__x" stops at 'a', fails the
  // end check, and gives nullopt.
  auto [end, ec] = std::from_chars(full.data() + 1, full.data() + separator, version);
  if (ec != std::errc() || end != full.data() + separator) return std::nullopt;
  Migration migration{version, full.substr(separator + 2), script.sql, 0};
  // Computed from the name, version and text, so it changes when any of them is edited.
  migration.checksum = checksum(migration.name, version, script.sql);
  return migration;
}

std::optional<std::uint64_t> parse_checksum(std::string_view text) {
  std::uint64_t value = 0;
  // Text that is not a whole unsigned decimal, or that overflows 64 bits, gives nullopt. nullopt
  // never equals a computed checksum, so `run` reports such a row as changed.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string apply_error(const DbError& error) {
  return fmt::format("`{}`, `{}`", "error applying update", error.message);
}

// Runs the script and writes its history row in one transaction, so a crash can never
// leave a script applied but unrecorded.
tl::expected<void, std::string> apply(Connection& connection, const Migration& migration) {
  // The history row must be inserted inside the same transaction as the script, so that a failure
  // rolls back both.
  auto full_name = migration.full_name();
  logging::info(kTarget, "applying migration: {} ...", full_name);
  if (auto begin = connection.execute_batch("BEGIN DEFERRED"); !begin) {
    return tl::unexpected(apply_error(begin.error()));
  }
  // `and_then` inserts the history row only if the script itself succeeded.
  auto applied = connection.execute_batch(migration.sql).and_then([&]() {
    logging::debug(kTarget, "applied migration:  {} writing state to db.", full_name);
    return connection.execute(
        "INSERT INTO schema_history (version, name, applied_on, checksum) VALUES (?1, ?2, ?3, ?4)",
        migration.version, migration.name, time::now_rfc3339(), std::to_string(migration.checksum));
  });
  // COMMIT runs only after both steps succeed. A failed COMMIT takes the same rollback path as a
  // failed step.
  if (applied) applied = connection.execute_batch("COMMIT");
  if (!applied) {
    (void)connection.execute_batch("ROLLBACK");
    return tl::unexpected(apply_error(applied.error()));
  }
  return {};
}

}  // namespace

// Each field goes into the hasher in a fixed order with fixed widths. Stored checksums depend on
// this exact sequence, so changing the order or the encoding makes every applied script look
// edited.
std::uint64_t checksum(std::string_view name, std::int32_t version, std::string_view sql) {
  SipHasher13 hasher;
  hasher.write(name);
  hasher.write_u8(0xFF);
  hasher.write_i32_le(version);
  hasher.write(sql);
  hasher.write_u8(0xFF);
  return hasher.finish();
}

tl::expected<Report, std::string> Runner::run(Connection& connection) const {
  std::vector<Migration> migrations;
  for (const auto& script : scripts_) {
    auto migration = parse(script);
    // One malformed name fails the whole run before the database is touched.
    if (!migration) return tl::unexpected(fmt::format("invalid migration name {}", script.full_name));
    migrations.push_back(std::move(*migration));
  }
  // The stable sort keeps scripts that share a version in their embedded order, next to each
  // other, so the duplicate check below can compare neighbours.
  std::stable_sort(migrations.begin(), migrations.end(),
                   [](const Migration& a, const Migration& b) { return a.version < b.version; });

  if (auto created = connection.execute_batch(kCreateHistory); !created) {
    return tl::unexpected(created.error().message);
  }
  auto rows = connection.query_all(
      "SELECT version, name, applied_on, checksum FROM schema_history ORDER BY version ASC",
      [](RowReader& row) { return AppliedRow{row.i32(0), row.text(1), row.text(3)}; });
  if (!rows) return tl::unexpected(rows.error().message);

  // The map is ordered by version, so rbegin gives the highest applied version. It points into
  // `rows`, which outlives it.
  std::map<std::int32_t, const AppliedRow*> applied;
  for (const auto& row : *rows) {
    auto script = std::find_if(migrations.begin(), migrations.end(),
                               [&](const Migration& m) { return m.version == row.version; });
    if (script == migrations.end()) {
      return tl::unexpected(fmt::format("migration {} is missing from the filesystem", row.full_name()));
    }
    // A name mismatch or a checksum mismatch both mean a released script was edited, and the run
    // refuses to continue.
    if (script->name != row.name || parse_checksum(row.checksum) != script->checksum) {
      return tl::unexpected(
          fmt::format("applied migration {} is different than filesystem one {}", row.full_name(), script->full_name()));
    }
    applied[row.version] = &row;
  }

  // -1 when the table is empty, so every script counts as due.
  std::int32_t current = applied.empty() ? -1 : applied.rbegin()->first;
  if (applied.empty()) {
    logging::info(kTarget, "schema history table is empty, going to apply all migrations");
  } else {
    logging::info(kTarget, "current version: {}", current);
  }

  std::vector<const Migration*> due;
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const auto& migration = migrations[i];
    // Relies on the sort: any repeated version sits next to its twin.
    if (i > 0 && migrations[i - 1].version == migration.version) {
      return tl::unexpected(fmt::format("migration {} is repeated, migration versions must be unique",
                                        migration.full_name()));
    }
    if (applied.contains(migration.version)) continue;
    // Example: applied {1, 2, 4} with scripts 1 to 5. Script 3 is not applied and is below 4, so
    // the run fails before script 5 is applied.
    if (migration.version <= current) {
      return tl::unexpected(fmt::format("migration {} is missing from the filesystem", migration.full_name()));
    }
    due.push_back(&migration);
  }

  Report report;
  if (due.empty()) {
    logging::info(kTarget, "no migrations to apply");
    return report;
  }
  logging::info(kTarget, "going to apply {} migrations in multiple transactions.", due.size());
  // Each script commits in its own transaction. A failure leaves the earlier ones committed and
  // recorded.
  for (const auto* migration : due) {
    if (auto done = apply(connection, *migration); !done) return tl::unexpected(done.error());
    report.applied.push_back(migration->full_name());
  }
  return report;
}

Runner runner() {
  std::vector<Script> scripts;
  // The names and texts are copied into owned strings that the Migration views point into during
  // `run`.
  for (const auto& embedded : embedded_scripts()) {
    scripts.push_back(Script{std::string(embedded.full_name), std::string(embedded.sql)});
  }
  return Runner(std::move(scripts));
}

}  // namespace tavrin::storage::db::migrations
