// The choice of link targets for one source post: the hits of the searches made with the
// post's chunks, filtered so that each target post is proposed at most once per source
// post, never when the source already links to it, never below the similarity floor, and
// only when it is a post of the site with enough words.
//
// `CandidateSelection` holds one source post's state; it is fed the hits of its chunks'
// searches one chunk after another. Not thread-safe; one selection per source post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/models/records.h"
#include "vector/models.h"

namespace tavrin::analyzer {

// A hit whose similarity is below this is no candidate; exactly this passes.
inline constexpr float kMinSimilarity = 0.4F;
// A target post with fewer stored words than this is no candidate.
inline constexpr std::int32_t kMinTargetWords = 50;
// Only the first this many candidates of a source post are sent to the model.
inline constexpr std::size_t kMaxCandidatesPerSource = 5;

// One source chunk paired with one target post.
struct CandidatePair {
  std::string source_chunk_content;
  std::string target_title;
  std::string target_content;  // the target's chunk that the search matched
  std::int64_t target_post_id = 0;
  std::int32_t source_chunk_word_count = 0;
  std::int32_t target_word_count = 0;
  float similarity = 0.0F;

  bool operator==(const CandidatePair&) const = default;
};

// The site's posts by WordPress id.
using PostIndex = std::unordered_map<std::int64_t, const storage::models::Post*>;

class CandidateSelection {
 public:
  // `linked` holds the posts the source already links to; both must outlive this.
  CandidateSelection(const PostIndex& posts, const std::unordered_set<std::int64_t>& linked)
      : posts_(posts), linked_(linked) {}

  // Takes the hits of one search made with `source_chunk`, in the order the search
  // returned them. A hit is dropped by the first of these that holds: its post was taken
  // already for this source, the source links to it, its similarity is below 0.4, it is
  // not a post of the site, the post has fewer than 50 words. A hit that passes takes its
  // post and becomes a candidate.
  void add_hits(const storage::models::Chunk& source_chunk, const std::vector<vector::ChunkSearchResult>& hits);

  // Every candidate in the order found (not sorted).
  const std::vector<CandidatePair>& candidates() const { return candidates_; }

  // The first `kMaxCandidatesPerSource` candidates in the order found.
  std::vector<CandidatePair> kept() &&;

 private:
  const PostIndex& posts_;
  const std::unordered_set<std::int64_t>& linked_;
  std::unordered_set<std::int64_t> taken_;
  std::vector<CandidatePair> candidates_;
};

}  // namespace tavrin::analyzer
