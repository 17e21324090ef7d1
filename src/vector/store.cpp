/*
 * Keeps each site's embedded chunks in a collection of its own in a corvane_core database, with
 * the collection named from the site id. Every engine call runs on the runtime's blocking pool
 * through on_blocking_pool, which turns a thrown exception into an error. A write ensures the
 * collection exists, upserts and flushes the points, and only then writes the index marker file,
 * so a collection cut short has points but no marker. Searches read hit payloads through a
 * DocumentCache keyed by collection name; writes and deletes clear that collection's entry.
 */
#include "vector/store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/models.h"
#include "corvane_core/database.h"
#include "logging.h"
#include "runtime.h"

namespace tavrin::vector {
namespace {

constexpr std::string_view kTarget = "tavrin::vector::store";
constexpr std::size_t kDefaultDimension = 1536;

using Engine = std::shared_ptr<corvane_core::Database>;

// Runs `fn` (returning a Result) on the blocking pool and waits for it; a task that
// throws instead of returning becomes "Task join error: {}".
template <class F>
auto on_blocking_pool(F fn) -> std::invoke_result_t<F> {
  // Any exception escaping run_blocking becomes an error value, so callers only ever see the
  // Result.
  try {
    return Runtime::global().run_blocking(std::move(fn));
  } catch (const std::exception& e) {
    return tl::unexpected(fmt::format("Task join error: {}", e.what()));
  } catch (...) {
    return tl::unexpected(std::string("Task join error: unknown panic"));
  }
}

// Names are sorted so the log line does not depend on the engine's order: {"b", "a"} logs as ["a",
// "b"].
std::string quoted_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const auto& name : names) quoted.push_back(fmt::format("\"{}\"", name));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// Creates or truncates `path` and writes `content`; the error is the system's text.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content) {
  // O_TRUNC rewrites an existing file from empty, and O_CLOEXEC keeps the descriptor out of child
  // processes.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tl::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < content.size()) {
    auto n = ::write(fd, content.data() + done, content.size() - done);
    // A write interrupted by a signal before it wrote anything is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      int error = errno;
      ::close(fd);
      return tl::unexpected(std::string(std::strerror(error)));
    }
    // write may accept only part of the buffer, so the loop continues from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return tl::unexpected(std::string(std::strerror(errno)));
  return {};
}

// A collection whose last write stopped before its marker was loaded without its saved
// index: a search of it finds nothing, or only part, until the site is processed again.
void warn_if_cut_short(const corvane_core::Collection& collection, const std::string& name) {
  std::error_code ec;
  // An empty collection has no index to lose. An error while looking for the marker counts as no
  // marker, so it does warn.
  if (collection.config().point_count == 0 || std::filesystem::exists(collection.path() / kIndexMarkerFile, ec)) return;
  logging::warn(kTarget,
                "Searching collection {} whose last write did not complete (no {} marker): results may be incomplete "
                "until the site is processed again",
                name, kIndexMarkerFile);
}

corvane_core::Point to_point(std::uint64_t id, const ChunkDocument& document) {
  return corvane_core::Point{id, document.embedding, document.payload()};
}

}  // namespace

// A point's document as its payload gives it (without a score), or none when the point
// has no payload. A payload that cannot be read is not kept: the next search tries again.
struct VectorStore::DocumentCache {
  using Documents = std::unordered_map<std::uint64_t, std::optional<ChunkSearchResult>>;

  // The document is returned as a copy, so a caller setting its score never changes the cached
  // entry.
  std::optional<ChunkSearchResult> document(const std::string& name, const corvane_core::Collection& collection,
                                            std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      const Documents& known = by_collection[name];
      if (auto found = known.find(id); found != known.end()) return found->second;
    }
    // The payload is read outside the lock, so lookups by other threads are not held up by the
    // engine read.
    auto payload = collection.payload(id);
    if (!payload) return std::nullopt;
    std::optional<ChunkSearchResult> document;
    // A score of 0 is a placeholder; search_chunks sets the real score on its own copy.
    if (*payload) document = ChunkSearchResult::from_payload(**payload, 0.0f);
    std::lock_guard lock(mutex);
    // When two threads read the same point, emplace keeps the first entry and ignores the second.
    by_collection[name].emplace(id, document);
    return document;
  }

  // Dropping a collection's whole map makes every later lookup in it read the engine again.
  void forget(const std::string& name) {
    std::lock_guard lock(mutex);
    by_collection.erase(name);
  }

  std::mutex mutex;
  std::unordered_map<std::string, Documents> by_collection;
};

