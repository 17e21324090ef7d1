/*
 * Splits one post's Markdown into pieces for embedding. `detect_headings` and `chunk` both index
 * lines through `utils::split_lines` on the same text, so a heading's `line` points straight into
 * `chunk`'s line array. `chunk` picks the split headings, joins each section's lines, sends
 * oversized sections through `chunk_by_size`, adds the preamble, renumbers, and then prefixes
 * overlap. `without_closing_hashes` walks lines itself so that line ends survive byte for byte.
 * Word and token counts are computed in `make_chunk` and must be redone with `recount` whenever a
 * piece's content changes.
 */
#include "pipeline/chunker.h"

#include <limits>

#include "utils/lines.h"
#include "utils/unicode.h"

namespace tavrin::pipeline::chunker {

namespace {

// True for an empty text too; `underline_level` rules that out by requiring two characters first.
bool only_of(std::string_view text, char c) {
  return text.find_first_not_of(c) == std::string_view::npos;
}

// 0 when `line` (the next line) underlines nothing; else the setext level it gives.
std::uint8_t underline_level(std::string_view next_line) {
  // Trimmed on both sides, so "  ===  " underlines, while a lone "=" or "-" does not.
  std::string_view u = utils::trim_white_space(next_line);
  if (u.size() < 2) return 0;
  if (only_of(u, '=')) return 1;
  if (only_of(u, '-')) return 2;
  return 0;
}

// Lines [begin, end) joined by single '\n', with no trailing newline; an empty range gives an
// empty string.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// Converts a float to an unsigned size, truncating toward zero and saturating.
std::size_t saturating_size(float value) {
  // The negated comparison also sends NaN to 0, not just zero and negatives.
  if (!(value > 0.0F)) return 0;
  // The largest size_t rounds up to a power of two as a float, so every float below it converts
  // without overflowing.
  constexpr auto kLimit = static_cast<float>(std::numeric_limits<std::size_t>::max());
  if (value >= kLimit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

constexpr bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// The length of an ATX heading's opening run of "#" in `line` (its leading white space
// already removed) when the line is one (1 to 6 "#" followed by some text), else 0.
std::size_t atx_opening(std::string_view line) {
  // "###" gives a run of 3 but no text, so 0; "####### x" is 7 and too long; "## A" gives 2.
  std::size_t run = line.find_first_not_of('#');
  if (run == std::string_view::npos) run = line.size();
  if (run == 0 || run > 6 || utils::trim_white_space_start(line.substr(run)).empty()) return 0;
  return run;
}

// An ATX heading's text (what follows its opening run, leading white space removed)
// without its closing sequence: a final run of "#" preceded by a space or tab, with the
// spaces and tabs around it. "C#" and a text made only of "#" keep theirs.
std::string_view without_closing_sequence(std::string_view text) {
  // Trace "Hi ##  ": trailing spaces end at 5, the run backs to 3, text[2] is a space, and the
  // spaces back to 2, giving "Hi". A text without a closing run comes back whole, trailing spaces
  // included.
  std::size_t end = text.size();
  while (end > 0 && is_space_or_tab(text[end - 1])) --end;
  std::size_t run = end;
  while (run > 0 && text[run - 1] == '#') --run;
  if (run == end || run == 0 || !is_space_or_tab(text[run - 1])) return text;
  while (run > 0 && is_space_or_tab(text[run - 1])) --run;
  return text.substr(0, run);
}

Chunk make_chunk(std::string content, std::optional<std::string> heading, std::size_t index) {
  Chunk chunk{std::move(content), std::move(heading), index, 0, 0};
  chunk.word_count = Chunker::count_words(chunk.content);
  chunk.token_count = Chunker::estimate_tokens(chunk.content);
  return chunk;
}

void recount(Chunk& chunk) {
  chunk.word_count = Chunker::count_words(chunk.content);
  chunk.token_count = Chunker::estimate_tokens(chunk.content);
}

}  // namespace

std::size_t Chunker::count_words(std::string_view text) { return utils::count_words(text); }

std::size_t Chunker::estimate_tokens(std::string_view text) {
  // The product is single precision: 10 words give 13, and 3 words give 3.9, truncated to 3.
  return saturating_size(static_cast<float>(count_words(text)) * 1.3F);
}

std::vector<HeadingInfo> Chunker::detect_headings(std::string_view text) {
  std::vector<HeadingInfo> headings;
  auto lines = utils::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only leading white space is removed; a setext heading's text keeps its trailing characters.
    std::string_view line = utils::trim_white_space_start(lines[i]);
    // A line starting with "#" is never setext text, even when it is no valid ATX heading.
    if (line.starts_with('#')) {
      if (std::size_t run = atx_opening(line); run != 0) {
        std::string_view rest = utils::trim_white_space_start(line.substr(run));
        headings.push_back({std::string(without_closing_sequence(rest)), i, static_cast<std::uint8_t>(run)});
      }
      continue;
    }
    // Lines starting with "-" or "=" are skipped so that an underline, or a list item above one,
    // is not taken as heading text; the last line has nothing below it.
    if (line.empty() || line.starts_with('-') || line.starts_with('=') || i + 1 >= lines.size()) continue;
    if (std::uint8_t level = underline_level(lines[i + 1]); level != 0) {
      headings.push_back({std::string(line), i, level});
    }
  }
  return headings;
}

std::string Chunker::without_closing_hashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // A "\r" before the '\n' stays out of `line` and is copied back with the line end.
    std::size_t content_end = end > start && text[end - 1] == '\r' ? end - 1 : end;
    std::string_view line = text.substr(start, content_end - start);
    std::string_view trimmed = utils::trim_white_space_start(line);
    if (std::size_t run = atx_opening(trimmed); run != 0) {
      std::string_view rest = utils::trim_white_space_start(trimmed.substr(run));
      // `rest` points into `line`, so the pointer difference is its offset. "  ## Hi ##" keeps 5 +
      // 2 = 7 bytes, "  ## Hi".
      std::size_t kept = static_cast<std::size_t>(rest.data() - line.data()) + without_closing_sequence(rest).size();
      out.append(line.substr(0, kept));
    } else {
      out.append(line);
    }
    // Adds the "\r" if any and the '\n', except after the text's last line, which has none.
    out.append(text.substr(content_end, end - content_end + (end < text.size() ? 1 : 0)));
    start = end + 1;
  }
  return out;
}

