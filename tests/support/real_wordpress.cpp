/*
 * Builds a RealWordPress from TAVRIN_WP_* environment variables and the JSON fixture file named by
 * TAVRIN_WP_FIXTURE. Each step returns the first error it meets, so a test sees one message naming
 * the missing variable, the unreadable file or the bad list. Item fields other than id are
 * optional and read as empty strings when absent or not strings.
 */
#include "support/real_wordpress.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json/json.h"

namespace tavrin::testing {
namespace {

tl::expected<std::string, std::string> env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  if (value == nullptr || *value == '\0') {
    return tl::unexpected(std::string(name) +
                          " is not set: run the tests through scripts/with-test-services");
  }
  return std::string(value);
}

std::string text(const json::Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

tl::expected<std::vector<WpFixtureItem>, std::string> items(const json::Json& fixture, const char* key) {
  auto list = fixture.find(key);
  // Each list key must exist and hold an array; an empty array simply gives no items.
  if (list == fixture.end() || !list->is_array()) {
    return tl::unexpected(std::string("the fixture has no list \"") + key + "\"");
  }
  std::vector<WpFixtureItem> result;
  for (const auto& entry : *list) {
    auto id = entry.find("id");
    // One entry without an integer id rejects the whole list, not just that entry.
    if (!entry.is_object() || id == entry.end() || !id->is_number_integer()) {
      return tl::unexpected(std::string("an entry of \"") + key + "\" has no integer id");
    }
    WpFixtureItem item{id->get<std::int64_t>(), text(entry, "type"), text(entry, "status"),
                       text(entry, "slug"),     text(entry, "title"), text(entry, "link"),
                       text(entry, "date_gmt"), text(entry, "content"), {}};
    // links is optional; each link's url, text and rel fall back to empty.
    if (auto links = entry.find("links"); links != entry.end() && links->is_array()) {
      for (const auto& link : *links) {
        item.links.push_back({text(link, "url"), text(link, "text"), text(link, "rel")});
      }
    }
    result.push_back(std::move(item));
  }
  return result;
}

}  // namespace

tl::expected<RealWordPress, std::string> real_wordpress() {
  RealWordPress wp;
  // Pairs each variable with the field it fills; the first unset one, in this order, ends the
  // call.
  for (auto [name, field] : {std::pair{"TAVRIN_WP_URL", &wp.url},
                             {"TAVRIN_WP_USER", &wp.user},
                             {"TAVRIN_WP_APP_PASSWORD", &wp.app_password},
                             {"TAVRIN_WP_READER_USER", &wp.reader_user},
                             {"TAVRIN_WP_READER_APP_PASSWORD", &wp.reader_app_password},
                             {"TAVRIN_WP_AUTHOR_USER", &wp.author_user},
                             {"TAVRIN_WP_AUTHOR_APP_PASSWORD", &wp.author_app_password}}) {
    auto value = env(name);
    if (!value) return tl::unexpected(value.error());
    *field = *value;
  }
  auto fixture_path = env("TAVRIN_WP_FIXTURE");
  if (!fixture_path) return tl::unexpected(fixture_path.error());
  std::ifstream file(*fixture_path);
  std::stringstream content;
  content << file.rdbuf();
  // A file that cannot be opened leaves the stream failed, so this check also catches a missing
  // path.
  if (!file) return tl::unexpected("cannot read the fixture " + *fixture_path);
  auto fixture = json::parse(content.str());
  if (!fixture) return tl::unexpected("the fixture is not JSON: " + fixture.error());

  // posts, pages and drafts are all required.
  for (auto [key, list] : {std::pair{"posts", &wp.posts}, {"pages", &wp.pages}, {"drafts", &wp.drafts}}) {
    auto read = items(*fixture, key);
    if (!read) return tl::unexpected(read.error());
    *list = std::move(*read);
  }
  return wp;
}

}  // namespace tavrin::testing
