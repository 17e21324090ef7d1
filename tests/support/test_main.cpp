// The main of every test program: the logger is installed once, recording every level
// into the buffer (no stdout), so tests can look at what was logged.
#include <gtest/gtest.h>

#include "logging.h"

int main(int argc, char** argv) {
  tavrin::logging::install(tavrin::logging::Filter::parse_lenient("trace"), tavrin::logging::LineOutput::None);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
