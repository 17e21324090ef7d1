// A small program built twice (versions 1.0.0 and 2.0.0) for the restart test. It prints
// the version it runs, then installs an update through the application's own
// install_update command, whose restart replaces this process with the program file
// resolved at start-up:
//   update_probe DATA_DIR ENDPOINT PUBLIC_KEY
// It stops on its fourth start, so a restart that ran the old file again cannot loop.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_handle.h"
#include "commands/updates.h"
#include "jobs.h"
#include "logging.h"
#include "shell/process_control.h"
#include "storage/db/database.h"

namespace {

class ProbeHandle : public tavrin::AppHandle {
 public:
  ProbeHandle(std::string endpoint, std::string key, std::filesystem::path data_dir)
      : endpoint_(std::move(endpoint)), key_(std::move(key)), data_dir_(std::move(data_dir)) {}
  void emit(std::string_view, const tavrin::json::OrderedJson&) override {}
  std::optional<std::filesystem::path> app_data_dir() const override { return data_dir_; }
  std::string version() const override { return PROBE_VERSION; }
  tavrin::updater::UpdateSettings update_settings() const override {
    auto settings = AppHandle::update_settings();
    settings.endpoint = endpoint_;
    settings.public_key = key_;
    settings.package_database = data_dir_;
    settings.allow_plain_http = true;
    return settings;
  }
  void exit(int code) override { tavrin::shell::exit_process(code); }
  void restart() override { (void)tavrin::shell::restart_process(); }

 private:
  std::string endpoint_;
  std::string key_;
  std::filesystem::path data_dir_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc != 4) return 2;
  shell::save_arguments(argc, argv);
  logging::init_logging(logging::LineOutput::None);

  int starts = std::atoi(std::getenv("PROBE_STARTS") ? std::getenv("PROBE_STARTS") : "0") + 1;
  setenv("PROBE_STARTS", std::to_string(starts).c_str(), 1);
  std::printf("running %s\n", PROBE_VERSION);
  std::fflush(stdout);
  if (starts > 3) return 4;

  ProbeHandle app(argv[2], argv[3], argv[1]);
  auto db = storage::db::Database::open(std::filesystem::path(argv[1]) / "probe.db");
  if (!db) return 5;
  AppState state(std::shared_ptr<storage::db::Database>(std::move(*db)));
  CommandRegistry registry;
  commands::register_update_commands(registry);
  auto result = registry.invoke("install_update", json::Json::object(), CommandContext{&state, &app});
  std::printf("install_update: %s\n", result ? json::dump(*result).c_str() : result.error().c_str());
  return 0;
}
