// Whole-file copies of table files: plain and compressed, between disk and
// memory files, with progress reports.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/FileHandler.h"
#include "engine/files/FileList.h"
#include "support/EngineErrorCode.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

// The chunk size copies are expected to work in; the sizes used below sit at, just past and across
// multiples of it.
constexpr int64_t kChunk = 65536;

using strata_test::CodeOf;

// Partly compressible contents of the given size.
std::string Contents(int64_t size, unsigned seed = 7) {
  // A fixed seed makes every call with the same size and seed return identical text, which the
  // round trip compares against.
  std::mt19937 random(seed);
  std::string text(static_cast<size_t>(size), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Blocks of 97 bytes alternate between a repeating alphabet and random bytes, so compression
    // shrinks the data without making it trivial.
    text[i] = (i / 97) % 2 == 0 ? static_cast<char>('a' + i % 26) : static_cast<char>(random());
  }
  return text;
}

// text compressed at level 9 as one zlib stream.
std::string OneZlibStream(const std::string& text) {
  // compressBound gives the most output compress2 can need; size comes back as the real length and
  // the buffer is cut to it.
  std::string packed(compressBound(text.size()), '\0');
  uLongf size = packed.size();
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  packed.resize(size);
  return packed;
}

struct ProgressLog {
  std::vector<int> percents;
  // A plain function plus a data pointer, which here points to the log the percent is appended to.
  static void Record(void* data, int percent) {
    static_cast<ProgressLog*>(data)->percents.push_back(percent);
  }
};

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }
  void TearDown() override {
    // Memory files outlive their handlers, so the names used for them are deleted here before
    // checking that no file stayed listed.
    for (const char* name : {"src.mem", "dst.mem", "mid.mem"}) {
      FileList().DeleteByName(name, true);
    }
    EXPECT_EQ(FileList().Count(), 0u);
  }

  std::string PathOf(const std::string& name) const { return folder_ / name; }
  // The name a file of the given kind goes by.
  std::string NameOf(const std::string& base, bool in_memory) const {
    // Memory files go by a bare name, disk files by a full path inside the temporary folder.
    return in_memory ? base + ".mem" : PathOf(base + ".dat");
  }

  static void Fill(TFileHandler& file, const std::string& name, bool in_memory,
                   const std::string& text) {
    file.FileName = name;
    file.InMemory = in_memory;
    // CreateNew leaves the handler open, so the filled file stays open for the caller, which the
    // copy calls need.
    file.CreateNew();
    TFileGuard guard(file);
    file.SeekTo(SEEK_FROM_START, 0);
    if (!text.empty()) file.WriteBytes(text.data(), static_cast<int64_t>(text.size()));
  }
  static std::string ReadAll(const std::string& name, bool in_memory) {
    TFileHandler file;
    file.FileName = name;
    file.InMemory = in_memory;
    file.Open();
    const int64_t size = file.GetFileSize();
    std::string text(static_cast<size_t>(size), '\0');
    TFileGuard guard(file);
    file.SeekTo(SEEK_FROM_START, 0);
    // An empty file skips ReadBytes, so no zero-byte read is made.
    if (size > 0) file.ReadBytes(text.data(), size);
    return text;
  }

  strata_test::TTempFolder folder_{"filecopy_test_"};
};

struct CopyCase {
  const char* name;
  int64_t size;
  bool compress;
  bool source_in_memory;
  bool target_in_memory;
};

class FileCopyRoundTrip : public FileCopyTest, public ::testing::WithParamInterface<CopyCase> {};

