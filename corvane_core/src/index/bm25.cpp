/*
 * Keeps a BM25 index in four parts, each behind its own shared mutex: per-document term
 * frequencies and lengths, term posting lists, a document count and a total token length.
 * add_document tokenizes and counts terms first, then posts terms, then stores or replaces the
 * document while adjusting the count or total. remove_document undoes these steps in the same
 * order. Readers take shared locks, so one reader can see the parts at different moments of an
 * update. When locks nest, the documents lock is always the outer one, with the count or length
 * lock inside.
 */
#include "corvane_core/index/bm25.h"

#include <limits>
#include <mutex>

#include "corvane_core/index/tokenizer.h"

namespace corvane_core::bm25 {

namespace {

std::uint32_t saturate_u32(std::size_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(value);
}

std::uint64_t minus_floor_zero(std::uint64_t value, std::uint64_t amount) {
  // Subtraction floors at zero instead of wrapping around on an unsigned underflow.
  return value > amount ? value - amount : 0;
}

}  // namespace

void Bm25Index::add_document(std::uint64_t id, std::string_view text) {
  const std::vector<std::string> tokens = tokenize(text);
  // Text with no tokens changes nothing, not even an existing document stored under this id.
  if (tokens.empty()) return;
  Bm25Document document;
  for (const std::string& token : tokens) {
    std::uint32_t& count = document.term_frequencies[token];
    // A term's count saturates at the uint32 maximum instead of wrapping to 0.
    if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
  }
  document.length = saturate_u32(tokens.size());
  // For example, id 2^32 + 5 is posted as 5, while documents_ still holds the full 64-bit id.
  const auto posted = static_cast<std::uint32_t>(id);  // lists hold the low 32 bits

  {
    std::unique_lock lock(terms_mutex_);
    for (const auto& entry : document.term_frequencies) terms_[entry.first].insert(posted);
  }
  const std::uint32_t length = document.length;
  {
    std::unique_lock lock(documents_mutex_);
    auto found = documents_.find(id);
    if (found != documents_.end()) {
      std::unique_lock total(length_mutex_);
      // On replacement, the old length is removed here and the new one added below. For example, a
      // total of 100 with old length 10 and new length 7 becomes 90 and then 97.
      total_length_ = minus_floor_zero(total_length_, found->second.length);
      found->second = std::move(document);
    } else {
      std::unique_lock count(count_mutex_);
      // Only a new id raises the count; replacing a document leaves the count unchanged.
      ++document_count_;
      documents_.emplace(id, std::move(document));
    }
  }
  std::unique_lock total(length_mutex_);
  // This runs after the documents lock is released, so another reader can briefly see a total that
  // lacks this length.
  total_length_ += length;
}

void Bm25Index::remove_document(std::uint64_t id) {
  Bm25Document removed;
  {
    std::unique_lock lock(documents_mutex_);
    auto found = documents_.find(id);
    if (found == documents_.end()) return;
    removed = std::move(found->second);
    documents_.erase(found);
  }
  {
    const auto posted = static_cast<std::uint32_t>(id);
    std::unique_lock lock(terms_mutex_);
    for (const auto& entry : removed.term_frequencies) {
      auto list = terms_.find(entry.first);
      if (list == terms_.end()) continue;
      list->second.remove(posted);
      // Terms whose posting list empties are erased, so term_count only counts terms that still
      // have postings.
      if (list->second.empty()) terms_.erase(list);
    }
  }
  {
    std::unique_lock count(count_mutex_);
    document_count_ = minus_floor_zero(document_count_, 1);
  }
  std::unique_lock total(length_mutex_);
  total_length_ = minus_floor_zero(total_length_, removed.length);
}

std::uint64_t Bm25Index::document_count() const {
  std::shared_lock lock(count_mutex_);
  return document_count_;
}

std::uint64_t Bm25Index::total_length() const {
  std::shared_lock lock(length_mutex_);
  return total_length_;
}

std::size_t Bm25Index::term_count() const {
  std::shared_lock lock(terms_mutex_);
  return terms_.size();
}

std::optional<Bm25Document> Bm25Index::document(std::uint64_t id) const {
  std::shared_lock lock(documents_mutex_);
  auto found = documents_.find(id);
  if (found == documents_.end()) return std::nullopt;
  // Returns a copy made under the shared lock, so the caller never holds a reference into the map.
  return found->second;
}

std::optional<Bm25Index::Postings> Bm25Index::postings(std::string_view term) const {
  std::shared_lock lock(terms_mutex_);
  auto found = terms_.find(std::string(term));
  if (found == terms_.end()) return std::nullopt;
  // Returns the list's document ids together with whether the list reports bitmap form.
  return Postings{found->second.documents(), found->second.is_bitmap()};
}

}  // namespace corvane_core::bm25
