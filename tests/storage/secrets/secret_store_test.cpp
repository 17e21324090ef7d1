// The secret store's rules, on an in-memory keychain whose failures the tests choose.
#include "storage/secrets/secret_store.h"

#include <gtest/gtest.h>

#include "storage/db/db_fixture.h"
#include "storage/secrets/keys.h"
#include "support/log_capture.h"
#include "support/memory_keychain.h"

namespace tavrin::storage {
namespace {

using db::testing::DbTest;
using tavrin::testing::LogCapture;
using tavrin::testing::MemoryKeychain;

constexpr std::string_view kSecret = "s3cr3t-VALUE-7f1d";

class SecretStoreTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    previous_ = SecretStore::use_keychain(keychain_);
  }
  void TearDown() override { SecretStore::use_keychain(previous_); }

  std::optional<std::string> row(const std::string& key) { return db_->get_setting(key).value(); }

  std::vector<std::string> settings_rows() {
    return (*db_->conn())
        ->query_all("SELECT key || '=' || coalesce(value, 'NULL') FROM settings ORDER BY key",
                    [](db::RowReader& r) { return r.text(0); })
        .value();
  }

  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  std::shared_ptr<Keychain> previous_;
};

TEST_F(SecretStoreTest, SetKeepsTheSecretInTheKeychainAndOnlyAMarkerInTheDatabase) {
  LogCapture log;
  ASSERT_TRUE(SecretStore::set(*db_, "openai_api_key", kSecret));
  EXPECT_EQ(keychain_->item("openai_api_key"), kSecret);
  EXPECT_EQ(row("openai_api_key"), "[keychain]");
  EXPECT_EQ(SecretStore::get(*db_, "openai_api_key").value(), kSecret);
  EXPECT_EQ(SecretStore::get_api_key(*db_, "openai").value(), kSecret);
  EXPECT_TRUE(SecretStore::has_api_key(*db_, "openai"));
  EXPECT_FALSE(SecretStore::has_api_key(*db_, "gemini"));
  EXPECT_TRUE(log.contains("Secret 'openai_api_key' stored in keychain"));
}

TEST_F(SecretStoreTest, WordPressPasswordsUseTheSiteKey) {
  ASSERT_TRUE(SecretStore::set(*db_, wp_password_key("site-1"), "app pass word"));
  EXPECT_EQ(keychain_->item("wp_password_site-1"), "app pass word");
  EXPECT_EQ(SecretStore::get_wp_password(*db_, "site-1").value(), "app pass word");
  EXPECT_EQ(SecretStore::get_wp_password(*db_, "site-2").value(), std::nullopt);
}

TEST_F(SecretStoreTest, ALegacySecretInTheClearIsReadAndReplacedByTheMarkerOnSet) {
  ASSERT_TRUE(db_->set_setting("gemini_api_key", "plain-old-key"));
  EXPECT_EQ(SecretStore::get(*db_, "gemini_api_key").value(), "plain-old-key");
  ASSERT_TRUE(SecretStore::set(*db_, "gemini_api_key", "new-key"));
  EXPECT_EQ(row("gemini_api_key"), "[keychain]");
  EXPECT_EQ(SecretStore::get(*db_, "gemini_api_key").value(), "new-key");
}

TEST_F(SecretStoreTest, AMarkerWithoutItsItemReadsAsAbsentWithAWarning) {
  ASSERT_TRUE(SecretStore::set(*db_, "voyage_api_key", kSecret));
  keychain_->erase("voyage_api_key");  // removed outside the application
  LogCapture log;
  EXPECT_EQ(SecretStore::get(*db_, "voyage_api_key").value(), std::nullopt);
  EXPECT_TRUE(log.contains("Secret 'voyage_api_key' marked as keychain but not found"));
  EXPECT_FALSE(SecretStore::has_api_key(*db_, "voyage"));
}

TEST_F(SecretStoreTest, EmptyValues) {
  ASSERT_TRUE(db_->set_setting("empty_row_api_key", ""));
  EXPECT_EQ(SecretStore::get(*db_, "empty_row_api_key").value(), std::nullopt) << "an empty settings value is none";
  keychain_->put("empty_item_api_key", "");
  EXPECT_EQ(SecretStore::get(*db_, "empty_item_api_key").value(), "") << "an empty keychain password is a secret";
  EXPECT_EQ(SecretStore::get(*db_, "never_api_key").value(), std::nullopt);
}

