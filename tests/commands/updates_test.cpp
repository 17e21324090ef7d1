// The version, update and what's-new commands against a fake release host, installing
// over a copy of a program in a temporary directory.
#include "commands/updates.h"

#include <future>
#include <optional>

#include "command_fixture.h"
#include "support/log_capture.h"
#include "support/update_fixture.h"
#include "time/rfc3339.h"

namespace tavrin::commands::testing {
namespace {

using tavrin::testing::FakeReleaseHost;
using tavrin::testing::LogCapture;
using tavrin::testing::MinisignSigner;
using tavrin::testing::UpdateFixture;

// A script header plus 300,000 filler bytes, 300,021 bytes in all, so the last progress line of a
// whole download reads "Download progress: 300021/300021 bytes".
const std::string kNewProgram = "#!/bin/sh\necho 0.5.0\n" + std::string(300'000, 'x');

class UpdatesTest : public CommandTest {
 protected:
  // Each test starts with the update commands registered, the app pointed at the fixture's release
  // host, and the installed program's bytes recorded for expect_unchanged.
  void SetUp() override {
    CommandTest::SetUp();
    register_update_commands(registry_);
    app_.set_update_settings(release_.settings());
    old_program_ = release_.program_bytes();
  }

  // A site row, so that a job can run for it.
  std::string make_site() {
    // start_job needs an existing site id; the password field holds the stored-password marker
    // rather than a password.
    storage::models::Site site;
    site.id = "site-1";
    site.name = "Blog";
    site.base_url = "https://blog.example";
    site.username = "admin";
    site.app_password_encrypted = std::string(storage::models::kStoredPasswordMarker);
    site.created_at = time::now_rfc3339();
    EXPECT_TRUE(db_->create_site(site).has_value());
    return site.id;
  }

  // Invokes a command with no arguments and expects a refusal. An unexpected success is reported
  // with its JSON and yields an empty string, so the caller's comparison fails as well.
  std::string error_of(std::string_view command) {
    auto result = invoke(command);
    EXPECT_FALSE(result.has_value()) << command << " answered " << json::dump(*result);
    return result ? std::string() : result.error();
  }

  // Nothing was installed: the program keeps the bytes recorded in SetUp, and no restart or other
  // lifecycle request was made.
  void expect_unchanged() {
    EXPECT_EQ(release_.program_bytes(), old_program_);
    EXPECT_TRUE(app_.lifecycle_requests().empty());
  }

  UpdateFixture release_;
  std::string old_program_;
};

// 0.4.0 is the version every test here treats as running.
TEST_F(UpdatesTest, VersionIsTheRunningVersion) { EXPECT_EQ(invoke_ok("get_app_version"), "0.4.0"); }

TEST_F(UpdatesTest, CheckForUpdatesReportsANewerRelease) {
  LogCapture logs;
  release_.publish("0.5.0", kNewProgram);
  // download_url stays null even when a release is available.
  EXPECT_EQ(json::dump(invoke_ok("check_for_updates")),
            R"({"available":true,"current_version":"0.4.0","latest_version":"0.5.0",)"
            R"("release_notes":"Fixes and improvements.","download_url":null})");
  EXPECT_TRUE(logs.contains("Checking for updates... Current version: 0.4.0"));
  EXPECT_TRUE(logs.contains("Update available: 0.5.0"));

  // Without notes, and with nothing newer.
  release_.host.set_manifest({{"version", "0.5.0"},
                              {"platforms", {{"linux-x86_64", {{"url", "https://h/p"}, {"signature", "s"}}}}}});
  EXPECT_EQ(invoke_ok("check_for_updates")["release_notes"], nullptr);
  // Publishing the running version counts as nothing newer, and latest_version is then null, not
  // 0.4.0.
  release_.publish("0.4.0", kNewProgram);
  EXPECT_EQ(json::dump(invoke_ok("check_for_updates")),
            R"({"available":false,"current_version":"0.4.0","latest_version":null,"release_notes":null,)"
            R"("download_url":null})");
  EXPECT_TRUE(logs.contains("No updates available"));
}

TEST_F(UpdatesTest, WithoutAnUpdaterTheCheckAnswersNothingAvailableAndTheInstallRefuses) {
  struct Case {
    const char* name;
    std::function<void(updater::UpdateSettings&)> change;
    std::string reason;
  };
  // Each case breaks one precondition: a missing key, a missing endpoint, or a package manager
  // owning the executable.
  std::vector<Case> cases{
      {"a build without a key", [](auto& s) { s.public_key.clear(); }, "no update public key was set at build time"},
      {"a build without an endpoint", [](auto& s) { s.endpoint.clear(); },
       "no update endpoint was set at build time"},
      {"a packaged install",
       [this](auto&) {
         // Writing a package manager file list that names the executable marks the install as
         // packaged. This case runs last because the file stays for the rest of the test.
         std::ofstream(release_.dpkg_info / "tavrin.list") << release_.executable.string() << "\n";
       },
       "Tavrin was installed by the system's package manager (package tavrin); updates come from the package "
       "manager"},
  };
  for (const auto& c : cases) {
    // Fresh settings each round, so only this case's change applies.
    auto settings = release_.settings();
    c.change(settings);
    app_.set_update_settings(settings);
    LogCapture logs;
    EXPECT_EQ(json::dump(invoke_ok("check_for_updates")),
              R"({"available":false,"current_version":"0.4.0","latest_version":null,"release_notes":null,)"
              R"("download_url":null})")
        << c.name;
    EXPECT_TRUE(logs.contains("Updater not configured: " + c.reason)) << c.name;
    // The install names the same reason under its own prefix.
    EXPECT_EQ(error_of("install_update"), "Updater not available: " + c.reason) << c.name;
  }
  // Neither the check nor the install contacted the host.
  EXPECT_TRUE(release_.host.server().requests().empty());
  expect_unchanged();
}

TEST_F(UpdatesTest, AFailedCheckIsAnError) {
  LogCapture logs;
  // An error status fails the check whatever the body holds.
  release_.host.set_manifest_text("{}", 500);
  EXPECT_EQ(error_of("check_for_updates"), "Failed to check for updates: the server answered 500 Internal Server Error");
  EXPECT_TRUE(logs.contains("Failed to check for updates: the server answered 500 Internal Server Error"));
  // The install checks first and reports the same failure.
  EXPECT_EQ(error_of("install_update"), "Failed to check for updates: the server answered 500 Internal Server Error");
  release_.publish("0.4.0", kNewProgram);
  // With the running version published, the install has nothing to install.
  EXPECT_EQ(error_of("install_update"), "No update available");
  expect_unchanged();
}

TEST_F(UpdatesTest, AValidUpdateReplacesTheProgramAndRestarts) {
  LogCapture logs;
  release_.publish("0.5.0", kNewProgram);
  std::string seen_at_restart;
  // The outer optional tells whether the restart callback ran; the inner result tells whether a
  // job could start at that moment.
  std::optional<Result<JobGuard>> job_at_restart;
  auto site = make_site();
  // At restart the new bytes must already be in place, and jobs must still be blocked.
  app_.on_restart([&] {
    seen_at_restart = release_.program_bytes();
    job_at_restart.emplace(state_->start_job(site, JobType::Syncing));
  });

  EXPECT_EQ(invoke_ok("install_update"), nullptr);
  EXPECT_EQ(app_.lifecycle_requests(), std::vector<std::string>{"restart"});
  EXPECT_EQ(seen_at_restart, kNewProgram);
  // The installed program gets mode 0750.
  EXPECT_EQ(std::filesystem::status(release_.executable).permissions(), std::filesystem::perms(0750));
  // No job could start between the install and the restart.
  ASSERT_TRUE(job_at_restart.has_value());
  ASSERT_FALSE(job_at_restart->has_value());
  EXPECT_EQ(job_at_restart->error(), "Cannot start a job while an update is being installed");

  std::vector<std::string> messages;
  for (const auto& entry : logs.entries()) {
    if (entry.target == kUpdatesTarget) messages.push_back(entry.message);
  }
  // At least six messages, so the fixed first two and last four do not overlap and messages[size -
  // 4] is a progress line.
  ASSERT_GE(messages.size(), 6u);
  EXPECT_EQ(messages[0], "Starting update installation...");
  EXPECT_EQ(messages[1], "Downloading update 0.5.0...");
  auto size = std::to_string(kNewProgram.size());
  EXPECT_EQ(messages[messages.size() - 4], "Download progress: " + size + "/" + size + " bytes");
  EXPECT_EQ(messages[messages.size() - 3], "Download complete, verifying...");
  EXPECT_EQ(messages[messages.size() - 2], "Installing update...");
  EXPECT_EQ(messages[messages.size() - 1], "Update installed, restarting app...");
  // Everything between the fixed first two and last four messages is a progress line.
  for (std::size_t i = 2; i + 4 < messages.size(); ++i) EXPECT_TRUE(messages[i].starts_with("Download progress: "));
}

TEST_F(UpdatesTest, ADownloadWithoutALengthLogsNoProgress) {
  LogCapture logs;
  // Without a length the progress lines are skipped, yet the download and install still complete.
  release_.host.set_delivery(FakeReleaseHost::Delivery::NoLength);
  release_.publish("0.5.0", kNewProgram);
  EXPECT_EQ(invoke_ok("install_update"), nullptr);
  EXPECT_EQ(release_.program_bytes(), kNewProgram);
  EXPECT_FALSE(logs.mentions("Download progress"));
  EXPECT_TRUE(logs.contains("Download complete, verifying..."));
}

TEST_F(UpdatesTest, EveryBadPackageOrSignatureFailsAndReplacesNothing) {
  MinisignSigner stranger;
  // Signs kNewProgram with the trusted key, prehashed unless asked otherwise; only the trusted
  // comment varies.
  auto sign = [&](const std::string& comment, bool prehashed = true) {
    return release_.signer.sign(kNewProgram, comment, prehashed);
  };
  auto good = sign(UpdateFixture::trusted_comment("0.5.0"));
  std::string flipped = kNewProgram;
  // Byte 1234 lies in the filler, and XOR with 0x20 turns its 'x' into 'X': a single changed bit
  // the signature must catch.
  flipped[1234] ^= 0x20;
  std::string tampered = good;
  // Changes the version in the signature's trusted comment without re-signing. This needs "tavrin
  // 0.5.0" to appear in the good signature, or replace throws.
  tampered.replace(tampered.find("tavrin 0.5.0"), 12, "tavrin 0.5.1");
  auto key_id = [](const std::array<std::uint8_t, 8>& id) { return updater::key_id_text(id); };

  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    std::string error;
  };
  std::vector<Case> cases{
      {"a flipped byte", flipped, good, "Download failed: the signature does not match the package"},
      {"another key", kNewProgram, stranger.sign(kNewProgram, UpdateFixture::trusted_comment("0.5.0")),
       "Download failed: the package was signed with another key (key ID " + key_id(stranger.key_id()) +
           " instead of " + key_id(release_.signer.key_id()) + ")"},
      {"a tampered trusted comment", kNewProgram, tampered,
       "Download failed: the trusted comment's signature does not verify"},
      {"a truncated signature", kNewProgram, good.substr(0, good.find("\ntrusted comment") + 1),
       "Download failed: malformed signature: 2 lines instead of 4"},
      {"a legacy signature", kNewProgram, sign(UpdateFixture::trusted_comment("0.5.0"), false),
       "Download failed: legacy signatures are not accepted (the package must be signed prehashed)"},
      {"a signed version that differs", kNewProgram, sign(UpdateFixture::trusted_comment("0.4.5")),
       "Download failed: the package is signed as version 0.4.5 but the manifest offers 0.5.0"},
      {"another platform's package", kNewProgram, sign(UpdateFixture::trusted_comment("0.5.0", "linux-aarch64")),
       "Download failed: the package is signed for linux-aarch64, not linux-x86_64"},
      {"minisign's default trusted comment", kNewProgram, sign("timestamp:1700000000\tfile:tavrin\thashed"),
       "Download failed: the signature's trusted comment \"timestamp:1700000000\tfile:tavrin\thashed\" does not "
       "name a tavrin release"},
  };
  // Each bad package or signature is published as 0.5.0 and must fail with its exact message,
  // leaving the program untouched.
  for (const auto& c : cases) {
    release_.publish("0.5.0", c.package, c.signature);
    EXPECT_EQ(error_of("install_update"), c.error) << c.name;
    expect_unchanged();
  }

  // A download cut short, a missing package and a manifest without this platform.
  release_.publish("0.5.0", kNewProgram);
  release_.host.set_delivery(FakeReleaseHost::Delivery::CutShort);
  auto cut = error_of("install_update");
  // Only the prefix and the "transfer closed" part of the client's wording are compared.
  EXPECT_TRUE(cut.starts_with("Download failed: ")) << cut;
  EXPECT_NE(cut.find("transfer closed"), std::string::npos) << cut;
  expect_unchanged();

  // Back to whole deliveries, so the failures below come from the manifest alone.
  release_.host.set_delivery(FakeReleaseHost::Delivery::Whole);
  // A well-signed entry whose URL names a package the host does not serve.
  release_.host.set_manifest({{"version", "0.5.0"},
                              {"platforms", {{"linux-x86_64", {{"url", release_.host.package_url("none")},
                                                               {"signature", good}}}}}});
  EXPECT_EQ(error_of("install_update"), "Download failed: the server answered 404 Not Found");
  // A manifest with no entry for this platform fails at the check, before any download.
  release_.host.set_manifest({{"version", "0.5.0"}, {"platforms", json::Json::object()}});
  EXPECT_EQ(error_of("install_update"),
            "Failed to check for updates: the update manifest offers no package for linux-x86_64");
  expect_unchanged();
}

TEST_F(UpdatesTest, AnInstallIsRefusedWhileAJobRuns) {
  release_.publish("0.5.0", kNewProgram);
  auto site = make_site();
  auto job = state_->start_job(site, JobType::Syncing);
  ASSERT_TRUE(job.has_value());
  // Refused before downloading: no request for the package reached the host.
  EXPECT_EQ(error_of("install_update"), "Cannot update while a job is running");
  EXPECT_TRUE(release_.host.server().requests_to("/packages/0.5.0").empty());
  expect_unchanged();
  // Completing the job consumes its guard, after which the same install succeeds.
  std::move(*job).complete();
  EXPECT_EQ(invoke_ok("install_update"), nullptr);
}

TEST_F(UpdatesTest, AJobThatStartedDuringTheDownloadStopsTheInstall) {
  release_.publish("0.5.0", kNewProgram);
  auto site = make_site();
  // Downloads are held so that a job can start while the install is mid-download.
  release_.host.hold_downloads();
  auto install = std::async(std::launch::async, [this] { return invoke("install_update"); });
  // Waits until the install is blocked inside the download, so the job starts after the install
  // began.
  ASSERT_TRUE(release_.host.wait_for_held_download());
  auto job = state_->start_job(site, JobType::Crawling);
  ASSERT_TRUE(job.has_value());
  release_.host.release_downloads();
  auto result = install.get();
  ASSERT_FALSE(result.has_value());
  // The running job is seen after the download and stops the install before anything is replaced.
  EXPECT_EQ(result.error(), "Cannot update while a job is running");
  expect_unchanged();
  std::move(*job).complete();
}

TEST_F(UpdatesTest, OneInstallAtATime) {
  release_.publish("0.5.0", kNewProgram);
  release_.host.hold_downloads();
  auto first = std::async(std::launch::async, [this] { return invoke("install_update"); });
  ASSERT_TRUE(release_.host.wait_for_held_download());
  // While the first install is held in its download, a second one is refused at once.
  EXPECT_EQ(error_of("install_update"), "Update already in progress");
  release_.host.release_downloads();
  auto result = first.get();
  // The refusal did not disturb the first install, which replaces the program and asks for a
  // restart.
  EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(release_.program_bytes(), kNewProgram);
  EXPECT_EQ(app_.lifecycle_requests(), std::vector<std::string>{"restart"});
}

TEST_F(UpdatesTest, TheInstallWaitsForAnApplyUnderWay) {
  release_.publish("0.5.0", kNewProgram);
  // Holds a pass of the apply gate; resetting the optional below releases it.
  std::optional<ApplyGate::Pass> apply(state_->applies().enter());
  auto install = std::async(std::launch::async, [this] { return invoke("install_update"); });
  // Downloaded and verified, then held at the gate: nothing replaced, no restart.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls for up to 30 s until the package was requested, so the install is past the download.
  while (release_.host.server().requests_to("/packages/0.5.0").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running 300 ms later: the install waits at the gate instead of failing or going on.
  ASSERT_EQ(install.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  expect_unchanged();
  apply.reset();
  // Once the pass is released, the install finishes within 30 s.
  ASSERT_EQ(install.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(install.get().has_value());
  EXPECT_EQ(release_.program_bytes(), kNewProgram);
  EXPECT_EQ(app_.lifecycle_requests(), std::vector<std::string>{"restart"});
}

TEST_F(UpdatesTest, WhatsNewStaysQuietOnAFirstRunAndRemembersTheVersion) {
  // With no stored last-seen version, the dialog stays hidden, the running version is stored and
  // the host is not asked for notes.
  auto first = invoke_ok("check_whats_new");
  EXPECT_EQ(json::dump(first), R"({"show_dialog":false,"version":"0.4.0","release_notes":null})");
  EXPECT_EQ(db_->get_setting("last_seen_version").value(), "0.4.0");
  EXPECT_TRUE(release_.host.server().requests().empty());
  // The second call finds the stored version equal to the running one and stays hidden too.
  EXPECT_EQ(json::dump(invoke_ok("check_whats_new")), R"({"show_dialog":false,"version":"0.4.0","release_notes":null})");
}

TEST_F(UpdatesTest, WhatsNewShowsTheNotesOfTheRunningVersionAfterAnUpdateOrADowngrade) {
  release_.host.set_manifest({{"version", "0.4.0"}, {"notes", "## 0.4.0\n\n- Faster sync"}, {"platforms", {}}});
  // An older and a newer stored version both differ from 0.4.0, so both show the dialog with the
  // manifest's notes.
  for (const char* stored : {"0.3.0", "0.9.0"}) {
    ASSERT_TRUE(db_->set_setting("last_seen_version", stored).has_value());
    EXPECT_EQ(json::dump(invoke_ok("check_whats_new")),
              R"({"show_dialog":true,"version":"0.4.0","release_notes":"## 0.4.0\n\n- Faster sync"})")
        << stored;
  }
  LogCapture logs;
  // Dismissing stores the running version as seen, so the next check hides the dialog.
  EXPECT_EQ(invoke_ok("dismiss_whats_new"), nullptr);
  EXPECT_TRUE(logs.contains("Marked version 0.4.0 as seen"));
  EXPECT_EQ(invoke_ok("check_whats_new")["show_dialog"], false);
}

TEST_F(UpdatesTest, WhatsNewFallsBackToTheBuiltInNotes) {
  ASSERT_TRUE(db_->set_setting("last_seen_version", "0.3.0").has_value());
  auto builtin = builtin_release_notes("0.4.0", "https://tavrin.example/changelog");
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string notes;
  };
  // Manifest notes are used only when the version is exactly "0.4.0" and the notes are text; every
  // other body falls back to the built-in notes. A 503 status with a matching body still supplies
  // the manifest's notes.
  std::vector<Case> cases{
      {"a leading v", R"({"version": "v0.4.0", "notes": "manifest notes"})", 200, builtin},
      {"another version", R"({"version": "0.5.0", "notes": "manifest notes"})", 200, builtin},
      {"notes that are not text", R"({"version": "0.4.0", "notes": ["a"]})", 200, builtin},
      {"not an object", R"(["0.4.0"])", 200, builtin},
      {"not JSON", "<html>busy</html>", 503, builtin},
      {"an error status with the manifest", R"({"version": "0.4.0", "notes": "manifest notes"})", 503,
       "manifest notes"},
  };
  for (const auto& c : cases) {
    release_.host.set_manifest_text(c.body, c.status);
    LogCapture logs;
    EXPECT_EQ(invoke_ok("check_whats_new")["release_notes"], c.notes) << c.name;
    // None of these cases logs a fetch failure; only the unreachable host below does.
    EXPECT_FALSE(logs.mentions("Failed to fetch release notes")) << c.name;
  }

  auto settings = release_.settings();
  // A base URL where connections are refused, so fetching the notes fails outright.
  settings.endpoint = tavrin::testing::refused_base_url() + "/latest.json";
  app_.set_update_settings(settings);
  LogCapture logs;
  EXPECT_EQ(invoke_ok("check_whats_new")["release_notes"], builtin);
  EXPECT_TRUE(logs.mentions("Failed to fetch release notes: connection failed"));
}

TEST(BuiltinReleaseNotes, EightLinesEndingWithTheChangelog) {
  // The built-in notes put the version after a "v" and end with the given changelog link.
  EXPECT_EQ(builtin_release_notes("1.2.3", "https://tavrin.app/changelog"),
            "## What's New in v1.2.3\n\nThanks for updating Tavrin! This version includes:\n\n"
            "- Performance improvements\n- Bug fixes and stability enhancements\n\n"
            "Check out the full changelog at https://tavrin.app/changelog");
}

TEST_F(UpdatesTest, WhatsNewReportsADatabaseError) {
  // Without the settings table, both commands fail with the database error prefix.
  exec("DROP TABLE settings");
  EXPECT_TRUE(error_of("check_whats_new").starts_with("Database error: "));
  EXPECT_TRUE(error_of("dismiss_whats_new").starts_with("Database error: "));
}

}  // namespace
}  // namespace tavrin::commands::testing
