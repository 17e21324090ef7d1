// run_diagnostics against a real WordPress, through tavrin-cli: two sites added with the
// real application passwords of the service's administrator and subscriber (kept in the
// test keyring) each get their login and plugin rows; a site whose password left the
// keychain is reported as such. The checks only read the site; each test deletes its
// sites again, which takes their passwords out of the keyring.
#include <gtest/gtest.h>

#include "app_handle.h"
#include "json/json.h"
#include "storage/secrets/keys.h"
#include "storage/secrets/secret_service_keychain.h"
#include "support/cli.h"
#include "support/real_wordpress.h"
#include "support/temp_dir.h"
#include "support/test_keyring.h"

namespace tavrin {
namespace {

const std::string kNoPlugin =
    "Plugin not installed. Recommended for page builder support and future native integrations.";

class DiagnosticsRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = testing::real_wordpress();
    ASSERT_TRUE(found) << found.error();
    wp_ = std::move(*found);
    auto keyring = testing::TestKeyring::claim();
    ASSERT_TRUE(keyring) << keyring.error();
    keyring_.emplace(std::move(*keyring));
    // A word naming no provider: the provider checks send nothing anywhere.
    cli("set_setting", {{"key", "ai_provider"}, {"value", "none"}});
  }

  void TearDown() override {
    for (const auto& id : site_ids_) cli("delete_site", {{"id", id}});
  }

  // Runs one command through tavrin-cli on this test's data directory; the parsed result.
  json::Json cli(const std::string& command, const json::Json& args) {
    return testing::run_cli(home_ / "data", command, args);
  }

  std::string add_site(const std::string& name, const std::string& user, const std::string& password) {
    auto site = cli("add_site", {{"request",
                                  {{"name", name}, {"url", wp_.url}, {"username", user}, {"app_password", password}}}});
    EXPECT_TRUE(site.is_object());
    if (!site.is_object()) return {};
    site_ids_.push_back(site["id"]);
    return site["id"];
  }

  // The display name WordPress reports for `user`, as the connection test reads it.
  std::string display_name(const std::string& user, const std::string& password) {
    auto tested = cli("test_wp_connection", {{"url", wp_.url}, {"username", user}, {"appPassword", password}});
    EXPECT_EQ(tested["success"], true) << tested.dump();
    return tested["user_name"].is_string() ? tested["user_name"].get<std::string>() : std::string();
  }

  // The site checks of a run as (name, status, message), after checking the rows before them.
  std::vector<std::tuple<std::string, std::string, std::string>> site_checks(const json::Json& result) {
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    const auto& checks = result["checks"];
    EXPECT_GE(checks.size(), 2u) << result.dump(2);
    if (checks.size() < 2) return rows;
    EXPECT_EQ(checks[0]["name"], "AI Provider");
    EXPECT_EQ(checks[0]["message"], "Unknown AI provider: none");
    EXPECT_EQ(checks[1]["name"], "Vector Store");
    EXPECT_EQ(checks[1]["status"], "skip");
    for (std::size_t i = 2; i < checks.size(); ++i) {
      rows.emplace_back(checks[i]["name"], checks[i]["status"], checks[i]["message"]);
    }
    return rows;
  }

  testing::RealWordPress wp_;
  testing::TempDir home_;
  std::optional<testing::TestKeyring> keyring_;
  std::vector<std::string> site_ids_;
};

TEST_F(DiagnosticsRealTest, EachSiteGetsItsLoginAndPluginRow) {
  add_site("Admin view", wp_.user, wp_.app_password);
  add_site("Reader view", wp_.reader_user, wp_.reader_app_password);
  std::string admin = display_name(wp_.user, wp_.app_password);
  std::string reader = display_name(wp_.reader_user, wp_.reader_app_password);

  // The order the site list shows (newest first) is the order of the checks.
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& site : cli("get_sites", json::Json::object())) {
    listed.emplace_back(site["name"], site["name"] == "Admin view" ? admin : reader);
  }
  ASSERT_EQ(listed.size(), 2u);

  auto result = cli("run_diagnostics", json::Json::object());
  std::vector<std::tuple<std::string, std::string, std::string>> expected;
  for (const auto& [name, user] : listed) expected.emplace_back("WordPress: " + name, "pass", "Authenticated as " + user);
  for (const auto& [name, user] : listed) expected.emplace_back("Tavrin Helper: " + name, "skip", kNoPlugin);
  EXPECT_EQ(site_checks(result), expected);
  EXPECT_EQ(result["passed"], 2);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["skipped"], 3);
  for (const auto* password : {&wp_.app_password, &wp_.reader_app_password}) {
    EXPECT_EQ(result.dump().find(*password), std::string::npos);
  }
}

TEST_F(DiagnosticsRealTest, ASiteWhosePasswordLeftTheKeychain) {
  std::string id = add_site("Forgotten", wp_.user, wp_.app_password);
  storage::SecretServiceKeychain keychain{std::string(kAppIdentifier)};
  auto cleared = keychain.clear(storage::wp_password_key(id));
  ASSERT_TRUE(cleared) << cleared.error().message;
  ASSERT_TRUE(*cleared);

  auto result = cli("run_diagnostics", json::Json::object());
  using Row = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(site_checks(result),
            (std::vector<Row>{{"WordPress: Forgotten", "fail", "Password not found. Delete and re-add the site."},
                              {"Tavrin Helper: Forgotten", "skip", "Cannot check - site credentials unavailable."}}));
}

}  // namespace
}  // namespace tavrin
