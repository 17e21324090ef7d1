/*
 * Checks the file layer on a real temporary directory. FileWriter buffers small writes and passes
 * arrays larger than its buffer straight to the file, flushing what it holds first.
 * AtomicFileWriter writes to a temporary file and puts it in place of the target only on commit,
 * so the old target stays readable until then. FileReader reads at a position through its own
 * buffer against a length taken at open. FileContents keeps the bytes of the file as it was
 * opened. Errors from the system surface as IoError kinds and messages, such as NotFound for a
 * missing path.
 */
#include "corvane_core/io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane_core::io {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempDir;

std::vector<std::uint8_t> file_bytes(const fs::path& path) { return *read_file(path); }

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

TEST(FileWriter, BuffersUntilFlushAndWritesLargeValuesDirectly) {
  TempDir dir;
  // A 16-byte buffer makes the 8-byte value fit but the 400-byte float array overflow it.
  auto writer = FileWriter::create(dir / "f", 16);
  ASSERT_TRUE(writer);
  writer->put_u64(1);
  EXPECT_EQ(*writer->file_length(), 0u);  // still buffered
  std::vector<float> big(100, 2.0f);
  writer->put_f32s(big);  // larger than the buffer: written through
  // 408 bytes: the buffered u64 was written out before the large array, so the bytes keep the
  // order of the calls.
  EXPECT_EQ(*writer->file_length(), 8u + 400u);
  writer->put_u32(3);
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(*writer->file_length(), 412u);
  ASSERT_TRUE(writer->close());

  const auto bytes = file_bytes(dir / "f");
  ByteReader reader(bytes);
  EXPECT_EQ(*reader.get_u64(), 1u);
  std::vector<float> back(100);
  ASSERT_TRUE(reader.get_f32s(back));
  EXPECT_EQ(back, big);
  EXPECT_EQ(*reader.get_u32(), 3u);
}

TEST(FileWriter, AppendKeepsExistingBytes) {
  TempDir dir;
  {
    auto writer = FileWriter::create(dir / "log");
    writer->put_u8(1);
  }  // closing writes out the buffer
  {
    auto writer = FileWriter::open_append(dir / "log");
    ASSERT_TRUE(writer);
    writer->put_u8(2);
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(*writer->file_length(), 2u);
  }
  EXPECT_EQ(file_bytes(dir / "log"), (std::vector<std::uint8_t>{1, 2}));
}

// /dev/full accepts the open and fails every write with ENOSPC: the failure of buffered
// bytes must surface at flush, not vanish.
TEST(FileWriter, WriteFailureIsReportedAtFlushAndStaysReported) {
  // Opening /dev/full succeeds, and every write to it fails with ENOSPC.
  auto writer = FileWriter::open_append("/dev/full");
  ASSERT_TRUE(writer) << "needs /dev/full";
  writer->put_u64(42);
  auto flushed = writer->flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message(), "No space left on device");
  writer->put_u8(1);
  // A failed flush leaves the writer failed: later bytes do not clear the error, and close reports
  // it again.
  EXPECT_FALSE(writer->close());
}

TEST(FileWriter, CreateInMissingDirectoryIsNotFound) {
  TempDir dir;
  auto writer = FileWriter::create(dir / "missing" / "f");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().kind(), IoErrorKind::NotFound);
}

TEST(AtomicFileWriter, CommitReplacesTheTargetWhole) {
  TempDir dir;
  std::ofstream(dir / "index") << "old contents";
  auto writer = AtomicFileWriter::create(dir / "index");
  ASSERT_TRUE(writer);
  writer->put_u32(1);
  // Until the commit the old file is intact.
  EXPECT_EQ(file_bytes(dir / "index").size(), 12u);
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(file_bytes(dir / "index"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  // Only the target remains after the commit, so the temporary file was renamed into place rather
  // than copied and left behind.
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"index"});
}

TEST(AtomicFileWriter, AbandonedWriteLeavesTargetAndNoTemporaryFile) {
  TempDir dir;
  std::ofstream(dir / "index") << "old";
  {
    auto writer = AtomicFileWriter::create(dir / "index");
    ASSERT_TRUE(writer);
    writer->put_u64(7);
  }
  EXPECT_EQ(file_bytes(dir / "index").size(), 3u);
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"index"});
}

TEST(AtomicFileWriter, FailedRenameKeepsTargetAndRemovesTemporary) {
  TempDir dir;
  // Renaming a file onto a directory fails, which forces commit to fail after the temporary file
  // exists.
  fs::create_directory(dir / "target");  // a directory cannot be replaced by a file
  {
    auto writer = AtomicFileWriter::create(dir / "target");
    ASSERT_TRUE(writer);
    writer->put_u8(1);
    EXPECT_FALSE(writer->commit());
  }
  EXPECT_TRUE(fs::is_directory(dir / "target"));
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"target"});
}

