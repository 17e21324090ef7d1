// Applying link opportunities: apply_opportunity writes one opportunity's link into its
// source post on WordPress and marks it "applied"; apply_opportunities_batch does that
// for a list, one after another with a pause between them, and stops early when
// WordPress refuses the credentials; preview_opportunity_apply shows, from the stored
// copy only, how the post would change.
//
// A post without a page builder is changed directly: its raw content is read in the edit
// context, the link inserted and the whole content saved back. A builder-owned post is
// changed by the companion plugin. Nothing is written when WordPress would filter the
// post's HTML for this user, or when the post already links to the target.
//
// Applies take no job slot. Applies to one post take turns (AppState::post_turns), and
// each holds a pass of the apply gate while it reads, writes and marks, so a restart after
// an update waits for it. Handlers may run concurrently on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch.h"
#include "error.h"
#include "jobs.h"
#include "json/json.h"
#include "utils/retry.h"
#include "wordpress/client.h"

namespace tavrin::commands {

// The pause between two opportunities of a batch, which paces the requests to the host.
inline constexpr std::chrono::milliseconds kBatchApplyPause{500};

struct ApplyOptions {
  // Takes the pause between two opportunities of a batch; waits for real when empty.
  utils::Sleeper sleep;
  // For the WordPress client each apply builds.
  wordpress::WpClientOptions client;
};

// The outcome of one opportunity. `applied_at` is the time of application on success,
// the stored one for "Opportunity already applied", else none.
struct ApplyResult {
  std::string opportunity_id;
  bool success = false;
  std::string message;
  std::optional<std::string> applied_at;
};
json::OrderedJson to_json(const ApplyResult& result);

// total = succeeded + failed = results.size(); results in request order.
struct BatchApplyResult {
  std::uint32_t total = 0;
  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  std::vector<ApplyResult> results;
};
json::OrderedJson to_json(const BatchApplyResult& result);

// How the source post would look with the link, from its stored copy.
struct ApplyPreview {
  std::string opportunity_id;
  std::int64_t source_post_id = 0;
  std::string source_post_title;
  std::string target_url;
  std::string keyword;
  std::string original_excerpt;  // empty when no preview is possible
  std::string modified_excerpt;  // empty when no preview is possible
  bool can_apply = false;
  std::optional<std::string> error;  // why no preview is possible
};
json::OrderedJson to_json(const ApplyPreview& preview);

// Applies one opportunity. Outcomes that leave WordPress as it was come back as a result
// with `success` false (already applied; no usable plugin; the plugin failed or inserted
// nothing; the post already links to the target; WordPress would filter the post's HTML;
// the link could not be inserted; the write-back failed). Errors: "Database error: {}",
// "Opportunity not found", "Site not found", the secret store's text, "Password not
// found. Please delete and re-add the site.", "Source post not found", "Target post not
// found", "Failed to fetch current content: {}"; and a database error when marking an
// opportunity applied whose link is already written.
Result<ApplyResult> apply_opportunity(AppState& state, const std::string& opportunity_id,
                                      const ApplyOptions& options = {});

// Applies the opportunities in order, pausing kBatchApplyPause between two of them. A
// failure becomes that id's result; after one whose text reports refused credentials,
// every later id is "Skipped: {that text}" without a request. Never fails.
BatchApplyResult apply_opportunities_batch(AppState& state, const std::vector<std::string>& opportunity_ids,
                                           const ApplyOptions& options = {});

// The preview of one opportunity, from the stored source post; reads nothing else and
// contacts nothing. Errors: "Database error: {}", "Opportunity not found", "Source post
// not found", "Target post not found".
Result<ApplyPreview> preview_opportunity_apply(AppState& state, const std::string& opportunity_id);

void register_apply_commands(CommandRegistry& registry, ApplyOptions options = {});

}  // namespace tavrin::commands
