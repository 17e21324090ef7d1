// An update round trip for tests: a release key, a fake release host, and a copy of a
// program in a temporary directory that an install replaces. `settings()` points the
// updater at all three (plain http on the loopback host, an empty dpkg database).
#pragma once

#include <filesystem>
#include <string>

#include "shell/updater/updater.h"
#include "support/fake_release_host.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

inline constexpr const char* kTestPlatform = "linux-x86_64";

class UpdateFixture {
 public:
  // Copies `old_program` to "{dir}/bin/tavrin" with mode 0750.
  explicit UpdateFixture(const std::filesystem::path& old_program = "/usr/bin/true");

  updater::UpdateSettings settings() const;

  // The trusted comment releases are signed with.
  static std::string trusted_comment(const std::string& version, const std::string& platform = kTestPlatform);

  // Serves a manifest offering `version` for this platform: the package `package` at
  // "/packages/{version}", with `signature` (by default the release key's prehashed
  // signature naming that version).
  void publish(const std::string& version, const std::string& package, std::string signature = "",
               const std::string& notes = "Fixes and improvements.");

  std::string program_bytes() const;

  TempDir dir;
  MinisignSigner signer;
  FakeReleaseHost host;
  std::filesystem::path executable;
  std::filesystem::path dpkg_info;
};

std::string read_bytes(const std::filesystem::path& path);

}  // namespace tavrin::testing
