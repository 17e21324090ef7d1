/*
 * Gathers a request's credentials as strings and replaces each occurrence of them in a text with
 * kRedacted. request_secrets collects the Basic password and its encoded token, the values of the
 * listed credential headers plus the part after their first space, and the request's own secrets;
 * redact keeps these owned while redact_secrets works on views of them.
 */
#include "http/redact.h"

#include <openssl/evp.h>

#include <array>

namespace tavrin::http {

namespace {

constexpr std::size_t kMinSecretLength = 4;
constexpr std::array<std::string_view, 7> kCredentialHeaders{
    "Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key", "Api-Key", "X-Goog-Api-Key", "X-Auth-Token"};

// The token of "Basic <token>" as libcurl sends it: base64 of "user:password".
std::string basic_token(const BasicAuth& auth) {
  std::string plain = auth.username + ":" + auth.password;
  // EVP_EncodeBlock writes 4 bytes per 3 input bytes, rounded up, plus a terminating NUL: 7 input
  // bytes need 4*3+1 = 13.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                               reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  // The returned length does not count the NUL, so the resize drops it.
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

}  // namespace

std::string redact_secrets(std::string text, std::span<const std::string_view> secrets) {
  for (auto secret : secrets) {
    if (secret.size() < kMinSecretLength) continue;
    // The search resumes after the inserted marker, so a secret that occurs inside "[redacted]" is
    // not matched again and the loop ends.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size())) {
      text.replace(at, secret.size(), kRedacted);
    }
  }
  return text;
}

std::vector<std::string> request_secrets(const Request& request) {
  std::vector<std::string> secrets;
  if (request.basic_auth) {
    secrets.push_back(request.basic_auth->password);
    // A server that quotes the request's Authorization header quotes this form.
    secrets.push_back(basic_token(*request.basic_auth));
  }
  for (const auto& field : request.headers.fields()) {
    // A field whose name matches several entries would be added once per match; names are compared
    // case-insensitively.
    for (auto name : kCredentialHeaders) {
      if (!header_name_equals(field.name, name)) continue;
      secrets.push_back(field.value);
      // "Bearer <token>": the token may be quoted without its scheme word.
      if (auto space = field.value.find(' '); space != std::string::npos) {
        secrets.push_back(field.value.substr(space + 1));
      }
    }
  }
  for (const auto& secret : request.secrets) secrets.push_back(secret);
  return secrets;
}

std::string redact(std::string text, const Request& request) {
  auto owned = request_secrets(request);
  // The views point into `owned`, which lives until redact_secrets returns.
  std::vector<std::string_view> secrets(owned.begin(), owned.end());
  return redact_secrets(std::move(text), secrets);
}

}  // namespace tavrin::http
