/*
 * Decodes the update manifest's JSON into a Manifest. The fixed members are read through
 * FieldReader. The "platforms" object is walked by hand, and each entry becomes a url and
 * signature pair keyed by the platform name.
 */
#include "shell/updater/manifest.h"

#include "json/field_reader.h"

namespace tavrin::updater {
namespace {

PlatformPackage read_package(const json::Json& value) {
  json::FieldReader fields(value);
  return PlatformPackage{fields.string("url"), fields.string("signature")};
}

Manifest read_manifest(const json::Json& value) {
  json::FieldReader fields(value);
  Manifest manifest;
  manifest.version = fields.string("version");
  manifest.notes = fields.optional_string("notes");
  manifest.pub_date = fields.optional_string("pub_date");
  // Checked by hand because the platform names are arbitrary keys. A missing member or a
  // non-object value throws DecodeError naming `platforms`.
  auto platforms_member = value.find("platforms");
  if (platforms_member == value.end()) throw json::DecodeError("missing field `platforms`");
  const auto& platforms = *platforms_member;
  if (!platforms.is_object()) throw json::DecodeError("invalid type for `platforms`, expected a map");
  for (const auto& [name, entry] : platforms.items()) manifest.platforms.emplace(name, read_package(entry));
  return manifest;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) { return json::decode_text(text, read_manifest); }

}  // namespace tavrin::updater
