// The Markdown of realistic post HTML, frozen byte for byte: the output is hashed to
// detect changed posts, so any difference here would make every stored post look
// changed. Set TAVRIN_MARKDOWN_ACTUAL_DIR to write each actual output there for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pipeline/markdown.h"

namespace tavrin::pipeline {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(TAVRIN_SOURCE_DIR) / "tests/pipeline/markdown_corpus";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> corpus_inputs() {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".html") inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(MarkdownCorpus, EveryPostConvertsToItsFrozenMarkdown) {
  auto inputs = corpus_inputs();
  ASSERT_GE(inputs.size(), 20U) << kCorpus;
  const char* actual_dir = std::getenv("TAVRIN_MARKDOWN_ACTUAL_DIR");
  for (const auto& input : inputs) {
    fs::path expected_path = fs::path(input).replace_extension(".md");
    std::string actual = HtmlToMarkdown::convert(read_file(input));
    if (actual_dir != nullptr) {
      std::ofstream(fs::path(actual_dir) / expected_path.filename(), std::ios::binary) << actual;
    }
    if (!fs::exists(expected_path)) {
      ADD_FAILURE() << "missing " << expected_path;
      continue;
    }
    EXPECT_EQ(actual, read_file(expected_path)) << input.filename();
  }
}

TEST(MarkdownCorpus, ConversionIsStableAcrossCalls) {
  for (const auto& input : corpus_inputs()) {
    std::string html = read_file(input);
    EXPECT_EQ(HtmlToMarkdown::convert(html), HtmlToMarkdown::convert(html)) << input.filename();
  }
}

}  // namespace
}  // namespace tavrin::pipeline
