/*
 * Holds the document numbers for one term. It stays a plain set while small and becomes a Roaring
 * bitmap once it reaches kBitmapThreshold entries. Every operation checks bitmap_ to pick the live
 * form, and only one form holds the entries at any time.
 */
#include "corvane_core/index/posting_list.h"

#include <algorithm>

#include <roaring/roaring.hh>

namespace corvane_core::bm25 {

PostingList::PostingList() = default;
PostingList::PostingList(PostingList&&) noexcept = default;
PostingList& PostingList::operator=(PostingList&&) noexcept = default;
PostingList::~PostingList() = default;

void PostingList::insert(std::uint32_t document) {
  if (bitmap_) {
    bitmap_->add(document);
    return;
  }
  set_.insert(document);
  // The switch goes one way only: later removals never turn the bitmap back into a set.
  if (set_.size() >= kBitmapThreshold) {
    bitmap_ = std::make_unique<Roaring>();
    for (std::uint32_t value : set_) bitmap_->add(value);
    bitmap_->runOptimize();
    set_ = {};
  }
}

void PostingList::remove(std::uint32_t document) {
  if (bitmap_) {
    bitmap_->remove(document);
  } else {
    set_.erase(document);
  }
}

bool PostingList::contains(std::uint32_t document) const {
  return bitmap_ ? bitmap_->contains(document) : set_.count(document) != 0;
}

std::size_t PostingList::size() const {
  return bitmap_ ? static_cast<std::size_t>(bitmap_->cardinality()) : set_.size();
}

std::vector<std::uint32_t> PostingList::documents() const {
  std::vector<std::uint32_t> out;
  if (bitmap_) {
    out.resize(static_cast<std::size_t>(bitmap_->cardinality()));
    bitmap_->toUint32Array(out.data());
    return out;
  }
  // Sorted so that both forms return ascending order, matching the bitmap's array output.
  out.assign(set_.begin(), set_.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvane_core::bm25
