// libFuzzer entry: any bytes as post HTML through conversion and chunking. The checks are
// the pipeline's own promises: valid UTF-8 out, output proportional to the input, chunk
// indexes in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pipeline/chunker.h"
#include "pipeline/markdown.h"
#include "utils/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin::pipeline;
  std::string_view html(reinterpret_cast<const char*>(data), size);
  std::string markdown = HtmlToMarkdown::convert(html);
  if (!tavrin::utils::is_valid_utf8(markdown) || markdown.size() > 4 * size + 64) std::abort();
  static const chunker::Chunker kChunker{};
  auto pieces = kChunker.chunk(markdown);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].chunk_index != i) std::abort();
  }
  return 0;
}
