// The application's updater: reads the update manifest from the endpoint set at build
// time, compares its version with the running one (SemVer precedence), downloads the new
// executable over HTTPS within a size cap, checks its minisign signature against the
// public key set at build time (prehashed signatures only, the trusted comment naming
// the same version and platform), and installs it over the running program's file.
// Restarting is the application handle's job. An Updater holds only its settings:
// const, safe from any thread; one install at a time is its caller's rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "error.h"
#include "shell/updater/minisign.h"

namespace tavrin::updater {

struct UpdateSettings {
  std::string endpoint;    // the manifest's address; empty: not configured
  std::string public_key;  // Base64 of the minisign public-key file; empty: not configured
  std::string changelog_url;
  std::string platform;  // "linux-x86_64": the manifest's key and the trusted comment's word
  std::string product;   // "tavrin": the trusted comment's first word
  // The file an install replaces: the running program, resolved at start-up.
  std::optional<std::filesystem::path> executable;
  std::size_t max_package_bytes = std::size_t{256} << 20;
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{30 * 60'000};
  // A program installed by this Debian package is updated by the package manager.
  std::string package_name = "tavrin";
  std::filesystem::path package_database = "/var/lib/dpkg/info";
  // Plain http for the manifest and the package: only the tests' loopback hosts need it.
  bool allow_plain_http = false;

  // The settings this build was configured with (CMake cache variables
  // TAVRIN_UPDATE_ENDPOINT, TAVRIN_UPDATE_PUBKEY, TAVRIN_CHANGELOG_URL,
  // TAVRIN_UPDATE_MAX_BYTES) for the given program file.
  static UpdateSettings from_build(std::optional<std::filesystem::path> executable);
};

// A newer release offered by the manifest, with this platform's package.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// Called for every received piece of the package with its size and the announced total.
using DownloadChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using DownloadFinishFn = std::function<void()>;

class Updater {
 public:
  // The updater of these settings for a program running `current_version`, or why there
  // is none: a missing endpoint or key, a key that does not parse, an endpoint that is
  // not https, an unknown program file, or a file that a Debian package owns.
  static Result<Updater> create(UpdateSettings settings, std::string current_version);

  // Fetches the manifest: nullopt when its version is not newer than the running one,
  // the update otherwise. Errors: the exchange, an error status, an unreadable manifest,
  // a version that is not a semantic version, no package for this platform.
  Result<std::optional<Update>> check() const;

  // Downloads the update's package (reporting each piece, then the end of the download)
  // and verifies its signature; the verified bytes. Errors: the exchange (a cut-short
  // transfer, a package over the size cap), an error status, a non-https address, and
  // every signature failure, a signed version or platform differing from the manifest's
  // included.
  Result<std::string> download(const Update& update, const DownloadChunkFn& on_chunk,
                               const DownloadFinishFn& on_finish) const;

  // Replaces the program file with `package` (see replace_file); the file is unchanged on
  // failure.
  Result<void> install(std::string_view package) const;

  const UpdateSettings& settings() const { return settings_; }

 private:
  Updater(UpdateSettings settings, std::string current_version, MinisignKey key)
      : settings_(std::move(settings)), current_version_(std::move(current_version)), key_(key) {}

  Result<void> check_address(std::string_view what, const std::string& url) const;
  Result<void> check_trusted_comment(const std::string& comment, const Update& update) const;

  UpdateSettings settings_;
  std::string current_version_;
  MinisignKey key_;
};

}  // namespace tavrin::updater