// CopyToFile then CopyFromFile (same compress flag) gives back the contents.
TEST_P(FileCopyRoundTrip, CopyOutAndBackRestoresTheContents) {
  const CopyCase c = GetParam();
  const std::string text = Contents(c.size);
  TFileHandler source;
  Fill(source, NameOf("src", c.source_in_memory), c.source_in_memory, text);
  const std::string copy_name = NameOf("mid", c.target_in_memory);
  // A null callback: no progress is recorded in the round trip.
  source.CopyToFile(copy_name, c.target_in_memory, c.compress, 1, nullptr, nullptr);
  const std::string copied = ReadAll(copy_name, c.target_in_memory);
  if (!c.compress) {
    EXPECT_EQ(copied, text);
  } else if (c.size > 0) {
    EXPECT_NE(copied, text);
  } else {
    EXPECT_EQ(copied, "");  // nothing read, nothing written
  }
  // Restore into another file that holds longer, older contents: the copy
  // replaces them entirely.
  TFileHandler restored;
  // The restore target starts with three chunks of other text (seed 9), longer than any case, so a
  // copy that did not replace it fully would leave a tail and fail the size check below.
  Fill(restored, NameOf("dst", c.source_in_memory), c.source_in_memory, Contents(3 * kChunk, 9));
  restored.CopyFromFile(copy_name, c.target_in_memory, c.compress, 1, nullptr, nullptr);
  EXPECT_EQ(restored.GetFileSize(), c.size);
  // Closed before ReadAll opens the same name afresh.
  restored.Close();
  EXPECT_EQ(ReadAll(NameOf("dst", c.source_in_memory), c.source_in_memory), text);
  // The copy's file is closed again afterwards.
  TFileHandler exclusive;
  exclusive.FileName = copy_name;
  exclusive.InMemory = c.target_in_memory;
  exclusive.Exclusive = true;
  // An exclusive open is refused while any handler in the process has the file open, so success
  // shows the copy steps left the copy's file closed.
  EXPECT_EQ(CodeOf([&] { exclusive.Open(); }), STRATA_NONE);
}

// Each case's name becomes the test name, so names must stay valid identifiers without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileCopyRoundTrip,
    ::testing::Values(CopyCase{"Empty", 0, false, false, false},
                      CopyCase{"EmptyCompressed", 0, true, false, false},
                      CopyCase{"OneByte", 1, false, false, false},
                      CopyCase{"OneByteCompressed", 1, true, false, true},
                      CopyCase{"ExactlyOneChunk", kChunk, false, false, false},
                      CopyCase{"ExactlyOneChunkCompressed", kChunk, true, false, false},
                      CopyCase{"ChunkPlusOneCompressed", kChunk + 1, true, true, false},
                      CopyCase{"SeveralChunks", 3 * kChunk + 123, false, true, true},
                      CopyCase{"SeveralChunksCompressed", 3 * kChunk + 123, true, false, false},
                      CopyCase{"MemoryToMemoryCompressed", 2 * kChunk, true, true, true}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST_F(FileCopyTest, CompressedCopyIsOneZlibStreamPerChunk) {
  const std::string text = Contents(2 * kChunk + 10);
  TFileHandler source;
  Fill(source, PathOf("src.dat"), false, text);
  // 2 * kChunk + 10 bytes are read as chunks of 65536, 65536 and 10 bytes, so three streams are
  // expected.
  source.CopyToFile(PathOf("packed.dat"), false, true, 100, nullptr, nullptr);
  const std::string packed = ReadAll(PathOf("packed.dat"), false);
  // Inflate stream by stream, independently of the engine's reader.
  std::string unpacked;
  size_t consumed = 0;
  int streams = 0;
  // Each pass starts a fresh inflate state at the offset where the previous stream ended.
  while (consumed < packed.size()) {
    z_stream zs{};
    ASSERT_EQ(inflateInit(&zs), Z_OK);
    std::string out(kChunk, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + consumed));
    zs.avail_in = static_cast<uInt>(packed.size() - consumed);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // With room for only one chunk, Z_FINISH must reach the stream's end, so this also shows no
    // stream inflates to more than kChunk bytes.
    ASSERT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    unpacked.append(out.data(), zs.total_out);
    // total_in is how many input bytes this stream took, which is where the next stream begins.
    consumed += zs.total_in;
    inflateEnd(&zs);
    ++streams;
  }
  EXPECT_EQ(streams, 3);
  EXPECT_EQ(unpacked, text);
}

