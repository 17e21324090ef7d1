/*
 * Builds outgoing request values: the named constructors set the method and URL, and each setter
 * returns the request itself so calls chain, as in Request::post(url).json_body(text).header(name,
 * value).
 */
#include "http/request.h"

namespace tavrin::http {

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  // Reached only for a value outside the listed enumerators; such a value is named GET.
  return "GET";
}

Request Request::get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

Request Request::post(std::string url) {
  Request request;
  request.method = Method::Post;
  request.url = std::move(url);
  return request;
}

Request& Request::json_body(std::string text) {
  body = std::move(text);
  // The body text is stored as given; the content type goes through headers.set, not the add call
  // used by header below.
  headers.set("Content-Type", "application/json");
  return *this;
}

Request& Request::header(std::string name, std::string value) {
  headers.add(std::move(name), std::move(value));
  return *this;
}

Request& Request::basic(std::string username, std::string password) {
  basic_auth = BasicAuth{std::move(username), std::move(password)};
  return *this;
}

}  // namespace tavrin::http
