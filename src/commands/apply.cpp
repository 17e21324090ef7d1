/*
 * Carries out single and batch applies of stored link opportunities and registers their commands.
 * apply_opportunity loads the opportunity, the site's client and both posts. It then enters the
 * apply gate, takes the source post's turn and reads the opportunity again, and hands the work to
 * apply_steps according to whether the source post has a builder type. The batch calls
 * apply_opportunity for each id with a pause in between, turns errors into failed results, and
 * skips the rest once a failure reads like refused credentials.
 */
#include "commands/apply.h"

#include <fmt/format.h>

#include <thread>

#include "commands/apply_steps.h"
#include "logging.h"

namespace tavrin::commands {
namespace {

constexpr std::string_view kTarget = "tavrin::commands::apply";

// A repeat counts as unsuccessful but carries the stored applied_at, so the caller still learns
// when the link was written.
ApplyResult already_applied(const std::string& id, const storage::models::Opportunity& opportunity) {
  return ApplyResult{id, false, "Opportunity already applied", opportunity.applied_at};
}

// Whether a failure says that WordPress refused the credentials, which every later item of
// a batch would meet as well.
bool reports_refused_credentials(std::string_view text) {
  // Matched on message text only; a 401 or 403 counts only inside parentheses, so a bare number
  // elsewhere in a message does not stop the batch.
  return text.find("Authentication failed") != std::string_view::npos ||
         text.find("(401)") != std::string_view::npos || text.find("(403)") != std::string_view::npos;
}

void pause(const ApplyOptions& options) {
  // An injected sleeper replaces the real wait, so tests can run a batch without delay.
  if (options.sleep) {
    options.sleep(kBatchApplyPause);
  } else {
    std::this_thread::sleep_for(kBatchApplyPause);
  }
}

}  // namespace

json::OrderedJson to_json(const ApplyResult& r) {
  return {{"opportunity_id", r.opportunity_id},
          {"success", r.success},
          {"message", r.message},
          {"applied_at", json::nullable(r.applied_at)}};
}

json::OrderedJson to_json(const BatchApplyResult& r) {
  json::OrderedJson results = json::OrderedJson::array();
  for (const auto& result : r.results) results.push_back(to_json(result));
  return {{"total", r.total}, {"succeeded", r.succeeded}, {"failed", r.failed}, {"results", std::move(results)}};
}

Result<ApplyResult> apply_opportunity(AppState& state, const std::string& opportunity_id,
                                      const ApplyOptions& options) {
  logging::info(kTarget, "Applying opportunity: {}", opportunity_id);
  const auto& db = state.db();
  auto opportunity = apply_steps::load_opportunity(db, opportunity_id);
  if (!opportunity) return tl::unexpected(opportunity.error());
  // Returns before any WordPress client is opened for an opportunity already known to be applied.
  if (opportunity->status == "applied") return already_applied(opportunity_id, *opportunity);

  auto site = open_site_client(db, opportunity->site_id, options.client);
  if (!site) return tl::unexpected(site.error());
  auto posts = apply_steps::load_posts(db, *opportunity);
  if (!posts) return tl::unexpected(posts.error());

  // The pass before the turn: a restart waits for every pass, so an apply waiting at the
  // gate must never hold a turn that an apply holding a pass waits for.
  auto pass = state.applies().enter();
  // The turn key joins site id and source post id with a slash, e.g. "s1/42", so applies to
  // different posts run side by side while two applies to post 42 of s1 wait for each other.
  auto turn = state.post_turns().lock(fmt::format("{}/{}", opportunity->site_id, opportunity->source_post_id));

  // Read again inside the turn: an apply of the same opportunity may have finished while
  // this one waited for it.
  auto current = apply_steps::load_opportunity(db, opportunity_id);
  if (!current) return tl::unexpected(current.error());
  if (current->status == "applied") return already_applied(opportunity_id, *current);

  // The opportunity read inside the turn is carried forward, not the first load, so its status and
  // keyword are those current under the turn.
  apply_steps::ApplyTarget apply{std::move(*current), std::move(*site), std::move(posts->source),
                                 std::move(posts->target)};
  // Any builder type sends the apply to the plugin; only posts without one are edited directly.
  return apply.source.builder_type ? apply_steps::apply_via_plugin(db, apply) : apply_steps::apply_directly(db, apply);
}

BatchApplyResult apply_opportunities_batch(AppState& state, const std::vector<std::string>& opportunity_ids,
                                           const ApplyOptions& options) {
  logging::info(kTarget, "Batch applying {} opportunities", opportunity_ids.size());
  BatchApplyResult batch;
  batch.total = static_cast<std::uint32_t>(opportunity_ids.size());
  for (std::size_t k = 0; k < opportunity_ids.size(); ++k) {
    // The pause comes before every item but the first, so 3 ids wait twice, 2 × 500 ms.
    if (k > 0) pause(options);
    auto applied = apply_opportunity(state, opportunity_ids[k], options);
    ApplyResult result =
        applied ? std::move(*applied) : apply_steps::not_applied(opportunity_ids[k], std::move(applied.error()));
    // Only an unsuccessful result is checked, so a successful message that mentions 401 never
    // stops the batch.
    bool stop = !result.success && reports_refused_credentials(result.message);
    ++(result.success ? batch.succeeded : batch.failed);
    batch.results.push_back(std::move(result));
    if (!stop) continue;

    // Copied rather than referenced, because the push_back calls below may reallocate results and
    // invalidate a reference into it.
    const std::string reason = batch.results.back().message;
    // With 5 ids and a refusal at k = 1, remaining is 3 and ids 2 to 4 are added as failures,
    // which keeps total equal to succeeded plus failed.
    std::size_t remaining = opportunity_ids.size() - k - 1;
    for (std::size_t rest = k + 1; rest < opportunity_ids.size(); ++rest) {
      batch.results.push_back(apply_steps::not_applied(opportunity_ids[rest], "Skipped: " + reason));
      ++batch.failed;
    }
    logging::warn(kTarget, "Aborting batch apply: authentication failed, {} remaining skipped", remaining);
    break;
  }
  return batch;
}

void register_apply_commands(CommandRegistry& registry, ApplyOptions options) {
  registry.add({"apply_opportunity", {ParamSpec::string("opportunityId")},
                [options](const CommandContext& context, const Args& args) -> CommandResult {
                  auto result = apply_opportunity(*context.state, args.string("opportunityId"), options);
                  if (!result) return tl::unexpected(result.error());
                  return to_json(*result);
                }});
  registry.add({"apply_opportunities_batch", {ParamSpec::string_list("opportunityIds")},
                [options](const CommandContext& context, const Args& args) -> CommandResult {
                  // The batch never fails, so this handler always answers with its JSON.
                  return to_json(apply_opportunities_batch(*context.state, args.string_list("opportunityIds"), options));
                }});
  registry.add({"preview_opportunity_apply", {ParamSpec::string("opportunityId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto preview = preview_opportunity_apply(*context.state, args.string("opportunityId"));
                  if (!preview) return tl::unexpected(preview.error());
                  return to_json(*preview);
                }});
}

}  // namespace tavrin::commands
