#include "lib.h"

#include "logging.h"

namespace tavrin {
namespace {
constexpr std::string_view kTarget = "tavrin";
}

int run(int /*argc*/, char** /*argv*/) {
  logging::init_logging();
  logging::info(kTarget, "Starting Tavrin application...");
  return 0;
}

}  // namespace tavrin