TEST_F(SecretStoreTest, DeleteRemovesBothAndSucceedsForNothing) {
  ASSERT_TRUE(SecretStore::set(*db_, "openai_api_key", kSecret));
  ASSERT_TRUE(SecretStore::delete_secret(*db_, "openai_api_key"));
  EXPECT_EQ(keychain_->item("openai_api_key"), std::nullopt);
  EXPECT_EQ(row("openai_api_key"), std::nullopt);
  EXPECT_TRUE(SecretStore::delete_secret(*db_, "nothing_api_key"));
}

TEST_F(SecretStoreTest, AKeychainThatKeepsSomethingElseFailsTheSetAndLeavesTheDatabase) {
  ASSERT_TRUE(db_->set_setting("openai_api_key", "legacy"));
  auto before = settings_rows();
  keychain_->set_stored_instead("truncated");
  LogCapture log;
  auto stored = SecretStore::set(*db_, "openai_api_key", kSecret);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Keychain unavailable for 'openai_api_key': the secret was not stored");
  EXPECT_TRUE(log.contains("Keychain unavailable for 'openai_api_key': the secret was not stored"));
  EXPECT_EQ(settings_rows(), before);
}

TEST_F(SecretStoreTest, AnUnreachableKeychainIsAnErrorNeverAMissingSecretNorAFallback) {
  ASSERT_TRUE(SecretStore::set(*db_, "openai_api_key", kSecret));
  ASSERT_TRUE(db_->set_setting("legacy_api_key", "plain"));
  auto before = settings_rows();
  keychain_->set_unreachable("Cannot autolaunch D-Bus without X11 $DISPLAY");

  auto stored = SecretStore::set(*db_, "gemini_api_key", kSecret);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Keychain unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_EQ(settings_rows(), before) << "nothing is written when the keychain is unavailable";

  for (const char* key : {"openai_api_key", "gemini_api_key"}) {
    auto read = SecretStore::get(*db_, key);
    ASSERT_FALSE(read) << key;
    EXPECT_EQ(read.error(), "Keychain unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY");
  }
  EXPECT_EQ(SecretStore::get(*db_, "legacy_api_key").value(), "plain") << "a secret in the clear is still found";
  EXPECT_FALSE(SecretStore::has_api_key(*db_, "openai"));

  LogCapture log;
  EXPECT_TRUE(SecretStore::delete_secret(*db_, "openai_api_key")) << "keychain errors never surface from delete";
  EXPECT_TRUE(log.contains("Keychain unavailable for 'openai_api_key': the secret was not deleted (Cannot autolaunch "
                           "D-Bus without X11 $DISPLAY)"))
      << "but they are not silent";
  EXPECT_EQ(row("openai_api_key"), std::nullopt);
}

TEST_F(SecretStoreTest, DatabaseFailuresAreDatabaseErrors) {
  EXPECT_THROW(db_->transaction([](db::Tx&) -> db::DbResult<void> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  const std::string poisoned = "Database error: Database lock poisoned \u2014 a previous operation panicked";
  auto stored = SecretStore::set(*db_, "openai_api_key", kSecret);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), poisoned);
  EXPECT_EQ(keychain_->item("openai_api_key"), kSecret) << "the keychain keeps the secret";
  EXPECT_EQ(SecretStore::get(*db_, "openai_api_key").value(), kSecret) << "the keychain answers before the database";
  EXPECT_EQ(SecretStore::get(*db_, "other_api_key").error(), poisoned);
  EXPECT_EQ(SecretStore::delete_secret(*db_, "openai_api_key").error(), poisoned);
}

TEST_F(SecretStoreTest, NoSecretReachesTheLogOrAnErrorText) {
  LogCapture log;
  std::vector<std::string> errors;
  auto note = [&](const auto& result) {
    if (!result) errors.push_back(result.error());
  };
  note(SecretStore::set(*db_, "a_api_key", kSecret));
  note(SecretStore::get(*db_, "a_api_key"));
  keychain_->set_stored_instead("other");
  note(SecretStore::set(*db_, "b_api_key", kSecret));
  keychain_->set_stored_instead(std::nullopt);
  keychain_->set_unreachable("unreachable");
  note(SecretStore::set(*db_, "c_api_key", kSecret));
  note(SecretStore::get(*db_, "a_api_key"));
  note(SecretStore::delete_secret(*db_, "a_api_key"));
  keychain_->set_unreachable(std::nullopt);
  keychain_->erase("a_api_key");
  ASSERT_TRUE(db_->set_setting("a_api_key", "[keychain]"));
  note(SecretStore::get(*db_, "a_api_key"));

  EXPECT_EQ(errors.size(), 3u);
  for (const auto& error : errors) EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
  EXPECT_GE(log.entries().size(), 4u);
  EXPECT_FALSE(log.mentions(kSecret));
}

}  // namespace
}  // namespace tavrin::storage
