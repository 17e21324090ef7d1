/*
 * Finds link opportunities for a site. Posts, chunks and existing links are loaded once and the
 * old pending opportunities are cleared. Then, for each source post with enough words, each chunk
 * embedding searches the vector store, the AI provider is asked for an anchor for each candidate,
 * and accepted anchors are stored as pending opportunities, with one transaction per post. The
 * next source's searches overlap the current source's anchor requests, but sources are still
 * finished in order. `RunState` tallies searches and anchor requests; if every one of a kind
 * failed, the run fails. An optional `AnalyzeSplit` gets time added per phase through
 * `SplitTimer`.
 */
#include "commands/analysis_job.h"

#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "ai/configured_provider.h"
#include "analyzer/anchor_checks.h"
#include "analyzer/candidates.h"
#include "analyzer/opportunity_score.h"
#include "events.h"
#include "logging.h"
#include "pipeline/link_inserter.h"
#include "runtime.h"
#include "time/rfc3339.h"
#include "utils/saturate.h"
#include "utils/text.h"
#include "utils/uuid.h"
#include "vector/store.h"

namespace tavrin::commands {
namespace {

using storage::models::Chunk;
using storage::models::Post;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "tavrin::commands::analyze";
// Clearing reads at most 200 pages of 500, so one call retires at most 100,000 pending rows.
constexpr std::uint32_t kClearPageSize = 500;
constexpr int kClearRounds = 200;

// Adds the time from its creation to its end to one part of the split (when there is one).
class SplitTimer {
 public:
  // Without a split no clock is read, and the destructor adds nothing.
  SplitTimer(AnalyzeSplit* split, std::chrono::nanoseconds AnalyzeSplit::*part)
      : split_(split), part_(part), start_(split ? Clock::now() : Clock::time_point()) {}
  ~SplitTimer() {
    if (split_) split_->*part_ += Clock::now() - start_;
  }
  SplitTimer(const SplitTimer&) = delete;
  SplitTimer& operator=(const SplitTimer&) = delete;

 private:
  AnalyzeSplit* split_;
  std::chrono::nanoseconds AnalyzeSplit::*part_;
  Clock::time_point start_;
};

// What a run reads once and keeps.
struct SiteData {
  // `by_id` holds pointers into this vector, so it must not be resized after indexing; moving the
  // whole SiteData keeps the same buffer.
  std::vector<Post> posts;  // stored order
  analyzer::PostIndex by_id;
  std::unordered_map<std::int64_t, std::vector<Chunk>> chunks_by_post;  // stored chunk order
  // A post with no entry here counts as linking nowhere.
  std::unordered_map<std::int64_t, std::unordered_set<std::int64_t>> linked_targets;
};

Result<SiteData> load_site(const storage::db::Database& db, const std::string& site_id) {
  // Chunks are checked first, so a site with posts but no chunks reports missing embedded content.
  auto chunks = db_err(db.get_chunks_for_site(site_id));
  if (!chunks) return tl::unexpected(chunks.error());
  if (chunks->empty()) return tl::unexpected(std::string("No embedded content found. Please run content processing first."));
  logging::info(kTarget, "Found {} chunks for site {}", chunks->size(), site_id);

  SiteData site;
  auto posts = db_err(db.get_posts_for_site(site_id));
  if (!posts) return tl::unexpected(posts.error());
  if (posts->empty()) return tl::unexpected(std::string("No content to analyze. Please crawl the site first."));
  site.posts = std::move(*posts);

  // Indexed only after the posts are moved into `site`, so the pointers refer to their final
  // place.
  for (const auto& post : site.posts) site.by_id.emplace(post.id, &post);
  for (auto& chunk : *chunks) site.chunks_by_post[chunk.post_id].push_back(std::move(chunk));
  for (const auto& post : site.posts) {
    // A post whose links cannot be read counts as linking nowhere.
    auto targets = db.get_linked_target_post_ids(site_id, post.id);
    if (targets) site.linked_targets[post.id].insert(targets->begin(), targets->end());
  }
  return site;
}

// Whether every attempt of one kind failed, and the first failure.
struct FailureTally {
  // With no attempts `all_failed` is false, so a run that made no searches is not a total failure.
  std::int64_t attempts = 0;
  std::int64_t failures = 0;
  std::optional<std::string> first;

