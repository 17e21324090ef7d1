#include "lib.h"

#include "commands/registry.h"
#include "logging.h"
#include "setup.h"

namespace tavrin {
namespace {

constexpr std::string_view kTarget = "tavrin";

// Opens local storage and registers the one application state with the shell's context.
Result<void> setup_step(AppHandle& app, CommandContext& context) {
  auto setup = setup_application(app);
  if (!setup) return tl::unexpected(setup.error());
  // Kept for the life of the process: commands use the state until the end, and the
  // instance lock must stay held.
  auto* kept = new SetupResult(std::move(*setup));
  context.state = kept->state.get();
  return {};
}

}  // namespace

int run(int argc, char** argv, ShellEntry shell) {
  logging::init_logging();
  logging::info(kTarget, "Starting Tavrin application...");
  // Never freed: command tasks may still run while the process ends.
  auto built = commands::build_command_registry_from_environment();
  if (!built) logging::fatal(built.error());
  const auto* registry = new CommandRegistry(std::move(*built));
  return shell(argc, argv, *registry, setup_step);
}

}  // namespace tavrin
