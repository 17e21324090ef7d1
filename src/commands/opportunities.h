// The review commands: get_opportunities pages through a site's opportunities joined with
// their source and target posts, update_opportunity_status sets one's status (the user's
// decision; "applied" stamps the time, any other status clears it), and
// get_total_opportunities_count counts them over all sites. None takes a job slot or
// contacts WordPress; any of them may run while a job works on the same site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "json/json.h"

namespace tavrin::commands {

inline constexpr std::uint32_t kDefaultOpportunitiesPerPage = 10;

// One opportunity with the titles, addresses and builder types of its two posts.
struct OpportunityResponse {
  std::string id;
  std::int64_t source_post_id = 0;
  std::string source_title;
  std::string source_url;
  std::optional<std::string> source_builder_type;
  std::int64_t target_post_id = 0;
  std::string target_title;
  std::string target_url;
  std::optional<std::string> target_builder_type;
  std::string keyword;
  std::optional<std::string> context;
  std::optional<double> score;  // none also when the stored score is not finite
  std::optional<std::string> ai_reasoning;
  std::string status;
  std::string created_at;
};
json::OrderedJson to_json(const OpportunityResponse& opportunity);

struct PaginatedOpportunities {
  std::vector<OpportunityResponse> items;
  std::uint32_t total = 0;  // the matching opportunities, whether or not their posts exist
  std::uint32_t page = 0;
  std::uint32_t per_page = 0;
  std::uint32_t total_pages = 0;  // 0 for a page size of 0
};
json::OrderedJson to_json(const PaginatedOpportunities& page);

// Page `page` (1 when none; 0 reads the first page and is echoed as 0) of `per_page`
// (10 when none) of the site's opportunities with exactly `status` (every status when
// none), best score first, then by id. Opportunities whose source or target post is not
// stored are left out of the page but counted. Error: "Database error: {}".
Result<PaginatedOpportunities> get_opportunities(AppState& state, const std::string& site_id,
                                                 const std::optional<std::string>& status,
                                                 std::optional<std::uint32_t> page,
                                                 std::optional<std::uint32_t> per_page);

// Sets the status (any text) and, for "applied", the applied time to now, else none. An
// unknown id changes nothing and is no error. Error: "Database error: {}".
Result<void> update_opportunity_status(AppState& state, const std::string& id, const std::string& status);

// The number of opportunities of every site with exactly `status` (every status when
// none), saturated to 32 bits. Error: "Database error: {}".
Result<std::uint32_t> get_total_opportunities_count(AppState& state, const std::optional<std::string>& status);

}  // namespace tavrin::commands
