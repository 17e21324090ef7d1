/*
 * Builds the diagnostic report from the log buffer, three AI settings and per-site counts, then
 * posts it to the support endpoint. build_diagnostic_payload takes a copy of the buffer, lists the
 * sites, and collects their base URLs for a LogRedaction. That redaction rewrites each entry's
 * message before the entry is turned into JSON. send_diagnostic_logs builds the payload with the
 * user's home directory and posts it with a 30-second timeout. It turns the HTTP outcome into
 * either a SendLogsResult or an error text.
 */
#include "commands/log_upload.h"

#include <chrono>

#include "app_handle.h"
#include "build_config.h"
#include "commands/log_redaction.h"
#include "http/client.h"
#include "http/reason_phrase.h"
#include "json/field_reader.h"
#include "logging.h"
#include "storage/db/database.h"

namespace tavrin::commands {
namespace {

constexpr std::chrono::seconds kUploadTimeout{30};

json::OrderedJson setting_or_null(const storage::db::Database& db, std::string_view key) {
  auto value = db.get_setting(key);
  if (!value || !*value) return nullptr;  // unset and unreadable both go as null
  return **value;
}

// Reads the server's reply: "success" as a boolean, "id" and "error" as optional strings.
SendLogsResult read_upload_response(const json::Json& value) {
  json::FieldReader fields(value);
  SendLogsResult result;
  result.success = fields.boolean("success");
  result.id = fields.optional_string("id");
  result.error = fields.optional_string("error");
  return result;
}

// Any 2xx status counts: 204 passes, 199 and 300 do not.
bool is_success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// An error status becomes a normal result with success false and no id, not an error text.
SendLogsResult server_error(std::uint16_t status) {
  return SendLogsResult{false, std::nullopt, "Server returned " + http::status_text(status)};
}

}  // namespace

// Absent id or error go out as null, so the reply always has all three keys.
json::OrderedJson to_json(const SendLogsResult& result) {
  return {{"success", result.success}, {"id", json::nullable(result.id)}, {"error", json::nullable(result.error)}};
}

Result<json::OrderedJson> build_diagnostic_payload(const storage::db::Database& db, std::string_view app_version,
                                                   std::string_view home) {
  // A copy taken before the database is read; entries logged after this point are not in this
  // report.
  auto entries = logging::log_buffer().get_all();

  json::OrderedJson payload;
  payload["app_version"] = app_version;
  payload["os"] = fmt::format("{} {}", build::kOsWord, build::kArchWord);
  payload["provider"] = setting_or_null(db, "ai_provider");
  payload["chat_model"] = setting_or_null(db, "ai_chat_model");
  payload["embedding_model"] = setting_or_null(db, "ai_embedding_model");
  // These keys are placed here so they keep this position in the ordered JSON; site_count is
  // overwritten once the sites are counted.
  payload["site_count"] = 0;
  payload["sites"] = json::OrderedJson::array();

  // Failing to list the sites aborts the whole report.
  auto sites = db_err(db.get_all_sites());
  if (!sites) return tl::unexpected(sites.error());
  std::vector<std::string> site_urls;
  for (const auto& site : *sites) {
    site_urls.push_back(site.base_url);
    // A site whose counts cannot be read still appears, with a default-constructed status.
    auto counts = db.get_processing_status(site.id).value_or(storage::models::ProcessingStatus{});
    payload["sites"].push_back(json::OrderedJson{{"name", site.name},
                                                 {"post_count", counts.total_posts},
                                                 {"posts_with_clean", counts.posts_with_clean},
                                                 {"total_chunks", counts.total_chunks},
                                                 {"embedded_chunks", counts.embedded_chunks},
                                                 {"last_crawl_at", json::nullable(site.last_crawl_at)}});
  }
  payload["site_count"] = sites->size();

  // Built only after every site is listed, because it needs every base URL. Only log messages are
  // redacted; site names in "sites" go out as stored.
  LogRedaction redaction(site_urls, home);
  json::OrderedJson logs = json::OrderedJson::array();
  for (auto& entry : entries) {
    // The message is moved in and replaced by its redacted form before the entry is converted.
    entry.message = redaction.apply(std::move(entry.message));
    logs.push_back(logging::to_json(entry));
  }
  payload["logs"] = std::move(logs);
  return payload;
}

Result<SendLogsResult> send_diagnostic_logs(const storage::db::Database& db, const AppHandle& app,
                                            std::string_view base_url) {
  // An empty home from user_home_directory means no home redaction.
  auto payload = build_diagnostic_payload(db, app.version(), user_home_directory());
  if (!payload) return tl::unexpected(payload.error());

  http::ClientOptions options;
  options.timeout = kUploadTimeout;
  http::Client client(options);
  auto request = http::Request::post(std::string(base_url) + "/logs/upload");
  request.json(*payload);
  auto response = client.send(request);
  if (!response) {
    const http::Error& error = response.error();
    // The status arrived but its body did not: an error status is still the server's
    // answer (its body is never read), and a success whose body broke is unreadable.
    if (error.status && !is_success_status(*error.status)) return server_error(*error.status);
    if (error.status) return tl::unexpected("Failed to parse response: " + error.message);
    // No status at all: the request never got an answer.
    return tl::unexpected("Failed to send logs: " + error.message);
  }
  // A non-2xx answer is returned as the server's result; its body is not read.
  if (!response->is_success()) return server_error(response->status);
  // Parses the body text and reads it with read_upload_response. A 2xx answer may still carry
  // success false from the server.
  auto decoded = json::decode_text(response->text(), read_upload_response);
  if (!decoded) return tl::unexpected("Failed to parse response: " + decoded.error());
  return *decoded;
}

}  // namespace tavrin::commands
