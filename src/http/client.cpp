/*
 * Runs one HTTP exchange on a pooled libcurl easy handle. send first checks the URL scheme, the
 * cancel token and the remaining time, then leases a handle and points three callbacks at one
 * stack-local Transfer: on_header tracks the current header block and whether the final one has
 * arrived, on_body appends up to the size cap, and on_progress polls the cancel token. After
 * curl_easy_perform a failure becomes an ErrorKind and a redacted message, carrying status and
 * headers only if the final block had arrived; success moves status, effective URL, headers and
 * body into a Response. The lease hands the handle back when send returns.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>

#include <fmt/format.h>

#include "http/curl_pool.h"
#include "http/redact.h"

namespace tavrin::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What one transfer collects through libcurl's callbacks.
struct Transfer {
  // Points at send's argument; the callbacks reach the body hook and the cancel token through it,
  // so it is only valid during curl_easy_perform.
  const Request* request = nullptr;
  // Compared with the bytes on_body receives, which libcurl delivers already decoded when content
  // decoding is on.
  std::size_t max_body = 0;
  // Only used to word the too-many-redirects message.
  long max_redirects = 0;

  std::string body;
  // Lets classify tell a refusal by on_body apart from other CURLE_WRITE_ERROR causes.
  bool too_large = false;

  // The header block being read and what is known of the final one.
  Headers headers;
  // Status of the latest status line seen, including redirect hops and 1xx answers; 0 when that
  // line has no space.
  long status = 0;
  bool redirect_pending = false;
  // Becomes true at the blank line ending a block with status 200 or more that is not a followed
  // redirect; every new status line sets it back to false.
  bool final_headers = false;
};

// Header lines arrive with their CRLF, so trimming also strips the line ending.
std::string_view trim_ascii(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Only these statuses are treated as hops; a 300 or 304 block counts as final.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Accepts plain decimal digits only; an empty value, any other character or a value near overflow
// gives none. Digits "123" build 1, 12, 123; the guard rejects before the multiply could wrap.
std::optional<std::uint64_t> announced_length(const Headers& headers) {
  auto value = headers.get("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : *value) {
    if (c < '0' || c > '9' || length > (UINT64_MAX - 9) / 10) return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

// The whole chunk is refused when it would pass the cap: with max_body 100 and 90 bytes held, a
// 20-byte chunk fails although 10 bytes would still fit.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->max_body) {
    transfer->too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, bytes);
  // The Content-Length is parsed again from the current block's headers on every chunk.
  if (transfer->request->on_body_piece) transfer->request->on_body_piece(bytes, announced_length(transfer->headers));
  return bytes;
}

// libcurl calls this once per header line of every block, including each status line and the blank
// line that ends a block.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new header block: a redirect hop, an interim 1xx answer or the final answer.
    transfer->headers.clear();
    transfer->final_headers = false;
    auto space = line.find(' ');
    // The three characters after the first space are the status: "HTTP/1.1 404 Not Found" gives
    // 404; atol yields 0 if they are not digits.
    transfer->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return bytes;
  }
  std::string_view trimmed = trim_ascii(line);
  if (trimmed.empty()) {
    // A redirect status counts as a hop only with a Location header: a 302 without one ends as the
    // final answer, while a 1xx block is never final because its status is below 200.
    bool follows = is_redirect(transfer->status) && transfer->headers.contains("Location");
    transfer->final_headers = transfer->status >= 200 && !follows;
    return bytes;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !transfer->headers.empty()) {
    // An obsolete folded continuation line belongs to the previous field.
    auto fields = transfer->headers.fields();
    transfer->headers.clear();
    fields.back().value += " " + std::string(trimmed);
    for (auto& field : fields) transfer->headers.add(std::move(field.name), std::move(field.value));
    return bytes;
  }
  auto colon = line.find(':');
  // Lines without a colon are ignored rather than failing the transfer.
  if (colon == std::string_view::npos) return bytes;
  transfer->headers.add(std::string(trim_ascii(line.substr(0, colon))), std::string(trim_ascii(line.substr(colon + 1))));
  return bytes;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which classify maps to
// Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto& cancel = transfer->request->cancel;
  return (cancel && cancel->cancelled()) ? 1 : 0;
}

Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message), std::nullopt, {}}; }

// The scheme of an absolute URL, lower-cased, or an error text.
tl::expected<std::string, std::string> url_scheme(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return tl::unexpected(std::string("out of memory"));
  std::string result;
  std::string error;
  CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    error = fmt::format("invalid URL: {}", curl_url_strerror(code));
  } else {
    char* scheme = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr) {
      result = scheme;
      curl_free(scheme);
    } else {
      error = "invalid URL: no scheme";
    }
  }
  // Reached on every path after curl_url succeeds, so the handle is freed before either return.
  curl_url_cleanup(parsed);
  if (!error.empty()) return tl::unexpected(error);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

ErrorKind classify(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::Connect;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Cancelled;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::TooLarge;
    case CURLE_WRITE_ERROR:
      return transfer.too_large ? ErrorKind::TooLarge : ErrorKind::Other;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::InvalidUrl;
    default:
      // An unlisted code after the final headers is read as a failure while reading the body;
      // before them it stays Other.
      return transfer.final_headers ? ErrorKind::Body : ErrorKind::Other;
  }
}

std::string describe(CURLcode code, ErrorKind kind, const char* detail, const Transfer& transfer) {
  // libcurl's detailed error buffer is preferred; when it stayed empty, the generic text of the
  // code is used.
  std::string text = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  switch (kind) {
    case ErrorKind::Timeout: return fmt::format("operation timed out ({})", text);
    case ErrorKind::Connect: return fmt::format("connection failed ({})", text);
    case ErrorKind::Cancelled: return "request cancelled";
    case ErrorKind::TooLarge: return fmt::format("response body larger than {} bytes", transfer.max_body);
    case ErrorKind::TooManyRedirects: return fmt::format("too many redirects (more than {})", transfer.max_redirects);
    case ErrorKind::InvalidUrl:
      // send only lets http and https through and libcurl is limited to those protocols, so this
      // code here stems from a redirect target.
      if (code == CURLE_UNSUPPORTED_PROTOCOL) return "redirect to a URL that is not http or https refused";
      return fmt::format("invalid URL ({})", text);
    case ErrorKind::Body: return fmt::format("error reading response body ({})", text);
    case ErrorKind::Other: break;
  }
  return text;
}

// The smallest of the client time-out, the request time-out and the time left to the deadline;
// none only when none is set. With 30 s, 10 s and a deadline 4.2 ms away, the result is 5 ms.
std::optional<milliseconds> effective_timeout(const ClientOptions& options, const Request& request) {
  std::optional<milliseconds> limit = options.timeout;
  auto tighten = [&](milliseconds value) { limit = limit ? std::min(*limit, value) : value; };
  if (request.timeout) tighten(*request.timeout);
  if (request.deadline) {
    // Rounded up: the transfer must not stop before the deadline its caller checks against.
    tighten(std::chrono::ceil<milliseconds>(*request.deadline - Clock::now()));
  }
  return limit;
}

}  // namespace

Client::Client(ClientOptions options) : options_(std::move(options)) {}

HttpResult Client::send(const Request& request) const {
  auto scheme = url_scheme(request.url);
  if (!scheme) return tl::unexpected(make_error(ErrorKind::InvalidUrl, redact(scheme.error(), request)));
  if (*scheme != "http" && *scheme != "https") {
    return tl::unexpected(make_error(
        ErrorKind::InvalidUrl, fmt::format("URL scheme \"{}\" is not allowed (only http and https)", *scheme)));
  }
  // A token cancelled before sending fails without leasing a handle.
  if (request.cancel && request.cancel->cancelled()) {
    return tl::unexpected(make_error(ErrorKind::Cancelled, "request cancelled"));
  }
  auto timeout = effective_timeout(options_, request);
  // A deadline already reached gives zero or less; this must fail here because libcurl treats a
  // time-out of 0 as no limit.
  if (timeout && timeout->count() <= 0) {
    return tl::unexpected(make_error(ErrorKind::Timeout, "operation timed out (deadline passed before sending)"));
  }

  // The lease returns the handle to the pool when it leaves scope at the end of send.
  auto lease = detail::CurlPool::instance().acquire();
  if (!lease) return tl::unexpected(make_error(ErrorKind::Other, "could not create an HTTP transfer"));
  CURL* curl = lease.get();

  Transfer transfer;
  transfer.request = &request;
  transfer.max_body = options_.max_response_bytes;
  transfer.max_redirects = options_.max_redirects;
  char detail[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
  // With 0, libcurl drops the credentials when a redirect leads to another host.
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // An empty string offers every encoding libcurl supports and makes it decode the answer.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  // Keeps libcurl from using signals for its time-outs, which would not work with transfers on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  // Lets libcurl refuse early when the announced size already passes the cap, which ends with
  // CURLE_FILESIZE_EXCEEDED.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_response_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // The progress callback, and with it cancellation, only runs when NOPROGRESS is 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  if (timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
  if (options_.connect_timeout) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout->count()));
  }
  if (options_.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent->c_str());
  if (request.basic_auth) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.basic_auth->username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }

  switch (request.method) {
    case Method::Get: curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L); break;
    case Method::Head: curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); break;
    case Method::Post: curl_easy_setopt(curl, CURLOPT_POST, 1L); break;
    default: curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str()); break;
  }
  // A POST without a body sends an empty body of size 0.
  if (request.body || request.method == Method::Post) {
    // libcurl reads the body from our buffer during the transfer; it does not copy it.
    const char* data = request.body ? request.body->data() : "";
    std::size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
  }

  curl_slist* header_list = nullptr;
  for (const auto& field : request.headers.fields()) {
    // An empty value is written as "Name;", libcurl's way to send a header with no value; "Name:"
    // would remove that header instead.
    std::string line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  header_list = curl_slist_append(header_list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);

  CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(header_list);
  // Cleared before `detail` goes out of scope, so the pooled handle keeps no pointer into this
  // stack frame.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (code != CURLE_OK) {
    ErrorKind kind = classify(code, transfer);
    Error error = make_error(kind, redact(describe(code, kind, detail, transfer), request));
    if (transfer.final_headers) {
      error.status = static_cast<std::uint16_t>(transfer.status);
      error.headers = std::move(transfer.headers);
    }
    return tl::unexpected(std::move(error));
  }

  Response response;
  long status = 0;
  // After followed redirects this is the status of the last answer.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<std::uint16_t>(status);
  char* effective_url = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url) == CURLE_OK && effective_url != nullptr) {
    response.url = effective_url;
  }
  response.headers = std::move(transfer.headers);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace tavrin::http
