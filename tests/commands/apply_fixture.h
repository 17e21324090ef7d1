// The apply commands as the interface reaches them, against the WordPress test double: a
// site added and crawled, opportunities stored through the repository, the batch's pauses
// recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/apply.h"
#include "commands/command_fixture.h"
#include "utils/uuid.h"

namespace tavrin::commands::testing {

class ApplyTest : public CommandTest {
 protected:
  static constexpr std::string_view kCompost =
      "<!-- wp:paragraph -->\n<p>Start a compost heap in autumn. Good compost feeds the soil.</p>\n"
      "<!-- /wp:paragraph -->";

  void SetUp() override {
    CommandTest::SetUp();
    ApplyOptions options;
    options.sleep = [this](std::chrono::milliseconds pause) {
      std::lock_guard lock(batch_pauses_mutex_);
      batch_pauses_.push_back(pause);
    };
    options.client.timeout = std::chrono::seconds(5);
    register_apply_commands(registry_, options);
    options_ = options;

    // Post 1 holds editor markup the rendered copy lacks; post 2 and page 3 are targets.
    tavrin::testing::FakePost source;
    source.id = 1;
    source.title = "Garden Basics";
    source.html = "<p>Start a compost heap in autumn. Good compost feeds the soil.</p>";
    source.raw = std::string(kCompost);
    source.link = wp_.base_url() + "/garden-basics/";
    wp_.add_post(source);
    wp_.add_post(2, "Composting &amp; Soil", "<p>All about compost.</p>", "post", wp_.base_url() + "/composting/");
    wp_.add_post(3, "Soil Services", "<p>We test soil and autumn beds.</p>", "page", wp_.base_url() + "/services/");
    site_id_ = add_site(wp_);
    crawl();
  }

  void crawl() {
    invoke_ok("crawl_site", {{"siteId", site_id_}});
    wp_.clear_requests();
  }

  // Stores an opportunity of the site; returns its id.
  std::string opportunity(std::int64_t source, std::int64_t target, const std::string& keyword,
                          const std::string& status = "pending") {
    storage::models::Opportunity o;
    o.id = utils::new_uuid_v4();
    o.site_id = site_id_;
    o.source_post_id = source;
    o.target_post_id = target;
    o.keyword = keyword;
    o.score = 0.8;
    o.status = status;
    o.created_at = "2026-01-01T00:00:00+00:00";
    EXPECT_TRUE(db_->create_opportunity(o));
    return o.id;
  }

  storage::models::Opportunity stored(const std::string& id) { return db_->get_opportunity(id).value().value(); }

  CommandResult apply(const std::string& id) { return invoke("apply_opportunity", {{"opportunityId", id}}); }

  json::OrderedJson batch(const std::vector<std::string>& ids) {
    return invoke_ok("apply_opportunities_batch", {{"opportunityIds", ids}});
  }

  std::string raw(std::int64_t id) const { return wp_.post(id)->raw.value_or("(none)"); }

  // The writes (POSTs) the double received.
  std::size_t writes() const {
    std::size_t count = 0;
    for (const auto& request : wp_.requests()) count += request.method == "POST";
    return count;
  }

  std::vector<std::chrono::milliseconds> batch_pauses() const {
    std::lock_guard lock(batch_pauses_mutex_);
    return batch_pauses_;
  }

  // Waits (up to 10 s) until `done` holds; false when it never did.
  static bool eventually(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static std::string link(const std::string& url, const std::string& text) {
    return "<a href=\"" + url + "\">" + text + "</a>";
  }

  tavrin::testing::FakeWordPress wp_;
  std::string site_id_;
  ApplyOptions options_;

 private:
  mutable std::mutex batch_pauses_mutex_;
  std::vector<std::chrono::milliseconds> batch_pauses_;
};

}  // namespace tavrin::commands::testing
