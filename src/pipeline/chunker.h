// The heading-aware chunker: splits the clean Markdown of one post into the pieces that
// are embedded one by one.
//
// A text is cut at its level-2 and level-3 headings (and at level-1 headings when it has
// two or more); each section becomes one piece carrying its heading text, a section
// longer than `max_chunk_chars` is packed paragraph by paragraph, sections shorter than
// `min_chunk_chars` are left out, and every piece after the first is prefixed with the
// end of the piece before it (from its last blank line within the overlap window). All
// lengths are UTF-8 byte lengths. A Chunker is read-only configuration: one instance may
// serve any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::pipeline::chunker {

// One piece of a text.
struct Chunk {
  std::string content;
  std::optional<std::string> heading;  // none for the preamble and for unsplit texts
  std::size_t chunk_index = 0;         // position in the returned list
  std::size_t word_count = 0;
  std::size_t token_count = 0;

  bool operator==(const Chunk&) const = default;
};

// One heading found in a text.
struct HeadingInfo {
  std::string text;      // what follows the "#" run without its closing "#"s, or the underlined line;
                         // other trailing characters kept
  std::size_t line = 0;  // index among the text's lines
  std::uint8_t level = 1;

  bool operator==(const HeadingInfo&) const = default;
};

class Chunker {
 public:
  std::size_t min_chunk_chars = 100;
  std::size_t max_chunk_chars = 2000;
  float overlap_ratio = 0.15F;  // share of max_chunk_chars used as overlap window; <= 0 turns it off

  // The pieces of `text` in text order, numbered 0, 1, 2, ...; none for an empty text.
  std::vector<Chunk> chunk(std::string_view text) const;

  // Paragraphs (split at "\n\n", trimmed, empty ones dropped) packed up to
  // max_chunk_chars; a paragraph is never cut. No headings, no overlap.
  std::vector<Chunk> chunk_by_size(std::string_view text) const;

  // ATX ("## Title") and setext (a line underlined by "==" or "--") headings. An ATX
  // heading's optional closing sequence ("### Title ###") is not part of its text.
  static std::vector<HeadingInfo> detect_headings(std::string_view text);

  // `text` with the closing sequence of every ATX heading line taken off ("### Title ###"
  // reads "### Title"); every other byte, line ends included, unchanged.
  static std::string without_closing_hashes(std::string_view text);

  // Maximal runs of characters that are not Unicode white space.
  static std::size_t count_words(std::string_view text);
  // count_words × 1.3 in single precision, truncated (saturating).
  static std::size_t estimate_tokens(std::string_view text);
};

}  // namespace tavrin::pipeline::chunker
