/*
 * Turns the crawl and the stored-post listing into two registered commands. crawl_site runs
 * crawl_site_internal inside the site's crawling job and forwards each progress report through one
 * crawl emitter to the app. get_site_posts reads the stored posts and trims them to summaries.
 * Each command handler either returns the error text unchanged or returns the JSON of the result.
 */
#include "commands/crawl.h"

#include "events.h"

namespace tavrin::commands {

json::OrderedJson to_json(const PostSummary& p) {
  return {{"id", p.id},
          {"title", p.title},
          {"permalink", p.permalink},
          {"post_type", p.post_type},
          {"word_count", p.word_count},
          {"internal_link_count", p.internal_link_count},
          {"external_link_count", p.external_link_count}};
}

Result<CrawlResult> crawl_site(AppState& state, AppHandle& app, const std::string& site_id,
                               const wordpress::WpClientOptions& client_options) {
  // The progress lambda captures the emitter, app and site_id by reference, so the emitter is
  // built inside the job and each crawl reports through its own emitter.
  return run_as_job(state, site_id, JobType::Crawling, [&] {
    auto emitter = events::ProgressEmitter::crawl();
    return crawl_site_internal(
        state, site_id,
        [&](std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message) {
          emitter.emit(app, site_id, phase, current, total, message);
        },
        client_options);
  });
}

Result<std::vector<PostSummary>> get_site_posts(AppState& state, const std::string& site_id) {
  auto posts = db_err(state.db().get_posts_for_site(site_id));
  if (!posts) return tl::unexpected(posts.error());
  std::vector<PostSummary> summaries;
  summaries.reserve(posts->size());
  // The loop takes posts by non-const reference so title, permalink and post type are moved into
  // the summaries instead of copied; the numeric fields are copied.
  for (auto& post : *posts) {
    summaries.push_back({post.id, std::move(post.title), std::move(post.permalink), std::move(post.post_type),
                         post.word_count, post.internal_link_count, post.external_link_count});
  }
  return summaries;
}

void register_crawl_commands(CommandRegistry& registry, wordpress::WpClientOptions client_options) {
  registry.add({"crawl_site",
                {ParamSpec::string("siteId")},
                [client_options](const CommandContext& context, const Args& args) -> CommandResult {
                  auto result = crawl_site(*context.state, *context.app, args.string("siteId"), client_options);
                  if (!result) return tl::unexpected(result.error());
                  return to_json(*result);
                }});
  registry.add({"get_site_posts",
                {ParamSpec::string("siteId")},
                [](const CommandContext& context, const Args& args) -> CommandResult {
                  auto posts = get_site_posts(*context.state, args.string("siteId"));
                  if (!posts) return tl::unexpected(posts.error());
                  // Starting from an explicit array keeps the reply an array even when the site
                  // has no posts.
                  json::OrderedJson list = json::OrderedJson::array();
                  for (const auto& post : *posts) list.push_back(to_json(post));
                  return list;
                }});
}

}  // namespace tavrin::commands