TEST(FileReader, PositionedBufferedAndDirectReads) {
  TempDir dir;
  {
    auto writer = FileWriter::create(dir / "data");
    for (std::uint32_t i = 0; i < 10000; ++i) writer->put_u32(i);
  }
  // A 64-byte buffer is far smaller than the 40000-byte file, so the seeks and the array read
  // below go beyond what it holds.
  auto reader = FileReader::open(dir / "data", 64);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->length(), 40000u);
  EXPECT_EQ(*reader->get_u32(), 0u);
  reader->seek(4 * 5000);
  EXPECT_EQ(*reader->get_u32(), 5000u);
  std::vector<std::uint32_t> many(3000);  // larger than the buffer
  ASSERT_TRUE(reader->get_u32s(many));
  EXPECT_EQ(many.front(), 5001u);
  EXPECT_EQ(many.back(), 8000u);
  // The array ended at value 8000, so the position is at 8001; skipping 999 values lands on 9000.
  ASSERT_TRUE(reader->skip(4 * 999));
  EXPECT_EQ(*reader->get_u32(), 9000u);
  reader->seek(4 * 3);
  EXPECT_EQ(*reader->get_u32(), 3u);  // backwards, out of the buffer
}

TEST(FileReader, ReadsPastTheEndFailWithoutConsuming) {
  TempDir dir;
  { auto writer = FileWriter::create(dir / "short"); writer->put_u32(9); writer->put_u8(1); }
  auto reader = FileReader::open(dir / "short");
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader->get_u32(), 9u);
  auto tail = reader->get_u32();
  ASSERT_FALSE(tail);
  EXPECT_EQ(tail.error().message(), "failed to fill whole buffer");
  // The failed u32 read at offset 4 of a 5-byte file consumed nothing, so the single byte left can
  // still be read.
  EXPECT_EQ(reader->position(), 4u);
  EXPECT_EQ(*reader->get_u8(), 1u);
  EXPECT_FALSE(reader->get_u8());
  // Seeking past the end is not itself an error; it leaves no bytes to read.
  reader->seek(100);
  EXPECT_EQ(reader->remaining(), 0u);
  EXPECT_FALSE(reader->get_u8());
}

TEST(FileReader, RefreshLengthSeesAppendedBytes) {
  TempDir dir;
  auto writer = FileWriter::create(dir / "log");
  writer->put_u8(1);
  ASSERT_TRUE(writer->flush());
  auto reader = FileReader::open(dir / "log");
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader->get_u8(), 1u);
  writer->put_u8(2);
  ASSERT_TRUE(writer->flush());
  // The reader still uses the length it took at open, so the appended byte is out of range until
  // refresh_length reads the file size again.
  EXPECT_FALSE(reader->get_u8());  // the length was taken at open
  ASSERT_TRUE(reader->refresh_length());
  EXPECT_EQ(*reader->get_u8(), 2u);
}

TEST(FileReader, MissingFileIsNotFound) {
  TempDir dir;
  auto reader = FileReader::open(dir / "nope");
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().kind(), IoErrorKind::NotFound);
  auto whole = read_file(dir / "nope");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message(), "No such file or directory");
}

TEST(FileContents, HoldsTheFileAsOpenedThroughReplacementAndRemoval) {
  TempDir dir;
  const std::vector<std::uint8_t> first(100'000, 7);
  {
    auto out = AtomicFileWriter::create(dir / "f");
    out->put_bytes(first);
    ASSERT_TRUE(out->commit());
  }
  auto contents = FileContents::open(dir / "f");
  ASSERT_TRUE(contents) << contents.error().message();
  {
    auto out = AtomicFileWriter::create(dir / "f");
    out->put_u8(1);
    ASSERT_TRUE(out->commit());
  }
  // The path now holds the one-byte replacement, yet the contents opened earlier must still show
  // the original 100000 bytes, even after the path is removed.
  EXPECT_EQ(file_bytes(dir / "f"), std::vector<std::uint8_t>{1});
  const auto bytes = (*contents)->bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), first);
  fs::remove(dir / "f");
  EXPECT_EQ((*contents)->bytes().back(), 7u);
}

TEST(FileContents, EmptyAndMissingFiles) {
  TempDir dir;
  { std::ofstream create(dir / "empty"); }
  auto empty = FileContents::open(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->bytes().empty());
  auto missing = FileContents::open(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST(Directories, CreatesEveryMissingLevel) {
  TempDir dir;
  ASSERT_TRUE(create_directory_tree(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  ASSERT_TRUE(create_directory_tree(dir / "a"));  // existing: fine
  std::ofstream(dir / "file") << "x";
  // Fails because one level of the path is a regular file, which cannot hold a subdirectory.
  EXPECT_FALSE(create_directory_tree(dir / "file" / "sub"));
}

}  // namespace
}  // namespace corvane_core::io
