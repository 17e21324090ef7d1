// What grouping writes into one transaction saves on the hot inserts of processing:
// 10,000 chunk rows and 10,000 embedding rows (1536 dimensions), committed one by one,
// in batches of 50 (one embedding batch), or in one transaction.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "storage/db/database.h"
#include "support/temp_dir.h"

namespace {

using tavrin::storage::db::Database;
using tavrin::storage::db::DbResult;
using tavrin::storage::db::Tx;
using namespace tavrin::storage;

// make_chunk turns row i into post i / 10 and chunk i % 10, so 10,000 rows make 1,000 posts of ten
// chunks; for example i = 4321 in "site3" gives id "site3_432_1".
constexpr int kRows = 10'000;
constexpr int kDimension = 1536;

// One temporary database per benchmark run, shared by its iterations.
struct Fixture {
  tavrin::testing::TempDir dir;
  std::unique_ptr<Database> db = Database::open(dir / "tavrin.db").value();
  int sites = 0;

  // Each call makes a new id ("site1", "site2", ...), so each iteration's chunk ids are new to the
  // database.
  std::string new_site() {
    auto id = "site" + std::to_string(++sites);
    (void)db->create_site({id, "n", "https://example.com", "u", "[stored]", std::nullopt, "2026-01-01T00:00:00+00:00"});
    return id;
  }
};

models::Chunk make_chunk(const std::string& site, int i) {
  models::Chunk c;
  c.site_id = site;
  c.post_id = i / 10;
  c.chunk_index = i % 10;
  c.id = site + "_" + std::to_string(c.post_id) + "_" + std::to_string(c.chunk_index);
  c.heading = "Section heading";
  c.content = std::string(1200, 'x');
  c.content_hash = std::string(64, 'a');
  c.word_count = 200;
  c.token_count = 260;
  c.created_at = "2026-01-01T00:00:00+00:00";
  return c;
}

// Runs `write(repositories, i)` for every row, `batch` rows per transaction (1: each
// call commits on its own, without the transaction helper).
template <class Write>
void write_rows(const Database& db, int batch, Write write) {
  // With a batch of 1, each write goes to the Database itself and commits alone.
  if (batch == 1) {
    for (int i = 0; i < kRows; ++i) {
      if (!write(db, i)) std::abort();
    }
    return;
  }
  // A batch of 50 makes 200 transactions and kRows makes one; std::min stops the last batch at
  // kRows. The first failed write returns its error out of the transaction's function, and the
  // benchmark aborts.
  for (int start = 0; start < kRows; start += batch) {
    auto done = db.transaction([&](Tx& tx) -> DbResult<void> {
      for (int i = start; i < std::min(kRows, start + batch); ++i) {
        if (auto r = write(tx, i); !r) return r;
      }
      return {};
    });
    if (!done) std::abort();
  }
}

void BM_ChunkInserts(benchmark::State& state) {
  Fixture f;
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto site = f.new_site();
    state.ResumeTiming();
    // The generic lambda takes either the Database or a Tx, whichever write_rows passes.
    write_rows(*f.db, batch, [&](const auto& repo, int i) { return repo.create_chunk(make_chunk(site, i)); });
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_EmbeddingInserts(benchmark::State& state) {
  Fixture f;
  const int batch = static_cast<int>(state.range(0));
  std::vector<float> vector(kDimension, 0.25f);
  for (auto _ : state) {
    state.PauseTiming();
    auto site = f.new_site();
    // The chunk rows are written in one untimed transaction first, because each embedding row
    // names a chunk id that the next lambda rebuilds with make_chunk's formula.
    write_rows(*f.db, kRows, [&](const auto& repo, int i) { return repo.create_chunk(make_chunk(site, i)); });
    state.ResumeTiming();
    write_rows(*f.db, batch, [&](const auto& repo, int i) {
      auto chunk_id = site + "_" + std::to_string(i / 10) + "_" + std::to_string(i % 10);
      return repo.create_chunk_embedding({chunk_id, vector, "text-embedding-3-small", kDimension,
                                          "2026-01-01T00:00:00+00:00"});
    });
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Three iterations for each of the three batch sizes.
BENCHMARK(BM_ChunkInserts)->ArgName("rows_per_tx")->Arg(1)->Arg(50)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmbeddingInserts)->ArgName("rows_per_tx")->Arg(1)->Arg(50)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
