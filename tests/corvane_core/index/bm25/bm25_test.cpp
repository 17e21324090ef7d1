/*
 * Pins the behaviour of Bm25Index through its counters and lookups. add_document splits text into
 * per-document term counts and a length, adds the id to each term's posting list, and keeps a
 * running document count and total length. remove_document undoes only the terms of the version
 * currently stored. Each test starts from a fresh index, so every expected total follows from that
 * test's own adds and removes.
 */
#include <gtest/gtest.h>

#include "corvane_core/index/bm25.h"

namespace corvane_core::bm25 {
namespace {

TEST(Bm25Index, AddingCountsTermsAndLengths) {
  Bm25Index index;
  EXPECT_EQ(index.k1(), 1.2f);
  EXPECT_EQ(index.b(), 0.75f);
  // Punctuation splits the text and single-byte pieces ("a", "b") are dropped, leaving hello,
  // world, 42 and x9 for a length of 4; with document 2's three tokens the total is 7.
  index.add_document(1, "Hello, World! a b 42 x9");
  index.add_document(2, "hello hello again");
  EXPECT_EQ(index.document_count(), 2u);
  EXPECT_EQ(index.total_length(), 7u);
  EXPECT_EQ(index.document(1), (Bm25Document{{{"42", 1}, {"hello", 1}, {"world", 1}, {"x9", 1}}, 4}));
  EXPECT_EQ(index.document(2), (Bm25Document{{{"again", 1}, {"hello", 2}}, 3}));
  EXPECT_EQ(index.postings("hello")->documents, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_FALSE(index.postings("a"));
  // Five distinct terms: 42, hello, world, x9 and again.
  EXPECT_EQ(index.term_count(), 5u);
}

TEST(Bm25Index, TextWithoutTokensChangesNothing) {
  Bm25Index index;
  index.add_document(1, "first text");
  // A text whose every piece is dropped leaves the earlier version of id 1 in place, and the empty
  // text never creates id 2.
  index.add_document(1, "a b c ! 7");
  index.add_document(2, "");
  EXPECT_EQ(index.document_count(), 1u);
  EXPECT_EQ(index.total_length(), 2u);
  EXPECT_EQ(index.document(1)->length, 2u);
  EXPECT_FALSE(index.document(2));
}

TEST(Bm25Index, ReAddingReplacesTheDocumentButKeepsOldPostings) {
  Bm25Index index;
  index.add_document(1, "old words here");
  index.add_document(2, "other words");
  // Replacing id 1 takes its old length 3 off the total and adds 2, so the total becomes 2 + 2 =
  // 4.
  index.add_document(1, "new text");
  EXPECT_EQ(index.document_count(), 2u);
  EXPECT_EQ(index.total_length(), 4u);
  EXPECT_EQ(index.document(1), (Bm25Document{{{"new", 1}, {"text", 1}}, 2}));
  // Terms only the old text had still list the id.
  EXPECT_EQ(index.postings("old")->documents, (std::vector<std::uint32_t>{1}));
  // Removing the new document clears only the new document's terms.
  index.remove_document(1);
  // Only the lists of the stored version ("new", "text") lose id 1; "old" and "words" still hold
  // it.
  EXPECT_FALSE(index.postings("new"));
  EXPECT_EQ(index.postings("old")->documents, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(index.postings("words")->documents, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(index.document_count(), 1u);
  EXPECT_EQ(index.total_length(), 2u);
}

TEST(Bm25Index, RemovingDropsEmptyListsAndIgnoresUnknownIds) {
  Bm25Index index;
  index.add_document(1, "shared alone");
  index.add_document(2, "shared");
  // An unknown id is ignored and the count stays at 2.
  index.remove_document(7);
  EXPECT_EQ(index.document_count(), 2u);
  index.remove_document(1);
  EXPECT_FALSE(index.postings("alone"));
  EXPECT_EQ(index.postings("shared")->documents, (std::vector<std::uint32_t>{2}));
  index.remove_document(2);
  // Emptied lists are dropped, so no terms remain once both documents are gone.
  EXPECT_EQ(index.term_count(), 0u);
  EXPECT_EQ(index.document_count(), 0u);
  EXPECT_EQ(index.total_length(), 0u);
}

TEST(Bm25Index, ListsHoldTheLowThirtyTwoBitsOfIds) {
  Bm25Index index;
  // The document is kept under the full 64-bit id, 2^32 + 5, while its posting entry holds only 5.
  index.add_document((1ull << 32) + 5, "wide id");
  EXPECT_EQ(index.postings("wide")->documents, (std::vector<std::uint32_t>{5}));
  EXPECT_TRUE(index.document((1ull << 32) + 5));
  EXPECT_FALSE(index.document(5));
}

TEST(Bm25Index, ACommonTermsListBecomesABitmapAtAThousandDocuments) {
  Bm25Index index;
  // Each document adds a unique second word, so only "common" grows, to 999 ids.
  for (std::uint64_t id = 0; id < 999; ++id) index.add_document(id, "common word" + std::to_string(id));
  EXPECT_FALSE(index.postings("common")->bitmap);
  // The thousandth id switches the list to a bitmap.
  index.add_document(999, "common");
  auto postings = index.postings("common");
  EXPECT_TRUE(postings->bitmap);
  ASSERT_EQ(postings->documents.size(), 1000u);
  EXPECT_EQ(postings->documents.front(), 0u);
  EXPECT_EQ(postings->documents.back(), 999u);
  // Never turned back, even far below the threshold.
  for (std::uint64_t id = 0; id < 998; ++id) index.remove_document(id);
  EXPECT_TRUE(index.postings("common")->bitmap);
  EXPECT_EQ(index.postings("common")->documents, (std::vector<std::uint32_t>{998, 999}));
}

}  // namespace
}  // namespace corvane_core::bm25