VectorStore::VectorStore(std::filesystem::path path, std::shared_ptr<corvane_core::Database> db, std::size_t dimension)
    : path_(std::move(path)), db_(std::move(db)), dimension_(dimension), documents_(std::make_shared<DocumentCache>()) {}

// Hyphens become underscores and every other character is kept: site id "ab-12" gives
// "chunks_ab_12".
std::string VectorStore::collection_name(std::string_view site_id) {
  std::string name = "chunks_";
  name.reserve(name.size() + site_id.size());
  for (char c : site_id) name.push_back(c == '-' ? '_' : c);
  return name;
}

Result<VectorStore> VectorStore::open(std::filesystem::path path, std::size_t dimension) {
  std::string text = path.string();
  logging::info(kTarget, "Opening Corvane at path: {}", text);
  auto engine = on_blocking_pool([text]() -> Result<Engine> {
    auto opened = corvane_core::Database::open(text);
    if (!opened) return tl::unexpected(opened.error().message());
    Engine db(std::move(*opened));
    // A failure to load existing collections is only logged; the store still opens with whatever
    // collections the engine then lists.
    if (auto loaded = db->load_collections(); !loaded) {
      logging::warn(kTarget, "Failed to load collections: {}", loaded.error().message());
    }
    auto names = db->list_collections();
    logging::info(kTarget, "Corvane opened with {} collections: {}", names.size(), quoted_names(names));
    return db;
  });
  if (!engine) return tl::unexpected(engine.error());
  return VectorStore(std::move(path), std::move(*engine), dimension);
}

Result<void> VectorStore::ensure_site_table(std::string_view site_id) const {
  // An existing collection is returned as it is, whatever its dimension. A new one uses cosine
  // distance and the store's dimension.
  return on_blocking_pool([db = db_, name = collection_name(site_id), dimension = dimension_]() -> Result<void> {
    if (db->get_collection(name)) return {};
    auto created = db->create_collection(name, dimension, corvane_core::DistanceMetric::Cosine);
    if (!created) return tl::unexpected(created.error().message());
    return {};
  });
}

Result<void> VectorStore::add_chunks(std::string_view site_id, const std::vector<ChunkDocument>& chunks) const {
  // An empty batch touches nothing: no collection is made and no marker is written.
  if (chunks.empty()) return {};
  if (auto ensured = ensure_site_table(site_id); !ensured) return ensured;

  auto name = collection_name(site_id);
  std::vector<corvane_core::Point> points;
  points.reserve(chunks.size());
  // Point ids are the chunks' positions in this call, from 0 to n-1.
  for (std::size_t i = 0; i < chunks.size(); ++i) points.push_back(to_point(i, chunks[i]));

  // The task captures the engine and the cache by shared pointer, which keeps both alive while it
  // runs on the pool.
  auto written = on_blocking_pool([db = db_, documents = documents_, name,
                                   points = std::move(points)]() mutable -> Result<void> {
    auto collection = db->get_collection(name);
    if (!collection) return tl::unexpected(std::string("Collection not found"));
    auto upserted = collection->upsert(std::move(points));
    // Even a failed upsert may have replaced some of the points.
    documents->forget(name);
    if (!upserted) return tl::unexpected(upserted.error().message());
    // The flush comes before the marker, so a marker is written only after a successful flush.
    if (auto flushed = collection->flush(); !flushed) return tl::unexpected(flushed.error().message());
    return {};
  });
  if (!written) return written;
  return write_index_marker(name);
}

Result<void> VectorStore::write_index_marker(const std::string& collection) const {
  auto dir = path_ / collection;
  std::error_code ec;
  // A marker whose target cannot be examined counts as absent: the write then reports why.
  bool has_marker = std::filesystem::exists(dir / kIndexMarkerFile, ec);
  // An error while checking for the graph reads as no graph, so no marker is written.
  bool has_graph = std::filesystem::exists(dir / kIndexGraphFile, ec);
  // No marker is written while the engine has no graph file, and an existing marker is left alone;
  // both cases count as success.
  if (has_marker || !has_graph) return {};

  if (auto written = write_whole_file(dir / kIndexMarkerFile, kIndexMarkerContent); !written) {
    return tl::unexpected(fmt::format("Failed to create hnsw.bin marker: {}", written.error()));
  }
  logging::info(kTarget, "Created hnsw.bin marker for collection {}", collection);
  return {};
}

