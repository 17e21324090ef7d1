// tavrin-cli COMMAND [JSON-ARGS]
//
// Runs one command as the application would: logging, the setup step on the data
// directory ($XDG_DATA_HOME/com.tavrin.app), then the same dispatcher. The command's JSON
// result goes to stdout; on failure its error string goes to stderr and the exit status
// is 1. Every emitted event is one JSON line {"event": name, "payload": ...} on stderr.
// Log lines go to stderr only with -v (the in-memory buffer records them either way).
#include <cstdio>
#include <cstring>
#include <string>

#include "cli_app_handle.h"
#include "commands/registry.h"
#include "logging.h"
#include "setup.h"

namespace {

int usage() {
  std::fputs("usage: tavrin-cli [-v] COMMAND [JSON-ARGS]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  int arg = 1;
  bool verbose = false;
  if (arg < argc && std::strcmp(argv[arg], "-v") == 0) {
    verbose = true;
    ++arg;
  }
  if (arg >= argc) return usage();
  std::string command = argv[arg++];
  std::string args_json = arg < argc ? argv[arg++] : "{}";
  if (arg < argc) return usage();

  logging::init_logging(verbose ? logging::LineOutput::Stderr : logging::LineOutput::None);
  logging::info("tavrin", "Starting Tavrin application...");

  auto registry = commands::build_command_registry_from_environment();
  if (!registry) logging::fatal(registry.error());

  cli::CliAppHandle app;
  auto setup = setup_application(app);
  if (!setup) logging::fatal(setup.error());

  CommandContext context{setup->state.get(), &app};
  auto result = registry->invoke_text(command, args_json, context);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::printf("%s\n", json::dump(*result).c_str());
  return 0;
}
