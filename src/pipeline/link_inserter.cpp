#include "pipeline/link_inserter.h"

#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "pipeline/html_text_map.h"
#include "utils/text.h"

namespace tavrin::pipeline {

namespace {

using utils::ByteSpan;

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
// How far the modified excerpt reaches past the start of the new link, beyond the
// context size: enough to show the whole link element.
constexpr std::size_t kLinkAllowance = 100;

// Calls `visit(pos)` for every occurrence of `needle` in `haystack` at or after `from`,
// overlapping ones included, in order, until `visit` returns false. Knuth-Morris-Pratt,
// skipping to the needle's first byte with memchr: linear in both lengths.
template <class Visit>
void for_each_occurrence(std::string_view haystack, std::string_view needle, std::size_t from, Visit visit) {
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  std::size_t matched = 0;
  for (std::size_t i = from; i < haystack.size(); ++i) {
    if (matched == 0) {
      const void* next = std::memchr(haystack.data() + i, needle[0], haystack.size() - i);
      if (!next) return;
      i = static_cast<std::size_t>(static_cast<const char*>(next) - haystack.data());
    }
    while (matched > 0 && haystack[i] != needle[matched]) matched = border[matched - 1];
    if (haystack[i] == needle[matched]) ++matched;
    if (matched == needle.size()) {
      if (!visit(i + 1 - matched)) return;
      matched = border[matched - 1];
    }
  }
}

struct Occurrences {
  std::size_t linkable = 0;               // counted up to the wanted one
  std::optional<ByteSpan> wanted;         // the wanted linkable occurrence, when there is one
  bool inside_link = false;               // whether some occurrence lies in a link element
};

// Finds the linkable occurrences of `keyword` in `html` until the `wanted`-th (from 1),
// or all of them for kAll.
Occurrences find_occurrences(std::string_view html, std::string_view keyword, std::size_t wanted) {
  Occurrences found;
  // A link around nothing but blanks would be invisible: such a keyword has no occurrence.
  if (utils::trim_white_space(keyword).empty()) return found;
  std::string needle = utils::to_lower(keyword);
  utils::LowerMap lowered(html);
  const std::string& lower = lowered.lower();
  // Most keywords are rare: look for one before mapping the document's markup.
  const void* first = memmem(lower.data(), lower.size(), needle.data(), needle.size());
  if (!first) return found;
  HtmlTextMap map(html);
  HtmlTextMap::Cursor cursor(map);
  std::size_t taken_until = 0;
  auto from = static_cast<std::size_t>(static_cast<const char*>(first) - lower.data());
  for_each_occurrence(lower, needle, from, [&](std::size_t at) {
    ByteSpan span = lowered.original_span({at, at + needle.size()});
    if (span.begin < taken_until) return true;
    if (!cursor.is_linkable(span)) {
      if (!found.inside_link) found.inside_link = cursor.in_link(span.begin);
      return true;
    }
    taken_until = span.end;
    if (++found.linkable == wanted) {
      found.wanted = span;
      return false;
    }
    return true;
  });
  return found;
}

struct Linked {
  std::string html;
  ByteSpan occurrence;  // where the linked text was in the original
};

Result<Linked> link_occurrence(std::string_view html, std::string_view keyword, std::string_view target_url,
                               std::size_t occurrence) {
  if (keyword.empty()) return tl::unexpected(std::string("Keyword cannot be empty"));
  if (target_url.empty()) return tl::unexpected(std::string("Target URL cannot be empty"));
  Occurrences found = find_occurrences(html, keyword, occurrence == 0 ? kAll : occurrence);
  if (found.linkable == 0) {
    if (found.inside_link) return tl::unexpected(fmt::format("Keyword '{}' is already inside an existing link", keyword));
    return tl::unexpected(fmt::format("Keyword '{}' not found in content", keyword));
  }
  if (!found.wanted) {
    return tl::unexpected(
        fmt::format("Occurrence {} not found (only {} occurrences available)", occurrence, found.linkable));
  }
  ByteSpan span = *found.wanted;
  std::string href = LinkInserter::escape_html_attr(target_url);
  Linked linked{{}, span};
  linked.html.reserve(html.size() + href.size() + 15);
  linked.html.append(html.substr(0, span.begin));
  linked.html.append("<a href=\"").append(href).append("\">");
  linked.html.append(html.substr(span.begin, span.size()));
  linked.html.append("</a>");
  linked.html.append(html.substr(span.end));
  return linked;
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace

Result<std::string> LinkInserter::insert_link(std::string_view html, std::string_view keyword,
                                              std::string_view target_url, std::size_t occurrence) {
  auto linked = link_occurrence(html, keyword, target_url, occurrence);
  if (!linked) return tl::unexpected(std::move(linked.error()));
  return std::move(linked->html);
}

std::size_t LinkInserter::count_linkable_occurrences(std::string_view html, std::string_view keyword) {
  return find_occurrences(html, keyword, kAll).linkable;
}

Result<InsertionPreview> LinkInserter::preview_insertion(std::string_view html, std::string_view keyword,
                                                         std::string_view target_url, std::size_t occurrence,
                                                         std::size_t context_size) {
  auto linked = link_occurrence(html, keyword, target_url, occurrence);
  if (!linked) {
    auto context = utils::extract_context_simple(html, keyword, context_size);
    if (!context || context->empty()) return tl::unexpected(std::move(linked.error()));
    return tl::unexpected(fmt::format("{}\n\nContext: ...{}...", linked.error(), *context));
  }
  const std::string& modified = linked->html;
  // The new link starts where the occurrence started.
  std::size_t link = linked->occurrence.begin;
  std::size_t begin = utils::floor_char_boundary(modified, link > context_size ? link - context_size : 0);
  std::size_t end = utils::ceil_char_boundary(
      modified, std::min(saturating_add(link, saturating_add(context_size, kLinkAllowance)), modified.size()));
  InsertionPreview preview;
  preview.original_excerpt = utils::snippet_around(html, linked->occurrence, context_size);
  preview.modified_excerpt = "..." + modified.substr(begin, end - begin);
  preview.modified_html = std::move(linked->html);
  return preview;
}

std::vector<ByteSpan> LinkInserter::find_link_ranges(std::string_view html) { return HtmlTextMap(html).links(); }

bool LinkInserter::is_inside_tag(std::string_view html, std::size_t position) {
  return HtmlTextMap(html).in_markup(position);
}

std::string LinkInserter::escape_html_attr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace tavrin::pipeline
