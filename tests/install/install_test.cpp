// Installing the desktop application: `cmake --install` into a temporary prefix and the
// Debian package CPack builds, each checked file by file, and the desktop entry and the
// AppStream metainfo through the desktop's own validators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppId = "com.tavrin.app";
constexpr int kIconSizes[] = {TAVRIN_ICON_SIZES};

// Reads the whole file in binary mode, so PNG bytes and line endings come back unchanged; a
// missing file yields an empty string rather than an error, and the callers' comparisons then fail
// on it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The full path of a program on PATH; the test fails when it is missing.
std::string program(const std::string& name) {
  // When PATH is unset, only /usr/bin and /bin are searched.
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');) {
    auto candidate = fs::path(dir) / name;
    // Only executable candidates count, and the first directory in PATH order wins, as a shell
    // would pick it.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  // ADD_FAILURE marks the test failed but lets it go on, so the caller still gets a name to run.
  ADD_FAILURE() << name << " is not installed (scripts/packages.txt lists its package)";
  return name;
}

// Every helper runs under LC_ALL=C.UTF-8, so validator messages and tool output such as readelf's
// "Shared library:" stay in the untranslated form that the regexes and the empty-output check
// expect.
ProcessResult run(const std::vector<std::string>& argv) { return run_process(argv, {{"LC_ALL", "C.UTF-8"}}); }

// Every file the application installs, relative to the prefix.
std::set<std::string> expected_files() {
  // The set starts with the four files of fixed name, and the loop adds one PNG per icon size; for
  // example, size 48 gives share/icons/hicolor/48x48/apps/com.tavrin.app.png.
  std::set<std::string> files{"bin/tavrin", std::string("share/applications/") + kAppId + ".desktop",
                              std::string("share/metainfo/") + kAppId + ".metainfo.xml",
                              std::string("share/icons/hicolor/scalable/apps/") + kAppId + ".svg"};
  for (int size : kIconSizes) {
    files.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kAppId +
                 ".png");
  }
  return files;
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories are skipped, and paths are made relative to root, so the result compares
    // directly with expected_files().
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// The value of `key` in the desktop entry's main group.
std::string desktop_value(const std::string& entry, const std::string& key) {
  std::smatch m;
  // The key must start the text or follow a newline, and "=" must follow it directly, so "Name"
  // matches neither "GenericName=" nor "Name[de]="; the first match is returned, which is the main
  // group when that group opens the entry.
  if (std::regex_search(entry, m, std::regex("(^|\n)" + key + "=([^\n]*)"))) return m[2];
  // A readable marker instead of an empty string, so a missing key is plain in the EXPECT_EQ
  // message.
  return "<missing>";
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test installs afresh into its own temporary prefix from the build tree named by
    // TAVRIN_BINARY_DIR, so the project must already be built.
    auto installed = run({TAVRIN_CMAKE, "--install", TAVRIN_BINARY_DIR, "--prefix", prefix_.path().string()});
    // Asserting in SetUp keeps the test body from running against a half-filled prefix.
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  }
  fs::path file(const std::string& relative) const { return prefix_.path() / relative; }

  TempDir prefix_;
};

TEST_F(Installed, ThePrefixHoldsEveryFileAndNothingElse) {
  // Exact set equality: an extra installed file fails just as a missing one does.
  EXPECT_EQ(files_under(prefix_.path()), expected_files());
  auto mode = fs::status(file("bin/tavrin")).permissions();
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
  // The others-execute bit is checked too, so users other than the owner can start the program.
  EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);
  // Byte-for-byte equality with app/tavrin in the build tree: the install must copy the built
  // binary unchanged.
  EXPECT_EQ(read_file(file("bin/tavrin")), read_file(fs::path(TAVRIN_BINARY_DIR) / "app" / "tavrin"));
}

