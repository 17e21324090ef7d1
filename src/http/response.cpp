/*
 * Gives the response body as text, with invalid UTF-8 replaced.
 */
#include "http/response.h"

#include "utils/utf8.h"

namespace tavrin::http {

std::string Response::text() const { return utils::to_valid_utf8(body); }

}  // namespace tavrin::http
