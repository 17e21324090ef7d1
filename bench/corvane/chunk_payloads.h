// Payloads shaped like the application's chunks, for benchmarks that store points the
// way the application does: chunk_index, content of about 1 KB, heading, id, post_id,
// post_title, post_url and site_id, six chunks per post. Deterministic for a generator
// state; not synchronised.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/vector_data.h"

namespace corvane_bench {

// About 1 KB of words, different per call.
std::string chunk_content(tavrin::testing::SeededRandom& random);
// The payload of chunk `i` of one site.
nlohmann::json chunk_payload(std::uint64_t i, tavrin::testing::SeededRandom& random);

}  // namespace corvane_bench
