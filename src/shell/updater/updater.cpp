/*
 * Builds an Updater only after the build's settings check out and the program file is not owned by
 * a Debian package. The Updater then offers three steps that its caller runs in order: check
 * fetches the manifest and compares versions, download fetches the package and verifies its
 * signature and trusted comment, and install replaces the executable. Every address must start
 * with https, or with http when allow_plain_http is set. That includes the address each response
 * reports.
 */
#include "shell/updater/updater.h"

#include <fmt/format.h>

#include <cctype>

#include "build_config.h"
#include "http/client.h"
#include "http/reason_phrase.h"
#include "shell/updater/manifest.h"
#include "shell/updater/package_owner.h"
#include "shell/updater/replace_file.h"
#include "shell/updater/semver.h"

namespace tavrin::updater {
namespace {

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() + 3) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return url.substr(scheme.size(), 3) == "://";
}

std::string answered(std::uint16_t status) { return "the server answered " + http::status_text(status); }

}  // namespace

// The package name, package database, timeouts, manifest cap and allow_plain_http keep their
// defaults from UpdateSettings.
UpdateSettings UpdateSettings::from_build(std::optional<std::filesystem::path> executable) {
  UpdateSettings settings;
  settings.endpoint = std::string(build::kUpdateEndpoint);
  settings.public_key = std::string(build::kUpdatePublicKey);
  settings.changelog_url = std::string(build::kChangelogUrl);
  settings.platform = fmt::format("{}-{}", build::kOsWord, build::kArchWord);
  settings.product = "tavrin";
  settings.executable = std::move(executable);
  settings.max_package_bytes = build::kUpdateMaxBytes;
  return settings;
}

Result<Updater> Updater::create(UpdateSettings settings, std::string current_version) {
  // The empty checks run before the key is parsed, so an unconfigured build reports the missing
  // setting rather than a parse error.
  if (settings.endpoint.empty()) return tl::unexpected(std::string("no update endpoint was set at build time"));
  if (settings.public_key.empty()) return tl::unexpected(std::string("no update public key was set at build time"));
  auto key = MinisignKey::parse(settings.public_key);
  if (!key) return tl::unexpected("the update public key is unusable: " + key.error());
  if (!starts_with_scheme(settings.endpoint, "https") &&
      !(settings.allow_plain_http && starts_with_scheme(settings.endpoint, "http"))) {
    return tl::unexpected(fmt::format("the update endpoint {} is not an https address", settings.endpoint));
  }
  if (!settings.executable) return tl::unexpected(std::string("the running program's file is unknown"));
  // The ownership check runs at creation, so a program installed by the package never gets an
  // Updater at all.
  if (auto package = package_owning(*settings.executable, settings.package_name, settings.package_database)) {
    return tl::unexpected(fmt::format(
        "{} was installed by the system's package manager (package {}); updates come from the package manager",
        build::kProductName, *package));
  }
  return Updater(std::move(settings), std::move(current_version), *key);
}

Result<void> Updater::check_address(std::string_view what, const std::string& url) const {
  if (starts_with_scheme(url, "https") || (settings_.allow_plain_http && starts_with_scheme(url, "http"))) return {};
  return tl::unexpected(fmt::format("the {} address {} is not an https address", what, url));
}

Result<std::optional<Update>> Updater::check() const {
  http::ClientOptions options;
  options.timeout = settings_.check_timeout;
  options.max_response_bytes = settings_.max_manifest_bytes;
  auto response = http::Client(options).send(http::Request::get(settings_.endpoint));
  if (!response) return tl::unexpected(response.error().message);
  if (!response->is_success()) return tl::unexpected(answered(response->status));
  // The address the response reports is checked as well, so a manifest served from a non-https
  // address is refused even when the endpoint was https.
  if (auto final_address = check_address("manifest", response->url); !final_address) {
    return tl::unexpected(final_address.error());
  }

  auto manifest = parse_manifest(response->body);
  if (!manifest) return tl::unexpected("invalid update manifest: " + manifest.error());
  auto latest = SemVer::parse(manifest->version);
  if (!latest) return tl::unexpected(fmt::format("the manifest's version \"{}\" is not a semantic version", manifest->version));
  auto current = SemVer::parse(current_version_);
  if (!current) return tl::unexpected(fmt::format("the running version \"{}\" is not a semantic version", current_version_));
  // Equal or older yields no update. Precedence ignores build metadata, so "1.2.0+b" offered to
  // "1.2.0+a" is no update.
  if (compare_precedence(*latest, *current) <= 0) return std::optional<Update>();

  // The platform is looked up only after the version test, so a manifest without this platform is
  // an error only when it offers a newer version.
  auto package = manifest->platforms.find(settings_.platform);
  if (package == manifest->platforms.end()) {
    return tl::unexpected(fmt::format("the update manifest offers no package for {}", settings_.platform));
  }
  return std::optional<Update>(Update{manifest->version, manifest->notes, manifest->pub_date, package->second.url,
                                      package->second.signature});
}

Result<void> Updater::check_trusted_comment(const std::string& comment, const Update& update) const {
  // "{product} {version} {platform}": the signed claim that this file is that release.
  auto first = comment.find(' ');
  auto second = first == std::string::npos ? std::string::npos : comment.find(' ', first + 1);
  if (second == std::string::npos || comment.find(' ', second + 1) != std::string::npos ||
      comment.substr(0, first) != settings_.product) {
    return tl::unexpected(fmt::format("the signature's trusted comment \"{}\" does not name a {} release", comment,
                                      settings_.product));
  }
  auto version = comment.substr(first + 1, second - first - 1);
  auto platform = comment.substr(second + 1);
  // The signed version is compared as text with the manifest's, not by precedence, so differing
  // build metadata fails.
  if (version != update.version) {
    return tl::unexpected(
        fmt::format("the package is signed as version {} but the manifest offers {}", version, update.version));
  }
  if (platform != settings_.platform) {
    return tl::unexpected(fmt::format("the package is signed for {}, not {}", platform, settings_.platform));
  }
  return {};
}

Result<std::string> Updater::download(const Update& update, const DownloadChunkFn& on_chunk,
                                      const DownloadFinishFn& on_finish) const {
  if (auto address = check_address("package", update.url); !address) return tl::unexpected(address.error());
  http::ClientOptions options;
  options.timeout = settings_.download_timeout;
  // Connecting is bounded by check_timeout, while download_timeout covers the whole transfer.
  options.connect_timeout = settings_.check_timeout;
  options.max_response_bytes = settings_.max_package_bytes;
  auto request = http::Request::get(update.url);
  // The client passes each received body piece to on_chunk.
  request.on_body_piece = on_chunk;
  auto response = http::Client(options).send(request);
  if (!response) return tl::unexpected(response.error().message);
  if (!response->is_success()) return tl::unexpected(answered(response->status));
  if (auto final_address = check_address("package", response->url); !final_address) {
    return tl::unexpected(final_address.error());
  }
  // on_finish runs after the transfer and the address checks but before verification, so it marks
  // the end of the download, not its acceptance.
  if (on_finish) on_finish();

  // The bytes are returned only after both the signature and the trusted comment's claims hold.
  auto comment = verify_minisign(key_, update.signature, response->body);
  if (!comment) return tl::unexpected(comment.error());
  if (auto claimed = check_trusted_comment(*comment, update); !claimed) return tl::unexpected(claimed.error());
  return std::move(response->body);
}

// create refuses settings without an executable, so the dereference always has a path.
Result<void> Updater::install(std::string_view package) const { return replace_file(*settings_.executable, package); }

}  // namespace tavrin::updater
