#include "wordpress/wp_send.h"

#include <fmt/format.h>

#include "http/reason_phrase.h"
#include "http/redact.h"
#include "logging.h"
#include "utils/utf8.h"

namespace tavrin::wordpress {

namespace {

constexpr std::string_view kTarget = "tavrin::wordpress::client";

// A site, a security plugin or a proxy in front of it may quote the request (its
// Authorization header, say) in an error page.
std::string without_secrets(std::string text, const WpResponse& response) {
  std::vector<std::string_view> secrets(response.secrets.begin(), response.secrets.end());
  return http::redact_secrets(std::move(text), secrets);
}

}  // namespace

Result<WpResponse> wp_send(const http::Client& client, const http::Request& request, std::string_view label) {
  auto result = client.send(request);
  if (result) {
    return WpResponse{result->status, std::move(result->headers), std::move(result->body),
                      http::request_secrets(request)};
  }
  http::Error& error = result.error();
  if (error.status) {
    // The answer arrived but its body did not: that is the body's failure, not the send's.
    return WpResponse{*error.status, std::move(error.headers), tl::unexpected(error.message),
                      http::request_secrets(request)};
  }
  if (error.is_timeout()) {
    return tl::unexpected(
        fmt::format("{}: Connection timed out. Check that your site is accessible and responsive.", label));
  }
  if (error.is_connect()) {
    return tl::unexpected(fmt::format(
        "{}: Could not connect to your WordPress site. Check that the URL is correct and the site is online.", label));
  }
  return tl::unexpected(fmt::format("{}: {}", label, error.message));
}

std::string format_wp_error(std::uint16_t status, std::string_view label, std::string_view body) {
  switch (status) {
    case 401:
      return fmt::format("{}: Authentication failed. Check your username and Application Password.", label);
    case 403:
      return fmt::format(
          "{}: REST API access is blocked. Check security plugins (Wordfence, iThemes) or hosting firewall.", label);
    case 404:
      return fmt::format(
          "{}: REST API not found. Make sure WordPress is installed at this URL and permalinks are enabled.", label);
    case 429:
      return fmt::format("{}: Rate limited by your WordPress host. Please wait a moment and try again.", label);
    case 500:
    case 502:
    case 503:
      return fmt::format("{}: Your WordPress server returned an error ({}). This is usually a hosting issue.", label,
                         http::status_text(status));
    default:
      return fmt::format("{} ({}): {}", label, http::status_text(status), body);
  }
}

std::string body_text(const std::string& body) { return utils::to_valid_utf8(body); }

std::string status_failure(const WpResponse& response, std::string_view label) {
  std::string body = response.body ? body_text(*response.body) : std::string();
  return without_secrets(format_wp_error(response.status, label, body), response);
}

std::string decode_failure(std::string_view detail, const WpResponse& response) {
  // A parse error quotes the text it stopped at.
  logging::debug(kTarget, "Response body did not decode: {}", without_secrets(std::string(detail), response));
  return "error decoding response body";
}

}  // namespace tavrin::wordpress
