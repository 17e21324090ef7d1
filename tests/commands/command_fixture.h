// The commands as the interface reaches them: a migrated database in a temporary
// directory, the application state, a recording application handle, an in-memory
// keychain and a registry holding the site and crawl commands. The crawl's pauses between
// list pages are recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/crawl.h"
#include "commands/sites.h"
#include "dispatch.h"
#include "jobs.h"
#include "storage/db/database.h"
#include "storage/secrets/secret_store.h"
#include "support/fake_app.h"
#include "support/fake_wordpress.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace tavrin::commands::testing {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::db::Database::open(dir_ / "tavrin.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = std::shared_ptr<storage::db::Database>(std::move(*opened));
    state_ = std::make_unique<AppState>(db_);
    previous_keychain_ = storage::SecretStore::use_keychain(keychain_);

    wordpress::WpClientOptions options;
    options.sleep = [this](std::chrono::milliseconds pause) {
      std::lock_guard lock(pauses_mutex_);
      pauses_.push_back(pause);
    };
    register_site_commands(registry_);
    register_crawl_commands(registry_, options);
  }

  void TearDown() override { storage::SecretStore::use_keychain(previous_keychain_); }

  CommandResult invoke(std::string_view name, const json::Json& args = json::Json::object()) {
    return registry_.invoke(name, args, CommandContext{state_.get(), &app_});
  }

  // Invokes a command that must succeed and returns its result.
  json::OrderedJson invoke_ok(std::string_view name, const json::Json& args = json::Json::object()) {
    auto result = invoke(name, args);
    EXPECT_TRUE(result) << name << ": " << result.error();
    return result.value_or(json::OrderedJson());
  }

  // add_site through the registry for `wp` (with a trailing slash on the URL); the new id.
  std::string add_site(const tavrin::testing::FakeWordPress& wp, const std::string& name = "Test site") {
    auto site = invoke_ok("add_site", {{"request",
                                        {{"name", name},
                                         {"url", wp.base_url() + "/"},
                                         {"username", wp.username()},
                                         {"app_password", wp.password()}}}});
    return site.is_object() ? site["id"].get<std::string>() : std::string();
  }

  // Runs statements directly on the connection (set-up and fault injection).
  void exec(std::string_view sql) {
    auto locked = db_->conn();
    ASSERT_TRUE(locked) << locked.error().message;
    auto done = (*locked)->execute_batch(sql);
    ASSERT_TRUE(done) << done.error().message << " in " << sql;
  }

  std::int64_t count(std::string_view sql) {
    auto locked = db_->conn();
    EXPECT_TRUE(locked);
    auto value = (*locked)->query_i64(sql);
    EXPECT_TRUE(value) << value.error().message << " in " << sql;
    return value.value_or(-1);
  }

  // "{status} {error}" of the site's latest job of the kind `job_type` ("crawling", ...),
  // the error empty when there is none; "none" when the site has no such job.
  std::string last_job(const std::string& site_id, const std::string& job_type) {
    auto locked = db_->conn();
    EXPECT_TRUE(locked);
    auto row = (*locked)->query_optional(
        "SELECT status || ' ' || COALESCE(error, '') FROM jobs WHERE site_id = ?1 AND job_type = ?2 "
        "ORDER BY started_at DESC, rowid DESC LIMIT 1",
        [](storage::db::RowReader& r) { return r.text(0); }, site_id, job_type);
    EXPECT_TRUE(row) << row.error().message;
    return row && *row ? **row : std::string("none");
  }

  // The pauses the crawl's WordPress client took between list pages.
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(pauses_mutex_);
    return pauses_;
  }

  tavrin::testing::TempDir dir_;
  std::shared_ptr<storage::db::Database> db_;
  std::unique_ptr<AppState> state_;
  tavrin::testing::FakeAppHandle app_{dir_.path()};
  std::shared_ptr<tavrin::testing::MemoryKeychain> keychain_ = std::make_shared<tavrin::testing::MemoryKeychain>();
  CommandRegistry registry_;

 private:
  std::shared_ptr<storage::Keychain> previous_keychain_;
  mutable std::mutex pauses_mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace tavrin::commands::testing
