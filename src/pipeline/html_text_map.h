// `HtmlTextMap` tells, byte for byte, where the readable text of an HTML document is and
// where a new link may go, so that a link can be put around a phrase without touching
// any other byte and without ever landing in markup.
//
// One linear pass over the source, without building a tree: tags (attribute values
// quoted with either quote, so a '>' inside one ends nothing), comments, the raw text of
// script, style, textarea, title, iframe and the like, and CDATA in SVG and MathML are
// markup. Everything else is text, cut into runs. A run is linkable unless it lies
//   - inside a link element (an `a` tag in any letter case, with or without attributes,
//     its text spanning lines; an unclosed one reaches the end of the document),
//   - inside code, pre, listing, button, select, datalist, template, noscript, svg or math,
//   - inside a shortcode's brackets ("[name ...]" or "[/name]" up to the next "]"),
//   - inside an address written out as text ("http://" or "https://", in any letter case,
//     to the next white space or "<").
// Character references ("&amp;", "&#8217;", "&eacute;", also the legacy forms without the
// ";") are markup inside text: a phrase must not start, end or lie inside one.
// Inline elements (b, em, span, a, code, ...) and comments do not separate words, so a
// phrase that continues a word across them ("un<b>related</b>") is not on a word
// boundary; any other tag ends the words before it.
//
// Unclosed markup is read as an HTML5 parser reads it: an unclosed comment, tag or
// raw-text element runs to the end of the document. Where the parser's tree differs from
// the tags as written (an end tag that a table cell keeps from closing a link, a link
// reopened after a paragraph ends), the map errs on the side of keeping text
// unlinkable: an element counts as open until its own end tag closes it in the tree. Holds a view of the source, which
// must outlive it. Immutable once built; safe to read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utils/unicode.h"

namespace tavrin::pipeline {

enum class TextKind : std::uint8_t {
  Linkable,  // text content where a link may go
  InLink,    // the text of an existing link
  Excluded,  // text where no link may go (code, a shortcode's brackets, an address, ...)
};

// A stretch of text between markup, [begin, end) in the source.
struct TextRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  TextKind kind = TextKind::Linkable;
  // Whether the run continues the words of the run before it: only inline tags and
  // comments (or nothing) stand between them.
  bool joined = false;

  bool operator==(const TextRun&) const = default;
};

class HtmlTextMap {
 public:
  explicit HtmlTextMap(std::string_view html);

  // The text runs in document order; they never overlap and never include markup.
  const std::vector<TextRun>& runs() const { return runs_; }
  // Every link element, from the "<" of its opening tag to the end of its closing tag
  // (or to the "<" of the next link that closes it, or the end of the document), in
  // document order of their starts. A link opened inside a table cell while another is
  // open lies inside that one.
  const std::vector<utils::ByteSpan>& links() const { return links_; }
  // Every character reference inside the text, in document order.
  const std::vector<utils::ByteSpan>& references() const { return references_; }

  // Whether a link may wrap `span`: it is not empty, lies within one linkable run,
  // neither starts nor ends inside a character reference, and starts and ends on word
  // boundaries of the text as read (across inline markup, references decoded).
  bool is_linkable(utils::ByteSpan span) const;

  // Whether `pos` lies inside a link element (its tags included).
  bool in_link(std::size_t pos) const;

  // Whether `pos` lies in markup: a tag, a comment or raw text (no run holds it).
  bool in_markup(std::size_t pos) const;

  // The same questions for positions that mostly grow from one call to the next (the
  // occurrences of a phrase, in order): each costs O(1) amortised instead of a search.
  // Holds a reference to the map; one cursor per thread.
  class Cursor {
   public:
    explicit Cursor(const HtmlTextMap& map);

    bool is_linkable(utils::ByteSpan span);
    bool in_link(std::size_t pos);
    const TextRun* run_at(std::size_t pos);  // the run holding `pos`, or nullptr

   private:
    // The reference starting last at or before `pos`, or nullptr.
    const utils::ByteSpan* reference_at_or_before(std::size_t pos);
    bool on_word_boundary(const TextRun* run, std::size_t pos);

    const HtmlTextMap& map_;
    std::size_t run_ = 0;
    std::size_t reference_ = 0;
    std::size_t link_ = 0;
  };

 private:
  class Scanner;

  std::string_view html_;
  std::vector<TextRun> runs_;
  std::vector<utils::ByteSpan> links_;
  std::vector<std::size_t> link_reach_;  // the furthest end of links_[0..i]: links may nest
  std::vector<utils::ByteSpan> references_;
};

}  // namespace tavrin::pipeline
