// The interface's files as compiled into the executable: one entry per file, its path from
// the site root and its content as a raw Brotli stream. The table is generated at build time
// from the interface's build output and is immutable, so reading it is thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tavrin::shell {

struct EmbeddedAsset {
  std::string_view path;       // "/index.html", "/assets/index-<hash>.js", ...
  const unsigned char* data;   // Brotli stream (RFC 7932)
  std::size_t size;            // bytes of the stream
  std::size_t original_size;   // bytes of the file
};

// Every embedded file, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace tavrin::shell
