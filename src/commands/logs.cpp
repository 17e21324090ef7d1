/*
 * Registers four commands: two read the process-wide log buffer, one clears it, and one sends the
 * diagnostic report to the built-in support URL. Read replies share one shape, {"entries",
 * "total_count"}, built from logging::to_json.
 */
#include "commands/logs.h"

#include "app_handle.h"
#include "build_config.h"
#include "commands/log_upload.h"
#include "jobs.h"
#include "logging.h"

namespace tavrin::commands {
namespace {

// Used when get_logs gets no count.
constexpr std::size_t kDefaultLogCount = 100;

// total_count is passed separately because get_logs may return fewer entries than the buffer
// holds: a count of 100 over 250 entries gives 100 entries and total_count 250.
json::OrderedJson logs_response(const std::vector<logging::LogEntry>& entries, std::size_t total_count) {
  json::OrderedJson list = json::OrderedJson::array();
  for (const auto& entry : entries) list.push_back(logging::to_json(entry));
  return {{"entries", std::move(list)}, {"total_count", total_count}};
}

}  // namespace

void register_log_commands(CommandRegistry& registry) {
  registry.add({"get_logs", {ParamSpec::opt_count("count")}, [](const CommandContext&, const Args& args) -> CommandResult {
                  auto& buffer = logging::log_buffer();
                  // Entries and count are read under separate locks, as the buffer allows.
                  auto entries = buffer.get_recent(args.opt_count("count").value_or(kDefaultLogCount));
                  // A log written between the two reads can make total_count differ from the
                  // buffer seen by get_recent.
                  return logs_response(entries, buffer.len());
                }});
  registry.add({"get_all_logs", {}, [](const CommandContext&, const Args&) -> CommandResult {
                  auto entries = logging::log_buffer().get_all();
                  // Both the entries and the count come from the same copy, so they agree.
                  return logs_response(entries, entries.size());
                }});
  registry.add({"clear_logs", {}, [](const CommandContext&, const Args&) -> CommandResult {
                  logging::log_buffer().clear();
                  // Logged only after the buffer's lock is released: the event comes back into it.
                  logging::info(kLogsTarget, "Log buffer cleared");
                  // Success replies null.
                  return nullptr;
                }});
  registry.add({"send_diagnostic_logs", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  // A result with success false is still a successful command. Only database, send
                  // or parse failures become command errors.
                  return send_diagnostic_logs(context.state->db(), *context.app, build::kSupportBaseUrl)
                      .map([](const SendLogsResult& result) { return to_json(result); });
                }});
}

}  // namespace tavrin::commands
