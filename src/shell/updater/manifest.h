// The update manifest: the JSON document the release host serves at the update endpoint.
//
//   {
//     "version": "0.5.0",                        the release, a semantic version
//     "notes": "## What's new …",                optional Markdown release notes
//     "pub_date": "2025-06-01T12:00:00Z",        optional RFC 3339 publication time
//     "platforms": {
//       "linux-x86_64": {                         "{os}-{arch}" of a build
//         "url": "https://…/tavrin-0.5.0-linux-x86_64",   the new executable
//         "signature": "untrusted comment: …\n…"          its ".minisig" file, whole
//       }
//     }
//   }
//
// Unknown members are ignored. The signature's trusted comment must read
// "tavrin {version} {platform}" (the manifest itself is not signed).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace tavrin::updater {

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformPackage, std::less<>> platforms;
};

// Reads a manifest; errors name the member that is missing or of the wrong type.
Result<Manifest> parse_manifest(std::string_view text);

}  // namespace tavrin::updater
