// The secret store on the real Secret Service: the private gnome-keyring that
// scripts/services/keyring.sh starts for the test run. These tests fail when it is absent.
#include "storage/secrets/secret_service_keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app_handle.h"
#include "storage/db/db_fixture.h"
#include "storage/secrets/secret_store.h"
#include "support/test_keyring.h"
#include "utils/uuid.h"

namespace tavrin::storage {
namespace {

using db::testing::DbTest;

constexpr std::string_view kService = "com.tavrin.app.tests";

// A key no other test run uses.
std::string fresh_key() { return "test_" + utils::new_uuid_v4() + "_api_key"; }

class SecretServiceTest : public DbTest {
 protected:
  void SetUp() override {
    auto keyring = tavrin::testing::TestKeyring::claim();
    ASSERT_TRUE(keyring) << keyring.error();
    keyring_.emplace(std::move(*keyring));
    DbTest::SetUp();
    previous_ = SecretStore::use_keychain(keychain_);
  }
  void TearDown() override {
    SecretStore::use_keychain(previous_);
  }

  std::shared_ptr<SecretServiceKeychain> keychain_ = std::make_shared<SecretServiceKeychain>(std::string(kService));
  std::shared_ptr<Keychain> previous_;
  std::optional<tavrin::testing::TestKeyring> keyring_;
};

TEST_F(SecretServiceTest, RoundTripThroughTheKeychain) {
  auto key = fresh_key();
  const std::string secret = "pässwörd with spaces and ✓";
  ASSERT_TRUE(SecretStore::set(*db_, key, secret));
  EXPECT_EQ(keychain_->lookup(key).value(), secret);
  EXPECT_EQ(db_->get_setting(key).value(), "[keychain]");
  EXPECT_EQ(SecretStore::get(*db_, key).value(), secret);

  ASSERT_TRUE(SecretStore::set(*db_, key, "replaced"));
  EXPECT_EQ(SecretStore::get(*db_, key).value(), "replaced");

  ASSERT_TRUE(SecretStore::delete_secret(*db_, key));
  EXPECT_EQ(keychain_->lookup(key).value(), std::nullopt);
  EXPECT_EQ(db_->get_setting(key).value(), std::nullopt);
  EXPECT_EQ(SecretStore::get(*db_, key).value(), std::nullopt);
  EXPECT_FALSE(keychain_->clear(key).value()) << "nothing left to clear";
}

TEST_F(SecretServiceTest, AnItemIsOnlyFoundUnderItsOwnServiceAndAccount) {
  auto key = fresh_key();
  ASSERT_TRUE(keychain_->store(key, "one"));
  EXPECT_EQ(SecretServiceKeychain("com.tavrin.app.other").lookup(key).value(), std::nullopt);
  EXPECT_EQ(keychain_->lookup(key + "x").value(), std::nullopt);
  EXPECT_TRUE(keychain_->clear(key).value());
}

TEST_F(SecretServiceTest, ASecretTheKeychainCannotHoldFailsTheReadBack) {
  // The Secret Service API takes the password as a C string: a NUL cuts it short.
  auto key = fresh_key();
  const std::string secret("abc\0def", 7);
  auto stored = SecretStore::set(*db_, key, secret);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Keychain unavailable for '" + key + "': the secret was not stored");
  EXPECT_EQ(db_->get_setting(key).value(), std::nullopt);
  (void)keychain_->clear(key);
}

TEST_F(SecretServiceTest, TheDefaultKeychainIsTheSecretServiceUnderTheApplicationIdentifier) {
  SecretStore::use_keychain(nullptr);  // back to the default
  auto key = fresh_key();
  ASSERT_TRUE(SecretStore::set(*db_, key, "default"));
  SecretServiceKeychain application(std::string{kAppIdentifier});
  EXPECT_EQ(application.lookup(key).value(), "default");
  EXPECT_TRUE(application.clear(key).value());
}

// The Secret Service keychain where no session bus answers: needs no test keyring (and
// must not wait for its claim: the death test's child runs this set-up again).
class NoSessionBusTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    previous_ = SecretStore::use_keychain(std::make_shared<SecretServiceKeychain>(std::string(kService)));
  }
  void TearDown() override { SecretStore::use_keychain(previous_); }

  std::shared_ptr<Keychain> previous_;
};

// Without a session bus nothing answers: storing and reading fail as unavailable, and
// nothing reaches the database. Runs in a child process, whose D-Bus connection is new.
TEST_F(NoSessionBusTest, NoSessionBusMeansKeychainUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto dead_bus = "unix:path=" + (dir_ / "no-bus").string();
  auto key = fresh_key();
  ASSERT_TRUE(db_->set_setting(key, "[keychain]"));
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
        unsetenv("DISPLAY");
        auto stored = SecretStore::set(*db_, "other_api_key", "value");
        auto read = SecretStore::get(*db_, key);
        bool ok = !stored && stored.error().starts_with("Keychain unavailable: ") && !read &&
                  read.error().starts_with("Keychain unavailable: ") &&
                  db_->get_setting("other_api_key").value() == std::nullopt;
        fprintf(stderr, "set: %s\nget: %s\n", stored ? "ok" : stored.error().c_str(),
                read ? "ok" : read.error().c_str());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "set: Keychain unavailable: .*\nget: Keychain unavailable: ");
}

}  // namespace
}  // namespace tavrin::storage
