#include "http/redact.h"

#include <array>

namespace tavrin::http {

namespace {

constexpr std::size_t kMinSecretLength = 4;
constexpr std::array<std::string_view, 7> kCredentialHeaders{
    "Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key", "Api-Key", "X-Goog-Api-Key", "X-Auth-Token"};

}  // namespace

std::string redact_secrets(std::string text, std::span<const std::string_view> secrets) {
  for (auto secret : secrets) {
    if (secret.size() < kMinSecretLength) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size())) {
      text.replace(at, secret.size(), kRedacted);
    }
  }
  return text;
}

std::vector<std::string_view> request_secrets(const Request& request) {
  std::vector<std::string_view> secrets;
  if (request.basic_auth) secrets.push_back(request.basic_auth->password);
  for (const auto& field : request.headers.fields()) {
    for (auto name : kCredentialHeaders) {
      if (header_name_equals(field.name, name)) secrets.push_back(field.value);
    }
  }
  for (const auto& secret : request.secrets) secrets.push_back(secret);
  return secrets;
}

std::string redact(std::string text, const Request& request) {
  auto secrets = request_secrets(request);
  return redact_secrets(std::move(text), secrets);
}

}  // namespace tavrin::http
