// Repository of table settings. It stores any key it is given; which keys a command may
// touch is decided by the commands (see storage/secrets/keys.h for the secret ones).
#include "storage/db/repositories.h"

namespace tavrin::storage::db {

DbResult<std::optional<std::string>> Repositories::get_setting(std::string_view key) const {
  return run([&](Connection& c) {
    return c.query_optional("SELECT value FROM settings WHERE key = ?1", [](RowReader& row) { return row.opt_text(0); },
                            key)
        .map([](std::optional<std::optional<std::string>> value) { return value.value_or(std::nullopt); });
  });
}

DbResult<void> Repositories::set_setting(std::string_view key, std::string_view value) const {
  return run([&](Connection& c) {
    return c.execute(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
        value);
  });
}

DbResult<void> Repositories::delete_setting(std::string_view key) const {
  return run([&](Connection& c) { return c.execute("DELETE FROM settings WHERE key = ?1", key); });
}

}  // namespace tavrin::storage::db
