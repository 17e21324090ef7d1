// After an install the restart runs the new file: a program of version 1.0.0 updates
// itself to 2.0.0 from the fake release host and the restarted process reports 2.0.0.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/update_fixture.h"

namespace tavrin::testing {
namespace {

TEST(UpdateRestart, TheRestartedProcessRunsTheInstalledVersion) {
  UpdateFixture fixture(UPDATE_PROBE_OLD);
  auto new_program = read_bytes(UPDATE_PROBE_NEW);
  fixture.publish("2.0.0", new_program);

  auto data = fixture.dir / "data";
  std::filesystem::create_directories(data);
  auto run = run_process({fixture.executable.string(), data.string(), fixture.host.manifest_url(),
                          fixture.signer.public_key_setting()},
                         {{"PROBE_STARTS", ""}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "running 1.0.0\nrunning 2.0.0\ninstall_update: No update available\n") << run.err;
  EXPECT_EQ(fixture.program_bytes(), new_program);
  EXPECT_EQ(std::filesystem::status(fixture.executable).permissions(), std::filesystem::perms(0750));
  EXPECT_EQ(fixture.host.server().requests_to("/packages/2.0.0").size(), 1u);
}

}  // namespace
}  // namespace tavrin::testing
