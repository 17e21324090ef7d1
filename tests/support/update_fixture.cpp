/*
 * Sets up an updater test: a copy of a program in a temporary directory, a signer and a fake
 * release host, with settings that point the updater at them. publish signs a package and serves
 * it together with its manifest. program_bytes reads back whatever the executable holds at that
 * moment.
 */
#include "support/update_fixture.h"

#include <fstream>
#include <iterator>

namespace tavrin::testing {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

UpdateFixture::UpdateFixture(const std::filesystem::path& old_program)
    : executable(dir.path() / "bin" / "tavrin"), dpkg_info(dir.path() / "dpkg-info") {
  std::filesystem::create_directories(executable.parent_path());
  std::filesystem::create_directories(dpkg_info);
  std::filesystem::copy_file(old_program, executable);
  std::filesystem::permissions(executable, std::filesystem::perms(0750));
}

updater::UpdateSettings UpdateFixture::settings() const {
  auto settings = updater::UpdateSettings::from_build(executable);
  settings.endpoint = host.manifest_url();
  settings.public_key = signer.public_key_setting();
  settings.changelog_url = "https://tavrin.example/changelog";
  settings.platform = kTestPlatform;
  settings.product = "tavrin";
  settings.package_database = dpkg_info;
  settings.allow_plain_http = true;
  return settings;
}

std::string UpdateFixture::trusted_comment(const std::string& version, const std::string& platform) {
  return "tavrin " + version + " " + platform;
}

void UpdateFixture::publish(const std::string& version, const std::string& package, std::string signature,
                            const std::string& notes) {
  // An empty signature means the release key's prehashed signature over a comment such as "tavrin
  // 1.2.0 linux-x86_64"; pass any other text to serve that text instead.
  if (signature.empty()) signature = signer.sign(package, trusted_comment(version));
  host.set_package(version, package);
  host.set_manifest({{"version", version},
                     {"notes", notes},
                     {"pub_date", "2025-06-01T12:00:00Z"},
                     {"platforms", {{kTestPlatform, {{"url", host.package_url(version)}, {"signature", signature}}}}}});
}

std::string UpdateFixture::program_bytes() const { return read_bytes(executable); }

}  // namespace tavrin::testing
