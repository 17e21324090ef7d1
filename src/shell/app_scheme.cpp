/*
 * Connects an AssetServer to WebKit. register_app_scheme installs on_request for kAppScheme and
 * marks the scheme secure and CORS-enabled. Each request is answered on the calling thread. A
 * method other than GET or HEAD gets 405, a URI for which app_uri_path yields nothing gets 404,
 * and everything else goes to the server. finish turns the AssetResponse into a WebKit response
 * whose body stream shares the server's string through a heap-held shared_ptr, which is freed when
 * the GBytes is freed.
 */
#include "shell/app_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "logging.h"
#include "shell/url_policy.h"

namespace tavrin::shell {
namespace {

constexpr std::string_view kTarget = "tavrin::shell::scheme";

// GBytes calls this as its free function, which drops the reference taken in finish.
void release_body(gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }

void finish(WebKitURISchemeRequest* request, const AssetResponse& answer) {
  // The bytes stay owned by the server's cache; the stream keeps a reference to them.
  auto* keep = new std::shared_ptr<const std::string>(answer.body);
  GBytes* bytes = g_bytes_new_with_free_func(answer.body->data(), answer.body->size(), release_body, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // The header list replaces the response's headers, so it carries the type as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs release the references created in this function; the stream holds the bytes and
  // the response holds the stream.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& server = *static_cast<AssetServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto path = app_uri_path(uri ? uri : "");
  AssetResponse answer;
  // A null method is treated as GET, both here and in the log line.
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
    // A 405 is sent with an empty body.
    answer = AssetResponse{405, "Method Not Allowed", "text/plain", std::make_shared<const std::string>(), {}};
  } else if (!path) {
    answer = AssetResponse{404, "Not Found", "text/plain", std::make_shared<const std::string>("Not found"), {}};
  } else {
    answer = server.respond(*path);
  }
  logging::trace(kTarget, "{} {} -> {}", method ? method : "GET", uri ? uri : "", answer.status);
  finish(request, answer);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, AssetServer& server) {
  std::string scheme(kAppScheme);
  // No destroy function is given, so `server` is never released by WebKit; this is why it must
  // outlive the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &server, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tavrin::shell