std::vector<Chunk> Chunker::chunk(std::string_view text) const {
  if (text.empty()) return {};
  auto headings = detect_headings(text);
  // Short or heading-less text is returned whole and untrimmed as piece 0.
  if (headings.empty() || text.size() < min_chunk_chars) return {make_chunk(std::string(text), std::nullopt, 0)};

  std::size_t level_one = 0;
  for (const auto& heading : headings) level_one += heading.level == 1 ? 1 : 0;
  std::vector<const HeadingInfo*> splits;
  for (const auto& heading : headings) {
    // Levels 4 to 6 and a single level-1 title never split; they stay inside the section around
    // them.
    if (heading.level == 2 || heading.level == 3 || (heading.level == 1 && level_one >= 2)) splits.push_back(&heading);
  }
  // For example, a text whose only headings are one level-1 title and level-4 headings.
  if (splits.empty()) return chunk_by_size(text);

  auto lines = utils::split_lines(text);
  std::vector<Chunk> pieces;
  for (std::size_t k = 0; k < splits.size(); ++k) {
    // A section runs from its heading line up to the next split heading, so it includes its own
    // heading line.
    std::size_t end = k + 1 < splits.size() ? splits[k + 1]->line : lines.size();
    std::string section = join_lines(lines, splits[k]->line, end);
    if (section.size() > max_chunk_chars) {
      // Every piece of an oversized section carries the section's heading; the indexes
      // `chunk_by_size` set are overwritten below.
      for (Chunk& piece : chunk_by_size(section)) {
        piece.heading = splits[k]->text;
        pieces.push_back(std::move(piece));
      }
    } else if (section.size() >= min_chunk_chars) {
      pieces.push_back(make_chunk(std::move(section), splits[k]->text, 0));
    }
  }

  if (splits.front()->line > 0) {
    // The preamble is trimmed, unlike the sections.
    std::string preamble(utils::trim_white_space(join_lines(lines, 0, splits.front()->line)));
    if (preamble.size() >= min_chunk_chars) pieces.insert(pieces.begin(), make_chunk(std::move(preamble), std::nullopt, 0));
  }
  // Needed because the preamble is inserted at the front and `chunk_by_size` numbers its pieces
  // from 0.
  for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].chunk_index = i;

  if (overlap_ratio > 0.0F && pieces.size() >= 2) {
    // With the defaults, 0.15 × 2000 gives a window of 300 bytes.
    std::size_t window = saturating_size(overlap_ratio * static_cast<float>(max_chunk_chars));
    // Backwards, so that each piece reads the content of the one before it unchanged.
    for (std::size_t k = pieces.size() - 1; k >= 1; --k) {
      const std::string& prev = pieces[k - 1].content;
      if (prev.size() <= window) continue;
      std::size_t start = prev.size() - window;
      while (start < prev.size() && (static_cast<unsigned char>(prev[start]) & 0xC0) == 0x80) ++start;
      std::string_view tail = std::string_view(prev).substr(start);
      // The overlap starts at the first blank line in the tail; a tail with no blank line gives no
      // overlap.
      std::size_t blank = tail.find("\n\n");
      if (blank == std::string_view::npos) continue;
      std::string_view overlap = utils::trim_white_space(tail.substr(blank));
      if (overlap.empty()) continue;
      std::string content;
      content.reserve(overlap.size() + 2 + pieces[k].content.size());
      // A piece can grow beyond `max_chunk_chars` by the overlap and its separator.
      content.append(overlap).append("\n\n").append(pieces[k].content);
      pieces[k].content = std::move(content);
      recount(pieces[k]);
    }
  }
  return pieces;
}

