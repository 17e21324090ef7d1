// The analysis of one site, shared by the analyze_site command and the sync: turns the
// site's embedded chunks into "pending" link opportunities.
//
//   1. Build the configured provider and open the vector store (never created here).
//   2. Load the site's chunks, posts and the targets each post already links to, then
//      retire the site's pending opportunities.
//   3. For each post of at least 100 words, strictly one after another: search the
//      collection with each chunk's stored embedding, keep up to 5 target posts in the
//      order found (`CandidateSelection`), ask the model for an anchor for each, at most 3
//      requests at a time, and handle the answers in the order they arrive: an anchor
//      that occurs in the source chunk, not on a heading line, and can take a link in the
//      post's stored HTML is scored and stored.
//
// The body takes no job slot: its caller holds the site's. A run that fails part-way keeps
// what it wrote (the retirement, the opportunities stored so far).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/factory.h"
#include "ai/provider.h"
#include "analyzer/anchor_discovery.h"
#include "app_handle.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"
#include "storage/db/database.h"
#include "vector/models.h"

namespace tavrin::commands {

inline constexpr std::string_view kAnalyzePhase = "analyzing";
// A post with fewer stored words than this is no source of links.
inline constexpr std::int32_t kMinSourceWords = 100;
// Hits asked of each chunk's search.
inline constexpr std::size_t kSearchLimit = 10;
inline constexpr std::size_t kAnchorsInFlight = 3;
// A source post's chunk searches that run at once (the hits are still taken in chunk order).
inline constexpr std::size_t kSearchesInFlight = 8;
// Bytes of source text on each side of the anchor in an opportunity's context.
inline constexpr std::size_t kContextWindow = 100;

// The counts of one analysis run.
struct AnalyzeResult {
  std::string site_id;
  std::int64_t opportunities_found = 0;
  std::int32_t posts_analyzed = 0;   // source posts with at least one chunk
  std::int32_t chunks_searched = 0;  // hits of all searches, before any filter

  bool operator==(const AnalyzeResult&) const = default;
};
json::OrderedJson to_json(const AnalyzeResult& result);

// Receives each report: phase (always "analyzing"), current, total, message. Called from
// the analysis thread only.
using AnalyzeProgress =
    std::function<void(std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message)>;

// One search of the site's collection: at most `limit` hits, best first, without hits of
// the excluded posts (`VectorStore::search_chunks`).
using ChunkSearch = std::function<Result<std::vector<vector::ChunkSearchResult>>(
    std::string_view site_id, std::vector<float> query, std::size_t limit, std::vector<std::int64_t> exclude)>;

// Where a run spent its time, for benchmarks: loading (with the retirement), the chunks'
// embedding reads and searches, the anchor requests (wall time, several at once), the
// acceptance checks with context and score, and the opportunity writes.
struct AnalyzeSplit {
  std::chrono::nanoseconds load{};
  std::chrono::nanoseconds searches{};
  std::chrono::nanoseconds anchors{};
  std::chrono::nanoseconds checks{};
  std::chrono::nanoseconds writes{};
};

// What production leaves at the defaults and tests and benchmarks replace.
struct AnalyzeOptions {
  ai::ProviderEndpoints endpoints;
  analyzer::AnchorRetry anchor_retry;
  AnalyzeSplit* split = nullptr;  // filled in when given
};

// Runs the analysis with the configured provider and the site's collection. Errors: the
// provider's ("Database error: {}", "Validation error: {}", "AI provider error: {}"), the
// vector store's ("Vector store error: {}"), and those of `find_opportunities`.
Result<AnalyzeResult> analyze_site_internal(AppState& state, AppHandle& app, const std::string& site_id,
                                            const AnalyzeProgress& progress, const AnalyzeOptions& options = {});

// The analysis from its loading step on, with the given provider and search. Errors:
// "Database error: {}" (loading, retiring or storing failed), "No embedded content found.
// Please run content processing first." (no chunks), "No content to analyze. Please crawl
// the site first." (no posts); when searches were made and every one failed, "Vector
// store error: {}" with the first search's error; when anchors were asked for and every
// request failed, "AI provider error: {}" with the first request's error. Reports
// (0, N, "Starting analysis..."), (i + 1, N, "Analyzed {}/{} posts, found {}
// opportunities") after every third source post and the last, and (N, N, "Complete! Found
// {} opportunities"); sends "opportunities_created" with each of those after the first
// opportunity.
Result<AnalyzeResult> find_opportunities(AppState& state, AppHandle& app, const std::string& site_id,
                                         const ai::AIProvider& provider, const ChunkSearch& search,
                                         const AnalyzeProgress& progress, const AnalyzeOptions& options = {});

// Marks the site's "pending" opportunities "deleted", 500 per round for at most 200
// rounds (then a warning; the rest stay pending). Only rows still pending change, so a
// status set meanwhile stands. Error: "Database error: {}"; rows marked before it stay.
Result<void> clear_pending_opportunities(const storage::db::Database& db, const std::string& site_id);

}  // namespace tavrin::commands
