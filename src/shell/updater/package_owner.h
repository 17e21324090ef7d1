// Whether a file belongs to an installed Debian package: an updater must not replace a
// file that dpkg owns (the package manager updates it, and would otherwise overwrite or
// miss the change).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::updater {

// "package" (or "package:arch") when the file list of `package` in `dpkg_info_dir` (dpkg's
// "/var/lib/dpkg/info") names `path`; nullopt otherwise. With /bin a link to /usr/bin a
// file may be listed under either name; both count.
std::optional<std::string> package_owning(const std::filesystem::path& path, const std::string& package,
                                          const std::filesystem::path& dpkg_info_dir);

}  // namespace tavrin::updater
