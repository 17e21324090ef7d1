/*
 * Filters search hits into candidate pairs for one source post. Targets already taken are
 * remembered across calls, so each target appears at most once. The list is trimmed to its first
 * five entries when it is moved out.
 */
#include "analyzer/candidates.h"

namespace tavrin::analyzer {

void CandidateSelection::add_hits(const storage::models::Chunk& source_chunk,
                                  const std::vector<vector::ChunkSearchResult>& hits) {
  for (const auto& hit : hits) {
    if (taken_.contains(hit.post_id)) continue;
    if (linked_.contains(hit.post_id)) continue;
    if (hit.similarity < kMinSimilarity) continue;
    auto target = posts_.find(hit.post_id);
    if (target == posts_.end()) continue;
    if (target->second->word_count < kMinTargetWords) continue;
    taken_.insert(hit.post_id);
    candidates_.push_back({source_chunk.content, target->second->title, hit.content, hit.post_id,
                           source_chunk.word_count, target->second->word_count, hit.similarity});
  }
}

std::vector<CandidatePair> CandidateSelection::kept() && {
  // Candidates found later are dropped. `kept` moves the list out, so it is called on a selection
  // that is not used afterwards.
  if (candidates_.size() > kMaxCandidatesPerSource) candidates_.resize(kMaxCandidatesPerSource);
  return std::move(candidates_);
}

}  // namespace tavrin::analyzer
