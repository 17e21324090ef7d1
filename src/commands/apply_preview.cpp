// preview_opportunity_apply: the link inserter run on the source post's stored HTML.
#include <fmt/format.h>

#include "commands/apply.h"
#include "commands/apply_steps.h"
#include "pipeline/link_inserter.h"

namespace tavrin::commands {
namespace {

// The context size passed to preview_insertion for the excerpts around the link.
constexpr std::size_t kPreviewContext = 100;

}  // namespace

json::OrderedJson to_json(const ApplyPreview& p) {
  return {{"opportunity_id", p.opportunity_id},
          {"source_post_id", p.source_post_id},
          {"source_post_title", p.source_post_title},
          {"target_url", p.target_url},
          {"keyword", p.keyword},
          {"original_excerpt", p.original_excerpt},
          {"modified_excerpt", p.modified_excerpt},
          {"can_apply", p.can_apply},
          {"error", json::nullable(p.error)}};
}

// A missing row or a database failure is an error; a post that cannot be previewed is still a
// successful result, with can_apply false and error set.
Result<ApplyPreview> preview_opportunity_apply(AppState& state, const std::string& opportunity_id) {
  const auto& db = state.db();
  auto opportunity = apply_steps::load_opportunity(db, opportunity_id);
  if (!opportunity) return tl::unexpected(opportunity.error());
  auto posts = apply_steps::load_posts(db, *opportunity);
  if (!posts) return tl::unexpected(posts.error());
  const auto& [source, target] = *posts;

  ApplyPreview preview;
  preview.opportunity_id = opportunity_id;
  preview.source_post_id = opportunity->source_post_id;
  preview.source_post_title = source.title;
  preview.target_url = target.permalink;
  preview.keyword = opportunity->keyword;
  // Builder-owned posts are changed by the plugin in the builder's data, so the stored HTML cannot
  // show the outcome; the preview stops here with empty excerpts.
  if (source.builder_type) {
    preview.error = fmt::format(
        "Preview is not available for {} pages. Links are inserted directly into the builder's data by the Tavrin "
        "Helper plugin at apply time.",
        *source.builder_type);
    return preview;
  }

  // Passes the same 1 that apply_directly gives insert_link, so the preview shows the insertion an
  // apply would make.
  auto inserted = pipeline::LinkInserter::preview_insertion(source.content_raw, opportunity->keyword,
                                                            target.permalink, 1, kPreviewContext);
  if (!inserted) {
    // An inserter failure becomes the preview's error text rather than a command error.
    preview.error = std::move(inserted.error());
    return preview;
  }
  preview.can_apply = true;
  preview.original_excerpt = std::move(inserted->original_excerpt);
  preview.modified_excerpt = std::move(inserted->modified_excerpt);
  return preview;
}

}  // namespace tavrin::commands