  void attempt() { ++attempts; }
  void failure(const std::string& text) {
    ++failures;
    if (!first) first = text;
  }
  bool all_failed() const { return attempts > 0 && failures == attempts; }
  void add(const FailureTally& later) {
    attempts += later.attempts;
    failures += later.failures;
    // Tallies are added in source order, so `first` stays the earliest failure of the run.
    if (!first) first = later.first;
  }
};

struct RunState {
  AnalyzeResult result;
  FailureTally searches;
  FailureTally anchors;
};

// What the searches of one source post's chunks gave.
struct SourceSearch {
  std::vector<analyzer::CandidatePair> candidates;
  FailureTally searches;
  std::int32_t hits = 0;
};

// The source post's candidates from the searches of its chunks, in stored order.
SourceSearch search_candidates(const storage::db::Database& db, const std::string& site_id, const Post& source,
                               const std::vector<Chunk>& chunks, const SiteData& site, const ChunkSearch& search) {
  // A static empty set gives the selection a reference that outlives this call when the source has
  // no link entry.
  static const std::unordered_set<std::int64_t> kNoLinks;
  auto linked = site.linked_targets.find(source.id);
  analyzer::CandidateSelection selection(site.by_id,
                                         linked == site.linked_targets.end() ? kNoLinks : linked->second);
  std::vector<const Chunk*> searched;
  std::vector<std::vector<float>> queries;
  for (const auto& chunk : chunks) {
    auto embedding = db.get_chunk_embedding(chunk.id);
    // Chunks whose embedding is missing or unreadable are skipped and do not count as search
    // attempts.
    if (!embedding || !*embedding) continue;
    searched.push_back(&chunk);
    queries.push_back(std::move((*embedding)->embedding));
  }
  // The searches only read the collection, so several run at once; their hits are taken
  // in chunk order, which keeps the candidates those of one search after another.
  std::vector<std::optional<Result<std::vector<vector::ChunkSearchResult>>>> answers(queries.size());
  for_each_bounded(queries.size(), kSearchesInFlight, [&](std::size_t i) {
    // The source's own id goes in the exclusion list of every search.
    answers[i].emplace(search(site_id, std::move(queries[i]), kSearchLimit, {source.id}));
  });
  SourceSearch found;
  for (std::size_t i = 0; i < searched.size(); ++i) {
    // Read in chunk order rather than finishing order, so the candidates do not depend on timing.
    const auto& hits = *answers[i];
    found.searches.attempt();
    if (!hits) {
      logging::warn(kTarget, "Search failed for chunk {}: {}", searched[i]->id, hits.error());
      found.searches.failure(hits.error());
      continue;
    }
    // `chunks_searched` adds up hits, not chunks: three chunks of 10 hits each add 30.
    found.hits += static_cast<std::int32_t>(hits->size());
    selection.add_hits(*searched[i], *hits);
  }
  found.candidates = std::move(selection).kept();
  return found;
}

using ResolvedCandidate = std::pair<analyzer::CandidatePair, analyzer::AnchorDiscovery>;

// Asks for the candidates' anchors, at most `kAnchorsInFlight` at a time, and returns each
// candidate with its outcome in the order the requests finished.
std::vector<ResolvedCandidate> resolve_anchors(const ai::AIProvider& provider,
                                               std::vector<analyzer::CandidatePair> candidates,
                                               const AnalyzeOptions& options) {
  // Covers the whole anchor phase, including waits for free request slots.
  SplitTimer timer(options.split, &AnalyzeSplit::anchors);
  std::vector<ResolvedCandidate> finished;
  finished.reserve(candidates.size());
  // Guards only `finished`; each task reads and moves its own `candidates[i]` by index.
  std::mutex mutex;
  for_each_bounded(candidates.size(), kAnchorsInFlight, [&](std::size_t i) {
    const auto& candidate = candidates[i];
    analyzer::AnchorDiscovery outcome;
    // Any exception becomes a failed outcome, so one request cannot end the others;
    // `store_accepted` counts it as a failure.
    try {
      outcome = analyzer::discover_anchor_with_llm(provider, candidate.source_chunk_content, candidate.target_title,
                                                   candidate.target_content, options.anchor_retry);
    } catch (const std::exception& e) {
      outcome = tl::unexpected(std::string(e.what()));
    } catch (...) {
      outcome = tl::unexpected(std::string("unknown panic"));
    }
    std::lock_guard lock(mutex);
    // Appended as requests finish, so two runs may store the same opportunities in different
    // orders.
    finished.emplace_back(std::move(candidates[i]), std::move(outcome));
  });
  return finished;
}

// The acceptance checks of an anchor for `source`; logs why one is refused.
bool anchor_acceptable(const Post& source, const analyzer::CandidatePair& candidate, std::string_view anchor) {
  if (!analyzer::anchor_occurs_in(candidate.source_chunk_content, anchor)) {
    logging::warn(kTarget, "LLM returned anchor '{}' not found in source chunk", anchor);
    return false;
  }
  if (analyzer::is_anchor_in_heading(candidate.source_chunk_content, anchor)) {
    logging::warn(kTarget, "Rejecting anchor '{}' - appears in heading", anchor);
    return false;
  }
  // Tested against the source post's whole raw HTML, not just the chunk the anchor came from.
  if (pipeline::LinkInserter::count_linkable_occurrences(source.content_raw, anchor) == 0) {
    logging::warn(kTarget, "Rejecting anchor '{}' - not linkable in source HTML (already in a link or tag)", anchor);
    return false;
  }
  return true;
}

// Handles the resolved candidates in their order: stores each accepted anchor as a pending
// opportunity. The post's rows go in one transaction (a commit per row would make the
// writes the slowest part of a run); a failed write still keeps the rows before it, and
// ends the run.
Result<void> store_accepted(const storage::db::Database& db, const std::string& site_id, const Post& source,
                            std::vector<ResolvedCandidate> resolved, RunState& run, AnalyzeSplit* split) {
  std::int64_t stored = 0;
  std::optional<std::string> write_error;
  // The writes' share is the transaction's time (with its commit) less the checks in it.
  AnalyzeSplit checks;
  auto started = Clock::now();
  auto committed = db.transaction([&](storage::db::Tx& tx) -> storage::db::DbResult<void> {
    for (auto& [candidate, outcome] : resolved) {
      run.anchors.attempt();
      // Only an error counts as a failed request; a reply with no anchor is an attempt that
      // succeeded, so it keeps `all_failed` false.
      if (!outcome) {
        logging::warn(kTarget, "LLM anchor discovery failed: {}", outcome.error());
        run.anchors.failure(outcome.error());
        continue;
      }
      if (!*outcome) continue;
      auto& found = **outcome;

      storage::models::Opportunity opportunity;
      {
        SplitTimer timer(split ? &checks : nullptr, &AnalyzeSplit::checks);
        // The `continue` also ends the timer, so the check time of rejected anchors is counted
        // too.
        if (!anchor_acceptable(source, candidate, found.anchor)) continue;
        opportunity.id = utils::new_uuid_v4();
        opportunity.site_id = site_id;
        opportunity.source_post_id = source.id;
        opportunity.target_post_id = candidate.target_post_id;
        opportunity.context = utils::extract_context(candidate.source_chunk_content, found.anchor, kContextWindow);
        opportunity.score = analyzer::opportunity_score(candidate.similarity, found.anchor,
                                                        candidate.source_chunk_word_count,
                                                        candidate.target_word_count);
        opportunity.keyword = std::move(found.anchor);
        opportunity.ai_reasoning = std::move(found.reasoning);
        opportunity.status = "pending";
        opportunity.created_at = time::now_rfc3339();
      }
      if (auto inserted = tx.create_opportunity(opportunity); !inserted) {
        write_error = std::move(inserted.error().message);
        // Breaking and still returning success lets the transaction commit the rows inserted so
        // far; the error is reported after the commit.
        break;
      }
      ++stored;
    }
    return {};
  });
  if (split) {
    split->checks += checks.checks;
    split->writes += Clock::now() - started - checks.checks;
  }
  if (!committed) return db_err(std::move(committed));
  // Counts the rows kept by a partial commit too, before the write error is returned.
  run.result.opportunities_found += stored;
  if (write_error) return tl::unexpected(CommandError::database(std::move(*write_error)).message());
  return {};
}

// The run's failure when every search or every anchor request failed: nothing came of
// the run but the provider's or the store's error.
std::optional<std::string> total_failure(const RunState& run) {
  // Searches are checked before anchors, and only the first failure text of that kind is reported.
  if (run.searches.all_failed()) return CommandError::vector_store(*run.searches.first).message();
  if (run.anchors.all_failed()) return CommandError::ai_provider(*run.anchors.first).message();
  return std::nullopt;
}

}  // namespace

// Keys come out in this fixed order in the ordered JSON.
json::OrderedJson to_json(const AnalyzeResult& result) {
  return {{"site_id", result.site_id},
          {"opportunities_found", result.opportunities_found},
          {"posts_analyzed", result.posts_analyzed},
          {"chunks_searched", result.chunks_searched}};
}

Result<void> clear_pending_opportunities(const storage::db::Database& db, const std::string& site_id) {
  const std::optional<std::string> pending = "pending";
  // Each round asks again for the first page of pending rows, so progress depends on retired rows
  // no longer matching the "pending" filter.
  for (int round = 0; round < kClearRounds; ++round) {
    auto page = db_err(db.get_opportunities_for_site(site_id, pending, std::nullopt, kClearPageSize));
    if (!page) return tl::unexpected(page.error());
    // The normal way out: no pending rows remain.
    if (page->empty()) return {};
    // One commit per page; a failed update still keeps the rows marked before it.
    std::optional<std::string> update_error;
    auto committed = db.transaction([&](storage::db::Tx& tx) -> storage::db::DbResult<void> {
      for (const auto& opportunity : *page) {
        if (auto retired = tx.retire_pending_opportunity(opportunity.id); !retired) {
          update_error = std::move(retired.error().message);
          break;
        }
      }
      return {};
    });
    if (!committed) return db_err(std::move(committed));
    if (update_error) return tl::unexpected(CommandError::database(std::move(*update_error)).message());
  }
  // After 200 rounds it warns and reports success even if pending rows remain.
  logging::warn(kTarget, "clear_pending_opportunities: hit safety limit, stopping");
  return {};
}

Result<AnalyzeResult> find_opportunities(AppState& state, AppHandle& app, const std::string& site_id,
                                         const ai::AIProvider& provider, const ChunkSearch& search,
                                         const AnalyzeProgress& progress, const AnalyzeOptions& options) {
  const auto& db = state.db();
  std::optional<SplitTimer> load_timer(std::in_place, options.split, &AnalyzeSplit::load);
  auto site = load_site(db, site_id);
  if (!site) return tl::unexpected(site.error());
  // Runs only after a successful load, so a site that fails to load keeps its pending
  // opportunities.
  if (auto cleared = clear_pending_opportunities(db, site_id); !cleared) return tl::unexpected(cleared.error());
  std::vector<const Post*> sources;
  for (const auto& post : site->posts) {
    // Short posts are never sources but remain targets through `by_id`.
    if (post.word_count >= kMinSourceWords) sources.push_back(&post);
  }
  // Ends the load phase, which therefore includes the clearing.
  load_timer.reset();

  // The total includes sources without chunks, which are later skipped without a progress step.
  const auto total = utils::saturate_cast<std::uint32_t>(sources.size());
  progress(kAnalyzePhase, 0, total, "Starting analysis...");
  RunState run;
  run.result.site_id = site_id;
  // A source's searches (none for a post without chunks), run on a thread of their own.
  auto start_searches = [&](std::size_t i) {
    // Captures locals by reference. If the loop returns early, the destructor of the pending
    // `std::async` future waits for its task, so those references stay valid.
    return std::async(std::launch::async, [&, i]() -> std::optional<SourceSearch> {
      auto chunks = site->chunks_by_post.find(sources[i]->id);
      if (chunks == site->chunks_by_post.end()) return std::nullopt;
      return search_candidates(db, site_id, *sources[i], chunks->second, *site, search);
    });
  };
  // The next source's searches run while this one waits for its anchors; the sources are
  // still handled strictly one after another.
  std::future<std::optional<SourceSearch>> next;
  if (!sources.empty()) next = start_searches(0);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Post& source = *sources[i];
    std::optional<SourceSearch> searched;
    {
      SplitTimer timer(options.split, &AnalyzeSplit::searches);
      // Only the wait is timed, not the part of the search that overlapped the previous source.
      searched = next.get();
    }
    // Started after `get`, so at most one source's searches run ahead of the current one.
    if (i + 1 < sources.size()) next = start_searches(i + 1);
    // A source without chunks counts neither as analyzed nor as a progress step.
    if (!searched) continue;
    run.searches.add(searched->searches);
    run.result.chunks_searched += searched->hits;

    auto resolved = resolve_anchors(provider, std::move(searched->candidates), options);
    if (auto stored = store_accepted(db, site_id, source, std::move(resolved), run, options.split); !stored) {
      return tl::unexpected(stored.error());
    }
    ++run.result.posts_analyzed;

    // Reports after sources 1, 4, 7, … and the last: with 8 sources, after 1, 4, 7 and 8.
    if (i % 3 == 0 || i + 1 == sources.size()) {
      progress(kAnalyzePhase, utils::saturate_cast<std::uint32_t>(i + 1), total,
               fmt::format("Analyzed {}/{} posts, found {} opportunities", i + 1, sources.size(),
                           run.result.opportunities_found));
      if (run.result.opportunities_found > 0) {
        // Carries the running total, not the count added since the last event.
        events::emit_opportunities_created(app, site_id, run.result.opportunities_found);
      }
    }
  }
  // Checked only after every source; the opportunities already stored stay stored.
  if (auto failure = total_failure(run)) return tl::unexpected(std::move(*failure));