std::vector<Chunk> Chunker::chunk_by_size(std::string_view text) const {
  std::vector<Chunk> pieces;
  std::string buffer;
  // A short leftover joins the previous piece and may take it past `max_chunk_chars`; only when no
  // piece exists does it stand alone, however short.
  auto flush_short = [&](std::string_view short_text) {
    if (pieces.empty()) {
      pieces.push_back(make_chunk(std::string(short_text), std::nullopt, 0));
      return;
    }
    Chunk& last = pieces.back();
    last.content.append("\n\n").append(short_text);
    recount(last);
  };
  auto flush = [&] {
    std::string_view trimmed = utils::trim_white_space(buffer);
    if (buffer.size() >= min_chunk_chars) {
      pieces.push_back(make_chunk(std::string(trimmed), std::nullopt, pieces.size()));
    } else if (!buffer.empty()) {
      flush_short(trimmed);
    }
    buffer.clear();
  };

  std::size_t start = 0;
  // Using `<=` makes the text after the last blank line, or a text without one, still be read;
  // `start` then passes the size and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = utils::trim_white_space(text.substr(start, end - start));
    start = end + 2;
    if (paragraph.empty()) continue;
    // With max 2000, a buffer of 1500 and a 600-byte paragraph are flushed first. A paragraph
    // longer than the limit becomes a piece by itself.
    if (!buffer.empty() && buffer.size() + paragraph.size() > max_chunk_chars) flush();
    if (!buffer.empty()) buffer.append("\n\n");
    buffer.append(paragraph);
  }
  flush();
  return pieces;
}

}  // namespace tavrin::pipeline::chunker
