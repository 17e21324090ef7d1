// `PostingList`: the set of documents that contain one term, each as a 32-bit value (the
// low 32 bits of its point id). Small lists are hash sets; once an insertion leaves a
// list with `kBitmapThreshold` entries or more it becomes a compressed bitmap, and stays
// one. Not synchronised: the text index locks around its lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class Roaring;  // CRoaring's bitmap (global namespace)

namespace corvane_core::bm25 {

class PostingList {
 public:
  static constexpr std::size_t kBitmapThreshold = 1000;

  PostingList();
  PostingList(PostingList&&) noexcept;
  PostingList& operator=(PostingList&&) noexcept;
  PostingList(const PostingList&) = delete;
  PostingList& operator=(const PostingList&) = delete;
  ~PostingList();

  void insert(std::uint32_t document);
  void remove(std::uint32_t document);
  bool contains(std::uint32_t document) const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  bool is_bitmap() const { return bitmap_ != nullptr; }
  // Every document, ascending.
  std::vector<std::uint32_t> documents() const;

 private:
  std::unordered_set<std::uint32_t> set_;  // unused once the bitmap exists
  std::unique_ptr<Roaring> bitmap_;
};

}  // namespace corvane_core::bm25
