// The Markdown test corpus (tests/pipeline/markdown_corpus/*.html) read into memory, for
// the conversion benchmarks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::bench {

// Reads each ".html" file directly inside `dir` (not its subdirectories); other extensions are
// skipped.
inline std::vector<std::string> read_corpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".html") paths.push_back(entry.path());
  }
  // Sorted because directory_iterator yields entries in no fixed order, so the posts keep the same
  // order on every run.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> posts;
  for (const auto& path : paths) {
    // Binary mode keeps the bytes unchanged, so each post's size equals its file's size.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    posts.push_back(text.str());
  }
  return posts;
}

// Summed once per run for the bytes-processed rate.
inline std::size_t total_bytes(const std::vector<std::string>& posts) {
  std::size_t bytes = 0;
  for (const auto& post : posts) bytes += post.size();
  return bytes;
}

}  // namespace tavrin::bench
