// `Bm25Index`: a full-text index over the text of a collection's payloads. It keeps what
// BM25 scoring needs: per term the documents containing it (`PostingList`), per document
// its term frequencies and length in tokens, the document count, the total length, and
// the parameters k1 and b. Documents are point ids; tokens come from `tokenize`.
//
// Adding a text without tokens changes nothing (an older text of the id stays indexed).
// Replacing a document keeps the id in the lists of terms only its old text had.
//
// Thread-safe: the term map, the document map, the count and the total length each have
// their own reader-writer lock, and no operation holds two at once except that `add`
// updates the count or the total inside the document map's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane_core/index/posting_list.h"

namespace corvane_core::bm25 {

struct Bm25Document {
  std::map<std::string, std::uint32_t> term_frequencies;
  std::uint32_t length = 0;  // tokens

  friend bool operator==(const Bm25Document&, const Bm25Document&) = default;
};

class Bm25Index {
 public:
  static constexpr float kDefaultK1 = 1.2f;
  static constexpr float kDefaultB = 0.75f;

  Bm25Index() = default;
  Bm25Index(const Bm25Index&) = delete;
  Bm25Index& operator=(const Bm25Index&) = delete;

  // Indexes `text` under `id`, replacing the id's earlier document.
  void add_document(std::uint64_t id, std::string_view text);
  // Forgets the id's document and removes it from its terms' lists; unknown ids are ignored.
  void remove_document(std::uint64_t id);

  std::uint64_t document_count() const;
  std::uint64_t total_length() const;
  float k1() const { return k1_; }
  float b() const { return b_; }
  std::size_t term_count() const;
  std::optional<Bm25Document> document(std::uint64_t id) const;
  // The documents of a term, ascending, with whether the list is a bitmap; none for an
  // unknown term.
  struct Postings {
    std::vector<std::uint32_t> documents;
    bool bitmap = false;
    friend bool operator==(const Postings&, const Postings&) = default;
  };
  std::optional<Postings> postings(std::string_view term) const;

 private:
  const float k1_ = kDefaultK1;
  const float b_ = kDefaultB;

  mutable std::shared_mutex count_mutex_;
  std::uint64_t document_count_ = 0;
  mutable std::shared_mutex length_mutex_;
  std::uint64_t total_length_ = 0;

  mutable std::shared_mutex terms_mutex_;
  std::unordered_map<std::string, PostingList> terms_;
  mutable std::shared_mutex documents_mutex_;
  std::unordered_map<std::uint64_t, Bm25Document> documents_;
};

}  // namespace corvane_core::bm25