TEST_F(FileCopyTest, ProgressIsReportedInStepsAndAnEmptyFileReportsAll) {
  struct Case {
    const char* name;
    int64_t size;
    int step;
    std::vector<int> expected;
  };
  // With step 30 the reports follow the gap since the last one: 25 is under 30 and skipped, 50 is
  // reported, 75 is only 25 past it and skipped, 100 is 50 past it and reported.
  const Case cases[] = {
      // Four chunks: 25, 50, 75, 100 percent after each.
      {"step 1", 4 * kChunk, 1, {25, 50, 75, 100}},
      {"step 30 skips small steps", 4 * kChunk, 30, {50, 100}},
      {"step above 100 never reports", 4 * kChunk, 101, {}},
      // The second, empty read of an exact chunk reports nothing new.
      {"one exact chunk", kChunk, 1, {100}},
      {"empty file", 0, 1, {100}},
      {"empty file, step 100", 0, 100, {100}},
  };
  for (const Case& c : cases) {
    TFileHandler source;
    Fill(source, PathOf("src.dat"), false, Contents(c.size));
    ProgressLog log;
    source.CopyToFile(PathOf("out.dat"), false, false, c.step, &ProgressLog::Record, &log);
    EXPECT_EQ(log.percents, c.expected) << c.name;
    // Closed so the next case's Fill can create src.dat again, since CreateNew is refused while
    // the file is open.
    source.Close();
  }
}

TEST_F(FileCopyTest, CorruptCompressedSourcesRaiseUncompress) {
  const std::string one_stream = OneZlibStream(Contents(1000));
  // One stream that inflates to more than a chunk is not a copy of ours.
  const std::string oversized = OneZlibStream(std::string(kChunk + 1, 'x'));
  struct Case {
    const char* name;
    std::string source;
  };
  // Plain text fails at the header, the halved stream ends early, dropping two bytes cuts into the
  // trailing checksum, and the junk after a complete stream is not a second stream.
  const Case cases[] = {
      {"not zlib at all", "this is plain text, not a compressed copy"},
      {"cut off in the middle", one_stream.substr(0, one_stream.size() / 2)},
      {"cut off before the checksum", one_stream.substr(0, one_stream.size() - 2)},
      {"garbage after a stream", one_stream + "junk"},
      {"a stream larger than a chunk", oversized},
  };
  for (const Case& c : cases) {
    strata_test::WriteFile(PathOf("bad.z"), c.source);
    TFileHandler target;
    // An empty open target is used because a closed handler fails with STRATA_OSEBADF; it is
    // closed after each case so the next Fill can create it again.
    Fill(target, PathOf("dst.dat"), false, "");
    EXPECT_EQ(
        CodeOf([&] { target.CopyFromFile(PathOf("bad.z"), false, true, 1, nullptr, nullptr); }),
        STRATA_UNCOMPRESS)
        << c.name;
    target.Close();
  }
}

TEST_F(FileCopyTest, CopyFailuresAreReported) {
  TFileHandler source;
  Fill(source, PathOf("src.dat"), false, "abc");
  // The target cannot be created.
  EXPECT_EQ(CodeOf([&] {
              // nofolder does not exist inside the temporary folder, so the target cannot be
              // created.
              source.CopyToFile(PathOf("nofolder/x.dat"), false, false, 1, nullptr, nullptr);
            }),
            STRATA_OSENOENT);
  // Copying a file onto itself: it is open, so it cannot be created anew.
  EXPECT_EQ(
      CodeOf([&] { source.CopyToFile(PathOf("SRC.DAT"), false, false, 1, nullptr, nullptr); }),
      STRATA_OSEACCES);
  // The source of a CopyIn is opened exclusively.
  TFileHandler other;
  // Fill leaves other.dat open through this handler, so the exclusive open CopyFromFile makes of
  // its source is refused.
  Fill(other, PathOf("other.dat"), false, "xyz");
  EXPECT_EQ(
      CodeOf([&] { source.CopyFromFile(PathOf("other.dat"), false, false, 1, nullptr, nullptr); }),
      STRATA_OSEACCES);
  EXPECT_EQ(CodeOf([&] {
              source.CopyFromFile(PathOf("missing.dat"), false, false, 1, nullptr, nullptr);
            }),
            STRATA_OSENOENT);
  // A memory name that was never created counts as missing, just like a disk path.
  EXPECT_EQ(CodeOf([&] { source.CopyFromFile("missing.mem", true, false, 1, nullptr, nullptr); }),
            STRATA_OSENOENT);
}

}  // namespace
}  // namespace strata
