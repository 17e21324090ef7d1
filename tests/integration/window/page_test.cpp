#include "page_test.h"

#include "storage/db/database.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_store.h"
#include "support/cli.h"

namespace tavrin::testing {

void PageTest::SetUp() {
  ASSERT_FALSE(AppDriver::test_display().empty())
      << "TAVRIN_TEST_DISPLAY is not set: run the tests through scripts/with-test-services (display service)";
  auto keyring = TestKeyring::claim();
  ASSERT_TRUE(keyring) << keyring.error();
  keyring_.emplace(std::move(*keyring));
  for (const auto& [name, value] : provider_env()) app_.set_env(name, value);
}

void PageTest::TearDown() {
  app_.stop();
  // Whatever the program put into the keyring (API keys, site passwords) leaves with the
  // test: the keyring is shared by the whole run.
  auto path = app_.data_home() / "com.tavrin.app" / "tavrin.db";
  if (!std::filesystem::exists(path)) return;
  auto db = storage::db::Database::open(path);
  ASSERT_TRUE(db) << db.error().message;
  auto keys = (*(*db)->conn())->query_all(
      "SELECT key FROM settings WHERE value = ?1", [](storage::db::RowReader& row) { return row.text(0); },
      std::string(storage::kKeychainMarker));
  ASSERT_TRUE(keys) << keys.error().message;
  for (const auto& key : *keys) EXPECT_TRUE(storage::SecretStore::delete_secret(**db, key)) << key;
}

std::map<std::string, std::string> PageTest::provider_env() const {
  return {{"TAVRIN_OPENAI_BASE_URL", openai_.base_url()},
          {"TAVRIN_GEMINI_BASE_URL", gemini_.base_url()},
          {"TAVRIN_ANTHROPIC_BASE_URL", anthropic_.base_url()},
          {"TAVRIN_VOYAGE_BASE_URL", voyage_.base_url()},
          {"TAVRIN_OLLAMA_BASE_URL", ollama_.base_url()}};
}

json::Json PageTest::cli(const std::string& command, const json::Json& args, std::string* events) {
  return run_cli(app_.data_home(), command, args, events, provider_env());
}

bool PageTest::open_page(const std::string& entry, const std::string& heading) {
  return app_.click(button(entry).inside("aside nav")) && app_.wait_shown(page_heading(heading));
}

}  // namespace tavrin::testing
