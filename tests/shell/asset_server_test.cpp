/*
 * Tests the shell's embedded interface files and the server that answers requests for them.
 * `embedded_assets()` is the compiled table of Brotli-compressed files, and `decompress_asset`
 * checks and unpacks one entry. `AssetServer` maps request paths to status, content type, headers
 * and a shared body, and `mime_type_for` picks the type from the extension. Local helpers build
 * Brotli data and hand-made asset tables to exercise the corrupt and short cases.
 */
#include "shell/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli(const std::string& input) {
  // `size` starts as the buffer capacity and the encoder overwrites it with the compressed length,
  // which the resize then keeps.
  size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                    reinterpret_cast<const uint8_t*>(input.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Returns the first header with that exact name, or an empty string when there is none.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// The table compiled into the shell holds exactly the interface's build output, byte for byte.
TEST(EmbeddedAssets, HoldEveryBuiltFileByteForByte) {
  const fs::path dist = TAVRIN_UI_DIST_DIR;
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    // Keys are "/" plus the path relative to the build directory with forward slashes, the same
    // form as the embedded asset paths.
    if (entry.is_regular_file()) built.insert("/" + fs::relative(entry.path(), dist).generic_string());
  }
  // Guards against an empty build directory, where the set comparison below would pass with
  // nothing checked.
  ASSERT_FALSE(built.empty());

  std::set<std::string> embedded;
  for (const auto& asset : embedded_assets()) {
    embedded.insert(std::string(asset.path));
    auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes) << bytes.error();
    // `substr(1)` drops the leading slash so the path joins under the build directory.
    EXPECT_EQ(*bytes, read_file(dist / std::string(asset.path.substr(1)))) << asset.path;
    // Each entry must be smaller compressed than original, which catches files stored
    // uncompressed.
    EXPECT_LT(asset.size, asset.original_size) << asset.path << " is not compressed";
  }
  EXPECT_EQ(embedded, built);
}

TEST(EmbeddedAssets, HaveThePageItsBundleAndItsStyleSheet) {
  std::set<std::string> paths;
  for (const auto& asset : embedded_assets()) paths.insert(std::string(asset.path));
  EXPECT_TRUE(paths.contains("/index.html"));
  // Exactly one hashed script bundle and one hashed style sheet may exist.
  EXPECT_EQ(1, std::count_if(paths.begin(), paths.end(), [](const std::string& p) {
              return std::regex_match(p, std::regex("/assets/index-[A-Za-z0-9_-]+\\.js"));
            }));
  EXPECT_EQ(1, std::count_if(paths.begin(), paths.end(), [](const std::string& p) {
              return std::regex_match(p, std::regex("/assets/index-[A-Za-z0-9_-]+\\.css"));
            }));
  EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
    // At least one SVG sits at the top level, with no slash after the first character.
    return p.find('/', 1) == std::string::npos && p.ends_with(".svg");
  }));
}

// The page is served for "/" and by name, and every file it references is served with the
// type a browser needs to run or apply it.
TEST(AssetServer, ServesThePageAndWhatItReferences) {
  AssetServer server(embedded_assets());
  auto root = server.respond("/");
  auto page = server.respond("/index.html");
  ASSERT_EQ(root.status, 200);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(*root.body, *page.body);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(header(page, "Content-Security-Policy"), kContentSecurityPolicy);
  EXPECT_NE(page.body->find("<div id=\"root\"></div>"), std::string::npos);

  // Captures only absolute src/href values that start with "/", the ones the server itself must
  // answer.
  std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
  int checked = 0;
  for (std::sregex_iterator it(page.body->begin(), page.body->end(), reference), end; it != end; ++it) {
    std::string path = (*it)[1];
    auto response = server.respond(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, mime_type_for(path)) << path;
    EXPECT_FALSE(response.body->empty()) << path;
    ++checked;
  }
  EXPECT_GE(checked, 3);  // script, style sheet, icon
}

TEST(AssetServer, UnknownPathsAre404) {
  AssetServer server(embedded_assets());
  // Matching is exact and byte for byte: trailing slashes, other letter case, a missing leading
  // slash and dot segments are not normalized, so each gives 404.
  for (std::string_view path : {"/missing.js", "/assets/", "/assets", "/index.html/", "/INDEX.HTML", "index.html",
                                "/../index.html", "/assets/../index.html"}) {
    auto response = server.respond(path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.content_type, "text/plain") << path;
  }
}

TEST(AssetServer, KeepsADecompressedFileAfterItsFirstRequest) {
  AssetServer server(embedded_assets());
  auto first = server.respond("/index.html");
  auto second = server.respond("/index.html");
  // The second response shares the body object of the first, so a file is decompressed once per
  // server.
  EXPECT_EQ(first.body.get(), second.body.get());
}

TEST(AssetServer, ACorruptFileIsAServerErrorNotItsBytes) {
  const std::string text = "<html>hello</html>";
  const std::string good = brotli(text);
  std::string corrupt = good;
  // Flipping one byte in the middle and dropping the last two bytes makes the stream fail to
  // decompress.
  corrupt[corrupt.size() / 2] ^= 0x5a;
  corrupt.resize(corrupt.size() - 2);
  // The entries point into the local strings, which are declared before the server and so outlive
  // it. The third entry reuses the good data but declares five more bytes than it unpacks to.
  const EmbeddedAsset assets[] = {
      {"/good.html", reinterpret_cast<const unsigned char*>(good.data()), good.size(), text.size()},
      {"/corrupt.html", reinterpret_cast<const unsigned char*>(corrupt.data()), corrupt.size(), text.size()},
      {"/short.html", reinterpret_cast<const unsigned char*>(good.data()), good.size(), text.size() + 5},
  };
  AssetServer server(assets);
  auto ok = server.respond("/good.html");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*ok.body, text);
  EXPECT_EQ(server.respond("/corrupt.html").status, 500);
  EXPECT_EQ(server.respond("/short.html").status, 500);
  // The text has 18 bytes and the declared size is 18 + 5 = 23, so the length mismatch itself is
  // the error.
  EXPECT_EQ(decompress_asset(assets[2]).error(), "Embedded file /short.html has 18 bytes, expected 23");
}

TEST(MimeTypes, FollowTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // The extension is matched case-insensitively, and only a last extension the server knows
  // counts. A dot in a directory name, no extension at all, or an unknown last extension such as
  // .gz all give application/octet-stream.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-abc.js", "text/javascript"},
      {"/assets/worker.mjs", "text/javascript"},
      {"/assets/index-abc.css", "text/css"},
      {"/tavrin.svg", "image/svg+xml"},
      {"/logo.PNG", "image/png"},
      {"/photo.jpeg", "image/jpeg"},
      {"/data.json", "application/json"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/favicon.ico", "image/x-icon"},
      {"/assets/INDEX.JS", "text/javascript"},
      {"/README", "application/octet-stream"},
      {"/v1.2/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tavrin::shell
