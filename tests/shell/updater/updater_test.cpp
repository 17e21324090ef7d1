// The updater against a fake release host, on a copy of a program in a temporary
// directory: what makes it unavailable, what the check finds, the download with its
// progress, and installing over the program file.
#include "shell/updater/updater.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/updater/manifest.h"
#include "shell/updater/package_owner.h"
#include "shell/updater/replace_file.h"
#include "support/update_fixture.h"

namespace tavrin::updater {
namespace {

namespace fs = std::filesystem;
using testing::UpdateFixture;

// Starts like a shell script and is padded with 200000 bytes. That makes it far larger than the
// 1000-byte cap used in the size-cap test.
const std::string kNewProgram = "#!/bin/sh\necho new\n" + std::string(200'000, 'n');

// Builds an updater that the test requires to be available, reporting the creation error
// otherwise. The default running version 0.4.0 is what offered releases are compared against.
Updater make(const UpdateSettings& settings, const std::string& version = "0.4.0") {
  auto updater = Updater::create(settings, version);
  EXPECT_TRUE(updater.has_value()) << updater.error();
  return std::move(*updater);
}

TEST(Updater, IsUnavailableWithoutItsSettingsOrOnAPackagedInstall) {
  UpdateFixture fixture;
  // Each case changes one setting of the fixture's working configuration, so the expected error
  // names that single cause.
  struct Case {
    const char* name;
    std::function<void(UpdateSettings&)> change;
    std::string error;
  };
  // The fixture's host is served over plain http, so turning off allow_plain_http makes its own
  // manifest address fail the https rule.
  std::vector<Case> cases{
      {"no endpoint", [](auto& s) { s.endpoint.clear(); }, "no update endpoint was set at build time"},
      {"no key", [](auto& s) { s.public_key.clear(); }, "no update public key was set at build time"},
      {"a broken key", [](auto& s) { s.public_key = "AAAA"; },
       "the update public key is unusable: the public key setting is not a minisign public-key file"},
      {"plain http", [](auto& s) { s.allow_plain_http = false; },
       "the update endpoint " + fixture.host.manifest_url() + " is not an https address"},
      {"another scheme", [](auto& s) { s.endpoint = "ftp://example.com/latest.json"; },
       "the update endpoint ftp://example.com/latest.json is not an https address"},
      {"no program file", [](auto& s) { s.executable.reset(); }, "the running program's file is unknown"},
  };
  // Fresh settings are taken for every case, so the changes do not pile up.
  for (const auto& c : cases) {
    auto settings = fixture.settings();
    c.change(settings);
    auto updater = Updater::create(settings, "0.4.0");
    ASSERT_FALSE(updater.has_value()) << c.name;
    EXPECT_EQ(updater.error(), c.error) << c.name;
  }

  // A file dpkg lists as the package's: the package manager updates it.
  std::ofstream(fixture.dpkg_info / "tavrin:amd64.list") << "/.\n/usr\n" << fixture.executable.string() << "\n";
  // The error expected below names tavrin:amd64, so a list of another package that also names the
  // file does not decide the owner.
  std::ofstream(fixture.dpkg_info / "other.list") << fixture.executable.string() << "\n";
  auto packaged = Updater::create(fixture.settings(), "0.4.0");
  ASSERT_FALSE(packaged.has_value());
  EXPECT_EQ(packaged.error(),
            "Tavrin was installed by the system's package manager (package tavrin:amd64); updates come from the "
            "package manager");
}

TEST(PackageOwner, FindsTheFileInThePackagesListUnderEitherNameOfUsrMerge) {
  testing::TempDir info;
  std::ofstream(info / "tavrin.list") << "/.\n/usr/bin\n/usr/bin/tavrin\n/usr/share/applications/x.desktop\n";
  std::ofstream(info / "tavrinx.list") << "/opt/tavrinx\n";
  EXPECT_EQ(package_owning("/usr/bin/tavrin", "tavrin", info.path()), "tavrin");
  // Under the usr merge, /bin and /usr/bin are the same directory, so /bin/tavrin matches the
  // listed /usr/bin/tavrin.
  EXPECT_EQ(package_owning("/bin/tavrin", "tavrin", info.path()), "tavrin");
  EXPECT_EQ(package_owning("/home/me/.local/bin/tavrin", "tavrin", info.path()), std::nullopt);
  // /opt/tavrinx appears only in tavrinx.list, which the lookup for tavrin does not take. A name
  // that merely starts with tavrin is not the package.
  EXPECT_EQ(package_owning("/opt/tavrinx", "tavrin", info.path()), std::nullopt);  // another package's list
  // A missing info directory means no owner rather than an error.
  EXPECT_EQ(package_owning("/usr/bin/tavrin", "tavrin", info / "missing"), std::nullopt);
}

TEST(Updater, OffersOnlyANewerRelease) {
  UpdateFixture fixture;
  auto updater = make(fixture.settings(), "0.4.0");
  struct Case {
    std::string version;
    bool offered;
  };
  // Only a strictly higher precedence is offered. The same version, with or without build
  // metadata, does not count, and neither do a lower one or a pre-release of 0.4.0, which ranks
  // below it. 0.10.0 checks that minor numbers compare as numbers, not text.
  for (const auto& c : std::vector<Case>{{"0.4.0", false},
                                         {"0.3.9", false},
                                         {"0.4.0+build.5", false},
                                         {"0.4.0-rc.1", false},
                                         {"0.4.1-rc.1", true},
                                         {"0.10.0", true},
                                         {"1.0.0", true}}) {
    // Each publish replaces the manifest that the one updater reads, so the cases run in turn on
    // it.
    fixture.publish(c.version, kNewProgram);
    auto update = updater.check();
    ASSERT_TRUE(update.has_value()) << c.version << ": " << update.error();
    EXPECT_EQ(update->has_value(), c.offered) << c.version;
    // check returns an error on failure, or an optional that is empty when nothing newer is
    // offered.
    if (*update) {
      EXPECT_EQ((*update)->version, c.version);
      EXPECT_EQ((*update)->notes, "Fixes and improvements.");
      EXPECT_EQ((*update)->pub_date, "2025-06-01T12:00:00Z");
      EXPECT_EQ((*update)->url, fixture.host.package_url(c.version));
    }
  }
  // A pre-release build is offered its release.
  fixture.publish("1.0.0", kNewProgram);
  // 1.0.0-beta.2 ranks below 1.0.0, so the release counts as newer.
  auto from_prerelease = make(fixture.settings(), "1.0.0-beta.2").check();
  ASSERT_TRUE(from_prerelease.has_value());
  EXPECT_TRUE(from_prerelease->has_value());
}

TEST(Updater, ACheckFailsOnABrokenManifestOrAMissingPlatform) {
  UpdateFixture fixture;
  auto updater = make(fixture.settings());
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  // The default 0.5.0 is newer than the updater's 0.4.0, so each failure comes from the manifest's
  // shape and not from the version test.
  auto manifest = [](json::Json platforms, const std::string& version = "0.5.0") {
    return json::dump(json::Json{{"version", version}, {"platforms", std::move(platforms)}});
  };
  // An empty expected error checks only the message prefix, since the parser's wording for text
  // that is not JSON is not fixed here.
  std::vector<Case> cases{
      {"an error status", "{}", 503, "the server answered 503 Service Unavailable"},
      {"not JSON", "<html>", 200, ""},
      {"no version", R"({"platforms": {}})", 200, "invalid update manifest: missing field `version`"},
      {"no platforms", R"({"version": "0.5.0"})", 200, "invalid update manifest: missing field `platforms`"},
      {"a version with a v", manifest(json::Json::object(), "v0.5.0"), 200,
       "the manifest's version \"v0.5.0\" is not a semantic version"},
      {"no entry for this platform", manifest({{"linux-aarch64", {{"url", "https://x/y"}, {"signature", "s"}}}}), 200,
       "the update manifest offers no package for linux-x86_64"},
      {"an entry without a signature", manifest({{"linux-x86_64", {{"url", "https://x/y"}}}}), 200,
       "invalid update manifest: missing field `signature`"},
  };
  for (const auto& c : cases) {
    fixture.host.set_manifest_text(c.body, c.status);
    auto update = updater.check();
    ASSERT_FALSE(update.has_value()) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(update.error().starts_with("invalid update manifest: ")) << update.error();
    } else {
      EXPECT_EQ(update.error(), c.error) << c.name;
    }
  }
  auto settings = fixture.settings();
  // The endpoint points at an address that refuses connections, so the check fails while
  // connecting.
  settings.endpoint = testing::refused_base_url() + "/latest.json";
  auto unreachable = make(settings).check();
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().starts_with("connection failed")) << unreachable.error();
}

TEST(Updater, DownloadsWithProgressAndVerifiesBeforeAnythingIsInstalled) {
  // With Whole, every progress call must report the package size as its total; with NoLength, the
  // total must always be absent.
  for (auto delivery : {testing::FakeReleaseHost::Delivery::Whole, testing::FakeReleaseHost::Delivery::NoLength}) {
    UpdateFixture fixture;
    fixture.host.set_delivery(delivery);
    fixture.publish("0.5.0", kNewProgram);
    auto updater = make(fixture.settings());
    auto update = updater.check();
    ASSERT_TRUE(update && *update);

    std::uint64_t received = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;
    auto package = updater.download(
        **update,
        [&](std::size_t chunk, std::optional<std::uint64_t> total) {
          // Progress must never be reported after the finish callback, and the finish callback
          // must run exactly once.
          EXPECT_EQ(finished, 0);
          received += chunk;
          totals.push_back(total);
        },
        [&] { ++finished; });
    ASSERT_TRUE(package.has_value()) << package.error();
    EXPECT_EQ(*package, kNewProgram);
    EXPECT_EQ(received, kNewProgram.size());
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(totals.empty());
    for (const auto& total : totals) {
      if (delivery == testing::FakeReleaseHost::Delivery::Whole) {
        EXPECT_EQ(total, kNewProgram.size());
      } else {
        EXPECT_EQ(total, std::nullopt);
      }
    }
    // Downloading and checking wrote nothing.
    EXPECT_EQ(fixture.program_bytes(), testing::read_bytes("/usr/bin/true"));
  }
}

TEST(Updater, RefusesAPackageOverTheSizeCapOrOffHttps) {
  UpdateFixture fixture;
  fixture.publish("0.5.0", kNewProgram);
  auto settings = fixture.settings();
  settings.max_package_bytes = 1000;
  auto updater = make(settings);
  auto update = updater.check();
  ASSERT_TRUE(update && *update);
  // Both callbacks may be null. The cap applies to the response body while it is read.
  auto too_large = updater.download(**update, nullptr, nullptr);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), "response body larger than 1000 bytes");

  // With plain http refused (as in every build), a manifest naming an http package is
  // refused before any request.
  auto plain = **update;
  settings.allow_plain_http = false;
  // An https endpoint lets creation succeed with plain http off. The refusal is then about the
  // package address alone.
  settings.endpoint = "https://releases.example/latest.json";
  auto strict = make(settings);
  // The request log is cleared, so the emptiness check below covers only the refused download.
  fixture.host.server().clear_requests();
  auto refused = strict.download(plain, nullptr, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the package address " + plain.url + " is not an https address");
  EXPECT_TRUE(fixture.host.server().requests().empty());
}