  progress(kAnalyzePhase, total, total,
           fmt::format("Complete! Found {} opportunities", run.result.opportunities_found));
  logging::info(kTarget, "Analysis complete: {} opportunities from {} posts", run.result.opportunities_found,
                run.result.posts_analyzed);
  return run.result;
}

Result<AnalyzeResult> analyze_site_internal(AppState& state, AppHandle& app, const std::string& site_id,
                                            const AnalyzeProgress& progress, const AnalyzeOptions& options) {
  logging::info(kTarget, "Starting analysis for site: {}", site_id);
  auto provider = ai::get_configured_provider(state.db(), options.endpoints);
  if (!provider) return tl::unexpected(provider.error().message());
  logging::info(kTarget, "Analyze using provider={}, embedding_dim={}", (*provider)->name(),
                (*provider)->embedding_dimension());
  auto store = vector::init_store(app, (*provider)->embedding_dimension(), false);
  if (!store) return tl::unexpected(store.error().message());

  // Captures `store` by reference, which is valid because the call below returns before `store`
  // goes out of scope.
  ChunkSearch search = [&store](std::string_view site, std::vector<float> query, std::size_t limit,
                                std::vector<std::int64_t> exclude) {
    return store->search_chunks(site, std::move(query), limit, std::move(exclude));
  };
  return find_opportunities(state, app, site_id, **provider, search, progress, options);
}

}  // namespace tavrin::commands