TEST_F(Installed, EachIconHasTheSizeOfItsThemeDirectory) {
  for (int size : kIconSizes) {
    auto png = read_file(file("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                              "/apps/" + kAppId + ".png"));
    // At least 24 bytes are needed for the signature and the IHDR width and height; this assert
    // keeps be32 from reading past the end.
    ASSERT_GT(png.size(), 24u) << size;
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << size;
    // Reads four bytes at `at` as a big-endian unsigned value; the uint8_t cast keeps bytes of
    // 0x80 and above from sign-extending.
    auto be32 = [&](size_t at) {
      return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
             (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    // A PNG's first chunk is IHDR, with the width at offset 16 and the height at offset 20; a
    // 64-pixel icon must hold 0x00000040 at both.
    EXPECT_EQ(be32(16), uint32_t(size));
    EXPECT_EQ(be32(20), uint32_t(size));
  }
  EXPECT_NE(read_file(file(std::string("share/icons/hicolor/scalable/apps/") + kAppId + ".svg")).find("<svg"),
            std::string::npos);
}

TEST_F(Installed, TheDesktopEntryNamesTheInstalledProgramAndPassesValidation) {
  auto path = file(std::string("share/applications/") + kAppId + ".desktop");
  auto entry = read_file(path);
  EXPECT_EQ(desktop_value(entry, "Type"), "Application");
  EXPECT_EQ(desktop_value(entry, "Name"), "Tavrin");
  EXPECT_EQ(desktop_value(entry, "Comment"), TAVRIN_BUNDLE_DESCRIPTION);
  // Exec must be the absolute program path inside this very prefix, so the install has to write
  // the chosen prefix into the entry.
  EXPECT_EQ(desktop_value(entry, "Exec"), file("bin/tavrin").string());
  EXPECT_EQ(desktop_value(entry, "Icon"), kAppId);
  EXPECT_EQ(desktop_value(entry, "Categories"), "Development;WebDevelopment;");

  auto validated = run({program("desktop-file-validate"), path.string()});
  EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
  // Empty output is required as well as a zero exit, so any message the validator prints fails the
  // test.
  EXPECT_EQ(validated.out + validated.err, "");
}

TEST_F(Installed, TheMetainfoCarriesTheVersionAndPassesValidation) {
  auto path = file(std::string("share/metainfo/") + kAppId + ".metainfo.xml");
  auto metainfo = read_file(path);
  EXPECT_NE(metainfo.find(std::string("<id>") + kAppId + "</id>"), std::string::npos);
  EXPECT_NE(metainfo.find(std::string("<launchable type=\"desktop-id\">") + kAppId + ".desktop</launchable>"),
            std::string::npos);
  EXPECT_NE(metainfo.find(std::string("<summary>") + TAVRIN_BUNDLE_DESCRIPTION + "</summary>"), std::string::npos);
  // The version is joined into the pattern by string-literal concatenation; the release element
  // must be self-closing and carry a date of four, two and two digits.
  EXPECT_TRUE(std::regex_search(metainfo, std::regex(R"(<release version=")" TAVRIN_VERSION
                                                     R"(" date="\d{4}-\d{2}-\d{2}"/>)")))
      << metainfo;

  // --no-net keeps the validator from fetching URLs, and --pedantic has it report even minor
  // issues; only the exit code is checked.
  auto validated = run({program("appstreamcli"), "validate", "--no-net", "--pedantic", path.string()});
  EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
}

// The shared libraries the executable names (DT_NEEDED).
std::vector<std::string> needed_libraries(const fs::path& executable) {
  auto dynamic = run({program("readelf"), "-d", executable.string()});
  EXPECT_EQ(dynamic.exit_code, 0) << dynamic.err;
  std::vector<std::string> libraries;
  // Group 1 is the soname inside the brackets of each "(NEEDED) Shared library: [...]" line of the
  // dynamic section, for example libc.so.6.
  std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(dynamic.out.begin(), dynamic.out.end(), needed), end; it != end; ++it) {
    libraries.push_back((*it)[1]);
  }
  return libraries;
}

// Where the dynamic linker finds each library of the executable (from ldd).
std::map<std::string, std::string> library_paths(const fs::path& executable) {
  auto listed = run({program("ldd"), executable.string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  std::map<std::string, std::string> paths;
  // ldd lines look like "libfoo.so.1 => /usr/lib/libfoo.so.1 (address)"; requiring a "/" after
  // "=>" skips "not found" entries and lines without "=>"; keys are sonames, so they line up with
  // needed_libraries.
  std::regex line(R"((\S+) => (/\S+))");
  for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), line), end; it != end; ++it) {
    paths[(*it)[1]] = (*it)[2];
  }
  return paths;
}

// The Debian package that holds a file, without its architecture. With /lib a link to
// /usr/lib, a file may be listed under either name.
std::string package_of(const std::string& path) {
  auto owner = run({program("dpkg"), "-S", path});
  if (owner.exit_code != 0) {
    // Retries under the other spelling: /usr/lib/x.so becomes /lib/x.so, since substr(4) drops
    // "/usr", and /lib/x.so becomes /usr/lib/x.so.
    owner = run({program("dpkg"), "-S", path.starts_with("/usr/") ? path.substr(4) : "/usr" + path});
  }
  EXPECT_EQ(owner.exit_code, 0) << path << ": " << owner.err;
  // dpkg -S prints "pkg:arch: path" or "pkg1, pkg2: path"; cutting at the first ':' or ',' keeps
  // the first package name, so "libc6:amd64: /lib/..." gives "libc6".
  return owner.out.substr(0, owner.out.find_first_of(":,"));
}

TEST(DebianPackage, InstallsTheSameFilesUnderUsrAndDependsOnWhatTheProgramLinks) {
  TempDir out;
  auto packed = run({TAVRIN_CPACK, "--config", std::string(TAVRIN_BINARY_DIR) + "/CPackConfig.cmake", "-G", "DEB",
                     "-B", out.path().string()});
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  auto arch = run({program("dpkg"), "--print-architecture"}).out;
  // Drops the trailing newline so the architecture can form part of the file name.
  arch.erase(arch.find_last_not_of('\n') + 1);
  // Debian's naming, package_version_architecture.deb, with the version joined in by literal
  // concatenation.
  auto deb = out / ("tavrin_" TAVRIN_VERSION "_" + arch + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << packed.out;

  // Contents: the files of an install, under /usr, owned by root.
  auto listing = run({program("dpkg-deb"), "--contents", deb.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  std::set<std::string> files;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    // Listing lines are tar-style; those starting with 'd' are directories and are skipped, as
    // files_under skips them.
    if (line.empty() || line[0] == 'd') continue;
    EXPECT_NE(line.find("root/root"), std::string::npos) << line;
    // The path is the last space-separated field, for example ./usr/bin/tavrin.
    files.insert(line.substr(line.rfind(' ') + 1));
  }
  std::set<std::string> expected;
  // The package must hold exactly the files of an install, each under ./usr/ as tar lists them.
  for (const auto& file : expected_files()) expected.insert("./usr/" + file);
  EXPECT_EQ(files, expected);

  // The entry inside names the packaged program.
  TempDir unpacked;
  ASSERT_EQ(run({program("dpkg-deb"), "--extract", deb.string(), unpacked.path().string()}).exit_code, 0);
  auto entry = read_file(unpacked / (std::string("usr/share/applications/") + kAppId + ".desktop"));
  // The packaged entry must point at /usr/bin/tavrin, so the package has to be built for the /usr
  // prefix.
  EXPECT_EQ(desktop_value(entry, "Exec"), "/usr/bin/tavrin");
  EXPECT_EQ(run({program("desktop-file-validate"), (unpacked / "usr/share/applications" / (std::string(kAppId) +
                                                                                             ".desktop"))
                                                       .string()})
                .exit_code,
            0);

  // Control fields, and a dependency on the package of every library the program links.
  auto field = [&](const std::string& name) {
    auto value = run({program("dpkg-deb"), "--field", deb.string(), name}).out;
    return value.substr(0, value.find_last_not_of('\n') + 1);
  };
  EXPECT_EQ(field("Package"), "tavrin");
  EXPECT_EQ(field("Version"), TAVRIN_VERSION);
  EXPECT_EQ(field("Architecture"), arch);
  // Only the start of Description must equal the summary; the text after it is free.
  EXPECT_EQ(field("Description").substr(0, std::string(TAVRIN_BUNDLE_DESCRIPTION).size()), TAVRIN_BUNDLE_DESCRIPTION);
  auto depends = field("Depends");
  std::set<std::string> depended;
  // Takes each name at the start, after ", " or after "| ", so alternatives count too, while "("
  // cannot start a name; for example, "libc6 (>= 2.34), libcurl4 | libcurl3" gives libc6, libcurl4
  // and libcurl3.
  std::regex package_name(R"((^|, |\| )([a-z0-9][a-z0-9.+-]+))");
  for (std::sregex_iterator it(depends.begin(), depends.end(), package_name), end; it != end; ++it) {
    depended.insert((*it)[2]);
  }
  auto libraries = needed_libraries(unpacked / "usr/bin/tavrin");
  // ldd resolves against libraries on this host, so package_of finds the host packages that supply
  // them.
  auto paths = library_paths(unpacked / "usr/bin/tavrin");
  // Without this, an empty list would let the loop pass with nothing checked.
  ASSERT_FALSE(libraries.empty());
  for (const auto& library : libraries) {
    ASSERT_TRUE(paths.count(library)) << library;
    // The package that owns each resolved library must appear in Depends.
    EXPECT_TRUE(depended.count(package_of(paths[library]))) << library << " is not covered by: " << depends;
  }
  // These packages must be named in Depends whatever the binary turns out to link.
  for (const char* package : {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libsqlite3-0", "libcurl4"}) {
    EXPECT_TRUE(depended.count(package)) << package << " missing from: " << depends;
  }
}

}  // namespace
}  // namespace tavrin::testing
