// `SearchQuality`: how much effort a search spends. k is the number of hits asked for;
// products saturate instead of overflowing.
//   Quick       graph search, ef = max(2k, 64)
//   Standard    graph search, ef = max(4k, 128)  (what a collection search uses)
//   Thorough    graph search, ef = max(16k, 512)
//   Exhaustive  exact scan of the cached vectors
//   CustomEf    graph search, ef = max(ef, k)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvane_core::hnsw {

struct SearchQuality {
  enum class Level : std::uint8_t { Quick = 0, Standard = 1, Thorough = 2, Exhaustive = 3, CustomEf = 4 };

  Level level;
  std::size_t custom_ef = 0;  // CustomEf only

  static constexpr SearchQuality quick() { return {Level::Quick}; }
  static constexpr SearchQuality standard() { return {Level::Standard}; }
  static constexpr SearchQuality thorough() { return {Level::Thorough}; }
  static constexpr SearchQuality exhaustive() { return {Level::Exhaustive}; }
  static constexpr SearchQuality custom(std::size_t ef) { return {Level::CustomEf, ef}; }

  // The beam width for k hits (meaningless for Exhaustive).
  constexpr std::size_t ef_for(std::size_t k) const {
    switch (level) {
      case Level::Quick:
        return std::max(times(k, 2), std::size_t{64});
      case Level::Standard:
        return std::max(times(k, 4), std::size_t{128});
      case Level::Thorough:
        return std::max(times(k, 16), std::size_t{512});
      case Level::CustomEf:
        return std::max(custom_ef, k);
      case Level::Exhaustive:
        break;
    }
    return k;
  }

 private:
  static constexpr std::size_t times(std::size_t k, std::size_t factor) {
    return k > std::numeric_limits<std::size_t>::max() / factor ? std::numeric_limits<std::size_t>::max()
                                                                : k * factor;
  }
};

}  // namespace corvane_core::hnsw
