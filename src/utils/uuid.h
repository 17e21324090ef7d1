// Random version-4 UUIDs in lower-case hyphenated text: the ids of sites, jobs,
// opportunities and existing links.
#pragma once

#include <string>

namespace tavrin::utils {

std::string new_uuid_v4();

}  // namespace tavrin::utils
