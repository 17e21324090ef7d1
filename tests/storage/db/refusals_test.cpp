// Rows the schema refuses: a row whose site (or chunk) does not exist, and an id that is
// already taken, each with SQLite's own text.
#include <gtest/gtest.h>

#include <functional>

#include "db_fixture.h"

namespace tavrin::storage::db::testing {
namespace {

// This is SQLite's text for a write whose parent row is missing. Seeing it shows that foreign key
// enforcement is on for the connection.
constexpr std::string_view kForeignKey = "FOREIGN KEY constraint failed";

// One write the schema must refuse, paired with the error message it is expected to fail with.
struct Refusal {
  std::string name;
  std::function<DbResult<void>(const Database&)> write;  // against a database holding site "s1"
  std::string expected;

  friend void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }
};

class Refusals : public DbTest, public ::testing::WithParamInterface<Refusal> {
 public:
  // The cases are built in a function so that the lambdas can capture the shared timestamp t and
  // the orphan helper.
  static std::vector<Refusal> cases() {
    const std::string t = "2026-01-01T00:00:00+00:00";
    // Takes a record by value and points it at a site that does not exist, so the job case differs
    // from a valid job only in its site.
    auto orphan = [](auto record) {
      record.site_id = "no-site";
      return record;
    };
    // The test body added s1, so creating it again collides with the existing id.
    return {
        {"site_taken_id", [](const Database& db) { return db.create_site({"s1", "n", "u", "a", "[stored]", {}, "t"}); },
         "UNIQUE constraint failed: sites.id"},
        {"post_of_unknown_site", [](const Database& db) { return db.upsert_post(post("no-site", 1)); },
         std::string(kForeignKey)},
        {"chunk_of_unknown_site", [](const Database& db) { return db.create_chunk(chunk("no-site", 1, 0)); },
         std::string(kForeignKey)},
        {"embedding_of_unknown_chunk",
         [t](const Database& db) { return db.create_chunk_embedding({"no-chunk", {1.0f}, "m", 1, t}); },
         std::string(kForeignKey)},
        {"link_of_unknown_site",
         [t](const Database& db) {
           return db.create_existing_link({"l1", "no-site", 1, 2, "https://x/2", "two", true, t});
         },
         std::string(kForeignKey)},
        {"profile_of_unknown_site", [](const Database& db) { return db.upsert_site_profile(profile("no-site")); },
         std::string(kForeignKey)},
        {"plugin_row_of_unknown_site",
         [](const Database& db) { return db.upsert_plugin_capabilities(capabilities("no-site")); },
         std::string(kForeignKey)},
        {"opportunity_of_unknown_site",
         [](const Database& db) { return db.create_opportunity(opportunity("o1", "no-site", 0.5)); },
         std::string(kForeignKey)},
        {"opportunity_taken_id",
         [](const Database& db) -> DbResult<void> {
           // The first insert must succeed. If it fails, its own error is returned and will not
           // match the expected text.
           if (auto first = db.create_opportunity(opportunity("o1", "s1", 0.1)); !first) return first;
           return db.create_opportunity(opportunity("o1", "s1", 0.2));
         },
         "UNIQUE constraint failed: opportunities.id"},
        {"job_of_unknown_site",
         [orphan, t](const Database& db) {
           return db.create_job(orphan(models::Job{"j1", "s1", "crawling", "running", t, {}, {}}));
         },
         std::string(kForeignKey)},
        {"job_taken_id",
         [t](const Database& db) -> DbResult<void> {
           models::Job job{"j1", "s1", "crawling", "running", t, {}, {}};
           if (auto first = db.create_job(job); !first) return first;
           return db.create_job(job);
         },
         "UNIQUE constraint failed: jobs.id"},
    };
  }
};

// s1 is added before every write. The taken-id cases collide with it, and the other cases fail
// only because their parent is missing.
TEST_P(Refusals, AreSQLitesConstraintErrors) {
  add_site("s1");
  auto written = GetParam().write(*db_);
  ASSERT_FALSE(written) << "accepted";
  EXPECT_EQ(written.error().message, GetParam().expected);
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Rows, Refusals, ::testing::ValuesIn(Refusals::cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin::storage::db::testing
