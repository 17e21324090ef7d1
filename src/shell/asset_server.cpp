/*
 * Serves embedded, Brotli-compressed interface files by path. respond maps "" and "/" to
 * /index.html and finds the table entry by exact path. It decompresses an entry on its first
 * request into cache_ and shares the cached string with every later answer for that path.
 * decompress_asset writes into a buffer of the recorded original size and rejects any other
 * result. Failures become plain-text 404 or 500 answers, while successes carry the CSP, nosniff
 * and no-cache headers.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "logging.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::assets";

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// Searched in order, with the leading dot stored as part of each extension.
constexpr std::array<MimeEntry, 16> kMimeTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

AssetResponse plain(int status, std::string reason, std::string text) {
  AssetResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.content_type = "text/plain";
  response.body = std::make_shared<const std::string>(std::move(text));
  return response;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  // Only the last segment is searched, so "/a.b/file" has no extension and is served as
  // application/octet-stream.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The extension keeps its dot and is lowercased, so "/x/App.JS" maps through ".js" to
  // text/javascript.
  auto extension = lower(name.substr(dot));
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // The buffer is exactly the recorded size. Output that would be larger fails the status check
  // and is reported as corrupt; output that is smaller is caught by the size test below.
  std::string out(asset.original_size, '\0');
  size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS) {
    return tl::unexpected("Corrupt embedded file " + std::string(asset.path));
  }
  if (decoded != asset.original_size) {
    return tl::unexpected("Embedded file " + std::string(asset.path) + " has " + std::to_string(decoded) +
                          " bytes, expected " + std::to_string(asset.original_size));
  }
  return out;
}

AssetServer::AssetServer(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

const EmbeddedAsset* AssetServer::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    // Entries with null data are skipped, so they answer 404 like unknown paths.
    if (asset.path == path && asset.data) return &asset;
  }
  return nullptr;
}

AssetResponse AssetServer::respond(std::string_view path) {
  // The rewritten path is also used for the cache key and the MIME type, so "/" is served as
  // text/html.
  if (path.empty() || path == "/") path = "/index.html";
  const auto* asset = find(path);
  if (!asset) {
    logging::debug(kTarget, "No embedded file for {}", path);
    return plain(404, "Not Found", "Not found");
  }
  auto cached = cache_.find(path);
  if (cached == cache_.end()) {
    auto bytes = decompress_asset(*asset);
    if (!bytes) {
      logging::error(kTarget, "{}", bytes.error());
      return plain(500, "Internal Server Error", "Internal error");
    }
    // A failed decompression is not cached, so the next request for that path tries again.
    cached = cache_.emplace(std::string(path), std::make_shared<const std::string>(std::move(*bytes))).first;
  }
  AssetResponse response;
  // The status keeps its struct default of 200.
  response.reason = "OK";
  response.content_type = std::string(mime_type_for(path));
  // The body shares the cached string rather than copying it.
  response.body = cached->second;
  response.headers = {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-cache"}};
  return response;
}

}  // namespace tavrin::shell
