// Replacing a program file in place, as an update installs it.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.h"

namespace tavrin::updater {

// Writes `bytes` to a new file beside `target` with `target`'s permission bits, flushes it
// to disk, renames it over `target` and flushes the directory, so that `target` names
// either the old file or the whole new one, also after a crash. On failure `target` is
// unchanged and the temporary file is removed; the error names the step and the reason.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tavrin::updater