TEST(Updater, InstallReplacesTheProgramKeepingItsMode) {
  UpdateFixture fixture;
  auto updater = make(fixture.settings());
  ASSERT_TRUE(updater.install(kNewProgram).has_value());
  EXPECT_EQ(fixture.program_bytes(), kNewProgram);
  // The mode 0750 is the one the fixture gave the program before the install.
  EXPECT_EQ(fs::status(fixture.executable).permissions(), fs::perms(0750));
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fixture.executable.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // Only the program remains in its directory, so the temporary file written beside it was not
  // left behind.
  EXPECT_EQ(names, std::vector<std::string>{"tavrin"});
}

TEST(ReplaceFile, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile) {
  testing::TempDir dir;
  // The rename cannot put a file over a directory: everything before it succeeded.
  auto target = dir / "program";
  fs::create_directories(target / "inside");
  auto replaced = replace_file(target, "new");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error(), "Cannot replace " + target.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // Only the target directory remains, so the temporary file was removed on failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The target is read first, which is where "Cannot read" comes from, so a missing target fails
  // and nothing is created.
  auto missing = replace_file(dir / "absent", "new");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Cannot read " + (dir / "absent").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(Manifest, ReadsEveryMember) {
  // Unknown members such as extra are ignored, and the single platform entry is read by its key.
  auto manifest = parse_manifest(R"({"version": "1.2.3", "notes": "n", "pub_date": "2025-01-02T03:04:05Z",
    "extra": [1], "platforms": {"linux-x86_64": {"url": "https://h/p", "signature": "sig", "size": 5}}})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version, "1.2.3");
  EXPECT_EQ(manifest->notes, "n");
  EXPECT_EQ(manifest->pub_date, "2025-01-02T03:04:05Z");
  ASSERT_EQ(manifest->platforms.size(), 1u);
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://h/p");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "sig");
  // A null notes value becomes an absent optional.
  auto bare = parse_manifest(R"({"version": "1.2.3", "notes": null, "platforms": {}})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->notes, std::nullopt);
  // Wrong types are rejected: a numeric version, or platforms given as an array.
  EXPECT_FALSE(parse_manifest(R"({"version": 1, "platforms": {}})").has_value());
  EXPECT_FALSE(parse_manifest(R"({"version": "1.0.0", "platforms": []})").has_value());
}

}  // namespace
}  // namespace tavrin::updater
