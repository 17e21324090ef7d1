/*
 * Looks in dpkg's info directory for the file list of one package, under its plain name or any
 * "name:arch" form, and returns that list's name when one of its lines matches the path. It
 * returns nullopt when no list matches or the directory cannot be read.
 */
#include "shell/updater/package_owner.h"

#include <fstream>

namespace tavrin::updater {

std::optional<std::string> package_owning(const std::filesystem::path& path, const std::string& package,
                                          const std::filesystem::path& dpkg_info_dir) {
  std::string name = path.string();
  // The other spelling of the same path: "/bin/tavrin" is also checked as "/usr/bin/tavrin", and
  // "/usr/bin/tavrin" as "/bin/tavrin" (substr(4) keeps the slash).
  std::string other = name.starts_with("/usr/") ? name.substr(4) : "/usr" + name;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dpkg_info_dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto file = it->path().filename().string();
    if (!file.ends_with(".list")) continue;
    auto listed = file.substr(0, file.size() - 5);
    if (listed != package && !listed.starts_with(package + ":")) continue;
    std::ifstream list(it->path());
    for (std::string line; std::getline(list, line);) {
      if (line == name || line == other) return listed;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::updater
