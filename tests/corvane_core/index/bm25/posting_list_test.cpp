/*
 * Drives one PostingList through its sorted-vector form and then its bitmap form, checking that
 * insert, remove, contains, size and documents behave as a set of 32-bit values in both.
 */
#include <gtest/gtest.h>

#include "corvane_core/index/posting_list.h"

namespace corvane_core::bm25 {
namespace {

TEST(PostingList, BehavesAsASetInBothForms) {
  PostingList list;
  // The repeated 7 is stored once, giving a size of 3.
  for (std::uint32_t value : {7u, 3u, 7u, 0xFFFFFFFFu}) list.insert(value);
  EXPECT_FALSE(list.is_bitmap());
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(list.contains(3));
  list.remove(3);
  list.remove(42);
  EXPECT_EQ(list.documents(), (std::vector<std::uint32_t>{7, 0xFFFFFFFFu}));

  // 2 + 997 = 999 entries.
  for (std::uint32_t value = 100; value < 1097; ++value) list.insert(value);
  EXPECT_FALSE(list.is_bitmap());  // 999 entries
  list.insert(5000);
  EXPECT_TRUE(list.is_bitmap());
  EXPECT_EQ(list.size(), 1000u);
  EXPECT_TRUE(list.contains(0xFFFFFFFFu));
  EXPECT_TRUE(list.contains(5000));
  EXPECT_FALSE(list.contains(3));
  // The repeated 5000 leaves the size at 1000, and removing 100 brings it to 999.
  list.insert(5000);
  list.remove(100);
  EXPECT_EQ(list.size(), 999u);
  const auto documents = list.documents();
  EXPECT_TRUE(std::is_sorted(documents.begin(), documents.end()));
  EXPECT_EQ(documents.front(), 7u);

  PostingList moved = std::move(list);
  EXPECT_TRUE(moved.is_bitmap());
  EXPECT_EQ(moved.size(), 999u);
}

}  // namespace
}  // namespace corvane_core::bm25
