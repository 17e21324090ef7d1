// Answers requests for the interface's files from an embedded asset table: the content
// decompressed, its MIME type from the file extension and the page's security headers.
// Not thread-safe: the shell uses one server on the main thread. Decompressed files are
// kept after their first request.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "shell/embedded_assets.h"

namespace tavrin::shell {

// The content security policy of the page: only the application's own scripts run, and
// nothing is fetched from or framed by anywhere else.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'";

struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string content_type;
  std::shared_ptr<const std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The MIME type for a path's extension (letter case ignored); "application/octet-stream"
// for anything unknown.
std::string_view mime_type_for(std::string_view path);

// The file's bytes, or an error text when the stream is corrupt or its size differs from the
// recorded one.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

class AssetServer {
 public:
  explicit AssetServer(std::span<const EmbeddedAsset> assets);

  // The answer for a request path (no query or fragment). "/" is the page itself; a path
  // outside the table is 404, a file that cannot be decompressed 500.
  AssetResponse respond(std::string_view path);

 private:
  const EmbeddedAsset* find(std::string_view path) const;

  std::span<const EmbeddedAsset> assets_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> cache_;
};

}  // namespace tavrin::shell
