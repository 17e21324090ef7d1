// What the page tests share: the real executable on the test display (AppDriver) with a
// private data directory, the test keyring claimed for the whole test (the program keeps
// its secrets there), every AI provider replaced by a fake server on 127.0.0.1 through
// the program's TAVRIN_*_BASE_URL variables, tavrin-cli on the same data directory and
// addresses, and the sidebar. After the test the secrets the program stored are taken out
// of the keyring again.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app_driver.h"
#include "json/json.h"
#include "support/fake_anthropic.h"
#include "support/fake_gemini.h"
#include "support/fake_ollama.h"
#include "support/fake_openai.h"
#include "support/test_keyring.h"

namespace tavrin::testing {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's environment for the fakes (also what `cli` runs with).
  std::map<std::string, std::string> provider_env() const;

  // Runs one command through tavrin-cli on the program's data directory; its JSON result
  // (the test fails unless it succeeded). Only while the window is not running: the
  // window holds the data directory.
  json::Json cli(const std::string& command, const json::Json& args, std::string* events = nullptr);

  // Opens a page through its sidebar entry and waits for the page heading `heading`.
  bool open_page(const std::string& entry, const std::string& heading);

  AppDriver app_;
  FakeOpenAI openai_;
  FakeGemini gemini_;
  FakeAnthropic anthropic_;
  FakeVoyage voyage_;
  FakeOllama ollama_;
  std::optional<TestKeyring> keyring_;
};

// The heading of the page on show.
inline Locator page_heading(std::string text) {
  Locator heading = css("main h1");
  heading.text = std::move(text);
  return heading;
}

}  // namespace tavrin::testing