Result<std::vector<ChunkSearchResult>> VectorStore::search_chunks(std::string_view site_id, std::vector<float> query,
                                                                  std::size_t limit,
                                                                  std::vector<std::int64_t> exclude_post_ids) const {
  return on_blocking_pool([db = db_, documents = documents_, name = collection_name(site_id), query = std::move(query),
                           limit, excluded = std::move(exclude_post_ids)]() -> Result<std::vector<ChunkSearchResult>> {
    std::vector<ChunkSearchResult> results;
    auto collection = db->get_collection(name);
    // A site without a collection gives an empty list rather than an error.
    if (!collection) return results;
    warn_if_cut_short(*collection, name);
    // Twice the limit is fetched so that hits dropped below can be replaced: a limit of 5 asks for
    // 10 hits and keeps at most 5.
    auto hits = collection->search_ids(query, limit * 2);
    if (!hits) return tl::unexpected(hits.error().message());
    std::unordered_set<std::int64_t> skip(excluded.begin(), excluded.end());
    for (const auto& hit : *hits) {
      if (results.size() >= limit) break;
      auto document = documents->document(name, *collection, hit.point.id);
      // Points without a payload, payloads that could not be read, and chunks of excluded posts
      // are all skipped, so the results may hold fewer than limit.
      if (!document || skip.contains(document->post_id)) continue;
      document->set_score(hit.score);
      results.push_back(std::move(*document));
    }
    return results;
  });
}

Result<void> VectorStore::delete_site_chunks(std::string_view site_id) const {
  // The cache is cleared first, so it is cleared even when the drop fails.
  return on_blocking_pool([db = db_, documents = documents_, name = collection_name(site_id)]() -> Result<void> {
    documents->forget(name);
    // No collection can exist under a name the engine refuses: nothing to drop.
    if (!corvane_core::is_safe_collection_name(name)) return {};
    // Also a collection that failed to load: its files would otherwise be taken over
    // when the site's collection is made again.
    if (auto dropped = db->drop_collection(name); !dropped) return tl::unexpected(dropped.error().message());
    return {};
  });
}

// create decides whether a missing directory is made or reported as not initialized; every failure
// is wrapped as a vector-store CommandError.
tl::expected<VectorStore, CommandError> init_store(const AppHandle& app, std::size_t dimension, bool create) {
  auto fail = [](std::string message) { return tl::unexpected(CommandError::vector_store(std::move(message))); };
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail("No app data dir: the application data directory cannot be resolved");
  auto path = *data_dir / kStoreDirName;

  std::error_code ec;
  if (create) {
    std::filesystem::create_directories(path, ec);
    if (ec) return fail(fmt::format("Failed to create dir: {}", ec.message()));
  } else if (!std::filesystem::is_directory(path, ec)) {
    return fail("Vector store not initialized. Please process and embed content first.");
  }

  auto store = VectorStore::open(std::move(path), dimension);
  if (!store) return fail(std::move(store.error()));
  return std::move(*store);
}

std::size_t get_dimension_from_provider(const storage::db::Database& db) {
  auto setting = [&db](std::string_view key) {
    auto value = db.get_setting(key);
    // A failed read and an absent setting both give the empty string.
    return value && *value ? **value : std::string();
  };
  auto provider = setting("ai_provider");
  // Only the exact stored words count; the lookup must never fail.
  for (ai::ProviderType type : {ai::ProviderType::OpenAI, ai::ProviderType::Anthropic, ai::ProviderType::Gemini,
                                ai::ProviderType::Ollama}) {
    if (provider != type.word()) continue;
    // Gemini is asked with an empty model name, whatever embedding model is stored.
    auto model = type == ai::ProviderType::Gemini ? std::string() : setting("ai_embedding_model");
    return ai::embedding_dimension_for(type, model);
  }
  // An empty or unknown provider falls back to 1536.
  return kDefaultDimension;
}

}  // namespace tavrin::vector
