// The diagnostic report the user can send from the log page: version, platform, AI
// settings, a few counts per site and every entry of the log buffer, posted as one JSON
// document to the support endpoint. It carries no secret, site URL or user name: the log
// entries' messages go out with every site's base URL and host as "[site]" and the
// user's home directory as "~".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "json/json.h"

namespace tavrin {
class AppHandle;
namespace storage::db {
class Database;
}
}  // namespace tavrin

namespace tavrin::commands {

struct SendLogsResult {
  bool success = false;
  std::optional<std::string> id;
  std::optional<std::string> error;
};

json::OrderedJson to_json(const SendLogsResult& result);

// The request body: `DiagnosticPayload` with its keys in order, the log messages
// redacted for the stored sites and `home`. Error: "Database error: {}" when the sites
// cannot be read.
Result<json::OrderedJson> build_diagnostic_payload(const storage::db::Database& db, std::string_view app_version,
                                                   std::string_view home);

// Posts the report to "{base_url}/logs/upload". An error status comes back inside the
// result; a database failure, an unsent request or an unreadable answer is an error text.
Result<SendLogsResult> send_diagnostic_logs(const storage::db::Database& db, const AppHandle& app,
                                            std::string_view base_url);

}  // namespace tavrin::commands
