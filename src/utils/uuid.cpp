/*
 * Generates a random UUID with libuuid and returns its lower-case text.
 */
#include "utils/uuid.h"

#include <uuid/uuid.h>

namespace tavrin::utils {

std::string new_uuid_v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

}  // namespace tavrin::utils
