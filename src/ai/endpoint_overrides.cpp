/*
 * Checks provider address overrides taken from environment variables, using libcurl's URL parser.
 * checked_address accepts only an http or https address, with the scheme compared
 * case-insensitively, a non-empty host, and no user, password, options, query or fragment. It
 * returns the caller's own text minus trailing slashes, not the parser's rewritten form.
 * endpoints_from_environment walks the five variables in a fixed order, fills the matching
 * endpoint field and records each override; the first bad value ends the walk with an error.
 */
#include "ai/endpoint_overrides.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "utils/ascii.h"

namespace tavrin::ai {
namespace {

// Deleter that releases the parsed handle on every return path of checked_address.
struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Whether `part` of the parsed address is present (and not empty).
bool has_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  bool present = curl_url_get(url, part, &value, 0) == CURLUE_OK && value != nullptr && *value != '\0';
  curl_free(value);
  return present;
}

// The address with its trailing "/" dropped, or nullopt when it is not an acceptable one.
std::optional<std::string> checked_address(std::string value) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, value.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return std::nullopt;
  bool web = utils::ascii_iequals(scheme, "http") || utils::ascii_iequals(scheme, "https");
  curl_free(scheme);
  if (!web || !has_part(url.get(), CURLUPART_HOST)) return std::nullopt;
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                         CURLUPART_FRAGMENT}) {
    if (has_part(url.get(), part)) return std::nullopt;
  }
  // A "?" or "#" with nothing after it parses as no query or fragment; still refused.
  if (value.find_first_of("?#") != std::string::npos) return std::nullopt;
  while (value.ends_with('/')) value.pop_back();
  // A value ending in "/v1//" comes back ending in "/v1".
  return value;
}

}  // namespace

Result<ConfiguredEndpoints> endpoints_from_environment(const EnvironmentLookup& lookup) {
  ConfiguredEndpoints configured;
  auto& endpoints = configured.endpoints;
  const std::pair<std::string_view, std::string*> variables[] = {
      {"TAVRIN_OPENAI_BASE_URL", &endpoints.openai},   {"TAVRIN_ANTHROPIC_BASE_URL", &endpoints.anthropic},
      {"TAVRIN_VOYAGE_BASE_URL", &endpoints.voyage},   {"TAVRIN_GEMINI_BASE_URL", &endpoints.gemini},
      {"TAVRIN_OLLAMA_BASE_URL", &endpoints.ollama},
  };
  for (const auto& [variable, endpoint] : variables) {
    auto value = lookup(variable);
    // An unset or empty variable leaves that field as ProviderEndpoints default-constructs it, and
    // adds no override.
    if (!value || value->empty()) continue;
    auto address = checked_address(std::move(*value));
    if (!address) {
      return tl::unexpected(std::string(variable) +
                            " must be an http:// or https:// address with a host and without user name, password, "
                            "query or fragment");
    }
    *endpoint = *address;
    configured.overrides.push_back({std::string(variable), std::move(*address)});
  }
  return configured;
}

Result<ConfiguredEndpoints> endpoints_from_environment() {
  return endpoints_from_environment([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // An unset variable gives nullopt, while a set but empty one gives the empty text, which the
    // loop also skips.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace tavrin::ai
