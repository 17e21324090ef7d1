// Site passwords in the real Secret Service: the private gnome-keyring that
// scripts/services/keyring.sh starts for the test run. Fails when it is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_handle.h"
#include "commands/command_fixture.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_service_keychain.h"
#include "support/log_capture.h"
#include "support/test_keyring.h"

namespace tavrin::commands {
namespace {

class SitesKeychainTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    auto keyring = tavrin::testing::TestKeyring::claim();
    ASSERT_TRUE(keyring) << keyring.error();
    keyring_.emplace(std::move(*keyring));
    CommandTest::SetUp();
    // The application's own keychain: the Secret Service under the application identifier.
    storage::SecretStore::use_keychain(nullptr);
  }

  std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::optional<tavrin::testing::TestKeyring> keyring_;
  storage::SecretServiceKeychain keychain_of_app_{std::string(kAppIdentifier)};
  tavrin::testing::FakeWordPress wp_;
};

TEST_F(SitesKeychainTest, ThePasswordLivesInTheKeychainUntilTheSiteIsDeleted) {
  tavrin::testing::LogCapture logs;
  std::string id = add_site(wp_);
  ASSERT_FALSE(id.empty());
  const std::string account = storage::wp_password_key(id);
  EXPECT_EQ(keychain_of_app_.lookup(account).value(), wp_.password());
  EXPECT_EQ(db_->get_setting(account).value(), "[keychain]");

  // The stored password is used: the plugin probe authenticates with it.
  wp_.install_plugin();
  auto status = invoke_ok("get_plugin_status", {{"siteId", id}});
  EXPECT_EQ(status["installed"], true);

  ASSERT_TRUE(db_->conn().value()->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  for (const char* file : {"tavrin.db", "tavrin.db-wal"}) {
    EXPECT_EQ(file_bytes(dir_ / file).find(wp_.password()), std::string::npos) << file;
  }
  EXPECT_FALSE(logs.mentions(wp_.password()));

  EXPECT_TRUE(invoke_ok("delete_site", {{"id", id}}).is_null());
  EXPECT_EQ(keychain_of_app_.lookup(account).value(), std::nullopt);
  EXPECT_EQ(db_->get_setting(account).value(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::commands
