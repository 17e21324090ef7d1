// A site on the WordPress test double as the benchmarks use it: a migrated database in a
// temporary directory, the application state, and the site's row with its password in
// an in-memory keychain. Single-threaded set-up; the benchmark owns it for its run.
#pragma once

#include <memory>
#include <string>

#include "jobs.h"
#include "storage/db/database.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "support/fake_wordpress.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace tavrin::bench {

struct BenchSite {
  testing::TempDir dir;
  std::shared_ptr<storage::db::Database> db;
  std::unique_ptr<AppState> state;
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
  std::string site_id = "bench-site";

  explicit BenchSite(const testing::FakeWordPress& wp) {
    db = std::shared_ptr<storage::db::Database>(storage::db::Database::open(dir / "tavrin.db").value());
    state = std::make_unique<AppState>(db);
    storage::SecretStore::use_keychain(keychain);
    (void)db->create_site(
        {site_id, "Bench", wp.base_url(), wp.username(), "[stored]", std::nullopt, "2026-01-01T00:00:00+00:00"});
    (void)storage::SecretStore::set(*db, storage::wp_password_key(site_id), wp.password());
  }
};

}  // namespace tavrin::bench
