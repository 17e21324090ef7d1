/*
 * Implements the update and what's-new commands on top of the updater and one stored setting.
 * Checking asks the updater for a newer release and turns the answer into a fixed JSON shape.
 * Installing checks, downloads, then holds new jobs and closes WordPress writes before it installs
 * and restarts; a process-wide mutex keeps installs one at a time. The what's-new pair compares
 * the running version with the last_seen_version setting and fetches release notes from the update
 * manifest, falling back to built-in text.
 */
#include "commands/updates.h"

#include <chrono>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "app_handle.h"
#include "http/client.h"
#include "jobs.h"
#include "logging.h"

namespace tavrin::commands {
namespace {

// Settings key holding the last version recorded as seen; check_whats_new writes it on first run
// and dismiss_whats_new writes it on dismissal.
constexpr std::string_view kLastSeenVersion = "last_seen_version";
// Timeout for the release-notes request made while check_whats_new builds its answer.
constexpr std::chrono::seconds kReleaseNotesTimeout{15};

// One install at a time in this process: a second one would download beside the first
// and rename its file over the other's.
std::mutex g_install_mutex;

// Builds the single answer shape of check_for_updates: with no update, latest_version and
// release_notes are null, and download_url is null in every case.
json::OrderedJson update_info(bool available, const std::string& current, const updater::Update* update) {
  return {{"available", available},
          {"current_version", current},
          {"latest_version", update ? json::OrderedJson(update->version) : json::OrderedJson(nullptr)},
          {"release_notes", update ? json::nullable<json::OrderedJson>(update->notes) : json::OrderedJson(nullptr)},
          {"download_url", nullptr}};
}

CommandResult check_for_updates(const AppHandle& app) {
  auto version = app.version();
  logging::info(kUpdatesTarget, "Checking for updates... Current version: {}", version);
  auto updater = updater::Updater::create(app.update_settings(), version);
  // An updater that cannot be created counts as "no update" rather than an error, so an
  // unconfigured build answers available false.
  if (!updater) {
    logging::warn(kUpdatesTarget, "Updater not configured: {}", updater.error());
    return update_info(false, version, nullptr);
  }
  auto update = updater->check();
  // A failed check, unlike a missing updater, is returned to the interface as an error.
  if (!update) {
    logging::error(kUpdatesTarget, "Failed to check for updates: {}", update.error());
    return tl::unexpected("Failed to check for updates: " + update.error());
  }
  if (!*update) {
    logging::info(kUpdatesTarget, "No updates available");
    return update_info(false, version, nullptr);
  }
  logging::info(kUpdatesTarget, "Update available: {}", (*update)->version);
  // &**update points at the Update inside the optional inside the result; update_info only reads
  // it during this call.
  return update_info(true, version, &**update);
}

CommandResult install_update(AppState& state, AppHandle& app) {
  logging::info(kUpdatesTarget, "Starting update installation...");
  // try_to_lock makes a second concurrent install fail at once with "Update already in progress"
  // instead of waiting; the lock is held until this function returns.
  std::unique_lock installing(g_install_mutex, std::try_to_lock);
  if (!installing.owns_lock()) return tl::unexpected(std::string("Update already in progress"));

  auto updater = updater::Updater::create(app.update_settings(), app.version());
  if (!updater) return tl::unexpected("Updater not available: " + updater.error());
  // A job cut off by the restart would be left half done (and marked interrupted).
  if (!state.get_all_active_jobs().empty()) return tl::unexpected(std::string("Cannot update while a job is running"));

  // The check runs again here instead of relying on an earlier check_for_updates answer, and fails
  // with "No update available" when nothing newer is offered.
  auto update = updater->check();
  if (!update) return tl::unexpected("Failed to check for updates: " + update.error());
  if (!*update) return tl::unexpected(std::string("No update available"));

  logging::info(kUpdatesTarget, "Downloading update {}...", (*update)->version);
  std::uint64_t downloaded = 0;
  // downloaded accumulates across chunks, and progress is logged only when the total size is
  // known; chunks of 4096 and 2048 with a total of 10000 log 4096/10000, then 6144/10000.
  auto on_chunk = [&downloaded](std::size_t chunk, std::optional<std::uint64_t> total) {
    downloaded += chunk;
    if (total) logging::info(kUpdatesTarget, "Download progress: {}/{} bytes", downloaded, *total);
  };
  auto on_finish = [] { logging::info(kUpdatesTarget, "Download complete, verifying..."); };
  auto package = updater->download(**update, on_chunk, on_finish);
  if (!package) return tl::unexpected("Download failed: " + package.error());

  // From here to the restart no job starts and no write to WordPress is under way.
  auto jobs_held = state.hold_new_jobs();
  // Active jobs were refused before the download, but a job can start during it; hold_new_jobs
  // failing then refuses the install with the same text.
  if (!jobs_held) return tl::unexpected(std::string("Cannot update while a job is running"));
  // jobs_held and applies_closed are kept as locals, so both last until the function returns,
  // whether installation fails or the restart returns.
  auto applies_closed = state.applies().close();

  logging::info(kUpdatesTarget, "Installing update...");
  if (auto installed = updater->install(*package); !installed) {
    return tl::unexpected("Installation failed: " + installed.error());
  }
  logging::info(kUpdatesTarget, "Update installed, restarting app...");
  app.restart();
  // The restart failed (it logged why): the new version is in place and starts with the
  // next launch, so the install itself succeeded.
  return nullptr;
}

CommandResult check_whats_new(const AppState& state, const AppHandle& app) {
  auto version = app.version();
  auto last_seen = db_err(state.db().get_setting(kLastSeenVersion));
  if (!last_seen) return tl::unexpected(last_seen.error());
  bool show = false;
  if (!*last_seen) {
    // The first run after installing shows nothing; remembering this version is what lets
    // the next update announce itself.
    auto stored = db_err(state.db().set_setting(kLastSeenVersion, version));
    if (!stored) return tl::unexpected(stored.error());
  } else {
    // The comparison is plain inequality, so a downgrade also shows the dialog. If last seen is
    // "1.2.0" and the running version is "1.3.0", the dialog shows until dismiss_whats_new stores
    // "1.3.0".
    show = **last_seen != version;
  }
  json::OrderedJson notes = nullptr;
  // Notes are fetched only when the dialog will show, so launches without a version change make no
  // request.
  if (show) notes = get_release_notes_for_version(app.update_settings(), version);
  return json::OrderedJson{{"show_dialog", show}, {"version", version}, {"release_notes", std::move(notes)}};
}

CommandResult dismiss_whats_new(const AppState& state, const AppHandle& app) {
  auto version = app.version();
  // Storing the running version makes the next check_whats_new answer show_dialog false until the
  // version changes.
  if (auto stored = db_err(state.db().set_setting(kLastSeenVersion, version)); !stored) {
    return tl::unexpected(stored.error());
  }
  logging::info(kUpdatesTarget, "Marked version {} as seen", version);
  return nullptr;
}

}  // namespace

std::string builtin_release_notes(std::string_view version, std::string_view changelog_url) {
  return fmt::format(
      "## What's New in v{}\n\nThanks for updating Tavrin! This version includes:\n\n- Performance improvements\n"
      "- Bug fixes and stability enhancements\n\nCheck out the full changelog at {}",
      version, changelog_url);
}

std::string get_release_notes_for_version(const updater::UpdateSettings& settings, std::string_view version) {
  http::ClientOptions options;
  options.timeout = kReleaseNotesTimeout;
  // The response cap reuses the manifest limit because the same endpoint is fetched.
  options.max_response_bytes = settings.max_manifest_bytes;
  auto response = http::Client(options).send(http::Request::get(settings.endpoint));
  if (!response) {
    logging::warn(kUpdatesTarget, "Failed to fetch release notes: {}", response.error().message);
    return builtin_release_notes(version, settings.changelog_url);
  }
  // Read whatever the status: a release host may answer an error page that is the manifest.
  auto document = json::parse(response->body);
  if (document && document->is_object()) {
    auto notes = document->find("notes");
    auto manifest_version = document->find("version");
    // The manifest must describe exactly the running version: "version" "1.3.0" with running
    // "1.3.0" gives its notes, while "1.3.1" gives the built-in text.
    if (notes != document->end() && notes->is_string() && manifest_version != document->end() &&
        manifest_version->is_string() && manifest_version->get<std::string>() == version) {
      return notes->get<std::string>();
    }
  }
  return builtin_release_notes(version, settings.changelog_url);
}

void register_update_commands(CommandRegistry& registry) {
  // These commands declare no parameters, so read_args accepts any object or null and passes
  // nothing on; get_app_version answers with the version string itself as JSON.
  registry.add({"get_app_version", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  return context.app->version();
                }});
  registry.add({"check_for_updates", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  return check_for_updates(*context.app);
                }});
  registry.add({"install_update", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  return install_update(*context.state, *context.app);
                }});
  registry.add({"check_whats_new", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  return check_whats_new(*context.state, *context.app);
                }});
  registry.add({"dismiss_whats_new", {}, [](const CommandContext& context, const Args&) -> CommandResult {
                  return dismiss_whats_new(*context.state, *context.app);
                }});
}

}  // namespace tavrin::commands
