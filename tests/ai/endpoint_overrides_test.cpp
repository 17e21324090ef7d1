// Provider addresses from the environment: which values are taken, how they are cleaned,
// and that a refused one names its variable without repeating the value.
#include <gtest/gtest.h>

#include <map>

#include "ai/endpoint_overrides.h"

namespace tavrin::ai {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(EndpointOverrides, NothingSetKeepsThePublicAddresses) {
  auto configured = endpoints_from_environment(environment({{"TAVRIN_OPENAI_BASE_URL", ""}}));
  ASSERT_TRUE(configured) << configured.error();
  ProviderEndpoints defaults;
  EXPECT_EQ(configured->endpoints.openai, "https://api.openai.com");
  EXPECT_EQ(configured->endpoints.anthropic, defaults.anthropic);
  EXPECT_EQ(configured->endpoints.voyage, defaults.voyage);
  EXPECT_EQ(configured->endpoints.gemini, defaults.gemini);
  EXPECT_EQ(configured->endpoints.ollama, "http://127.0.0.1:11434");
  EXPECT_TRUE(configured->overrides.empty());
}

TEST(EndpointOverrides, EachVariableReplacesItsOwnProviderOnly) {
  auto configured = endpoints_from_environment(environment({
      {"TAVRIN_OPENAI_BASE_URL", "http://127.0.0.1:4001"},
      {"TAVRIN_ANTHROPIC_BASE_URL", "https://gateway.example/anthropic/"},
      {"TAVRIN_VOYAGE_BASE_URL", "HTTP://127.0.0.1:4003//"},
      {"TAVRIN_GEMINI_BASE_URL", "https://[::1]:4004"},
      {"TAVRIN_OLLAMA_BASE_URL", "http://ollama.lan:11434"},
      {"OLLAMA_HOST", "0.0.0.0:1"},  // the server's own listening address: not read
  }));
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured->endpoints.openai, "http://127.0.0.1:4001");
  EXPECT_EQ(configured->endpoints.anthropic, "https://gateway.example/anthropic");
  EXPECT_EQ(configured->endpoints.voyage, "HTTP://127.0.0.1:4003");
  EXPECT_EQ(configured->endpoints.gemini, "https://[::1]:4004");
  EXPECT_EQ(configured->endpoints.ollama, "http://ollama.lan:11434");
  ASSERT_EQ(configured->overrides.size(), 5u);
  EXPECT_EQ(configured->overrides[0].variable, "TAVRIN_OPENAI_BASE_URL");
  EXPECT_EQ(configured->overrides[4].variable, "TAVRIN_OLLAMA_BASE_URL");
  EXPECT_EQ(configured->overrides[4].address, "http://ollama.lan:11434");
}

TEST(EndpointOverrides, RefusesWhatIsNotAPlainWebAddress) {
  const char* refused[] = {
      "file:///etc/passwd",
      "ftp://127.0.0.1/",
      "javascript:alert(1)",
      "127.0.0.1:11434",  // no scheme
      "http://",
      "http://user:secret@gateway.example",
      "http://gateway.example/?key=1",
      "http://gateway.example/#top",
      "http://gateway.example/?",
      "not a url",
  };
  for (const char* value : refused) {
    auto configured = endpoints_from_environment(environment({{"TAVRIN_GEMINI_BASE_URL", value}}));
    ASSERT_FALSE(configured) << value;
    EXPECT_EQ(configured.error(),
              "TAVRIN_GEMINI_BASE_URL must be an http:// or https:// address with a host and without user name, "
              "password, query or fragment")
        << value;
  }
}

}  // namespace
}  // namespace tavrin::ai
