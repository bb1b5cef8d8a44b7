// strata-tool verify: OK on sound tables, and each corruption of a prepared
// set, made by patching bytes of a table with records in it, is found and
// named with its file, place and what differs. Verification changes nothing
// and keeps writers out while it reads.
#include "tools/lib/TableVerifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/files/Codec.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexPage.h"
#include "engine/files/LockRegions.h"
#include "engine/files/TableHeader.h"
#include "tests/tools/ToolTestTable.h"

namespace strata::tool {
namespace {

using ::testing::HasSubstr;
using testing::RunTool;

constexpr int kRecords = 170;  // enough to split the primary index (157 keys a leaf)
// These layout numbers are used only to compute byte offsets into files made from kWellSchema, so
// they must match that schema's field count, record size, BLOB offset and key lengths, or every
// patch below hits the wrong bytes.
constexpr int kFieldCount = 7;
constexpr int kRecordSize = 105;
constexpr int kRemarksOffset = 96;
constexpr uint32_t kBlockSize = 128;
constexpr int kPrimaryKeyLength = 22;
constexpr int kByNameSlot = 1;
constexpr int kByNameKeyLength = 1 + 41 + 4;
constexpr int kByWsnSlot = 2;
constexpr int kByWsnKeyLength = 5;

// Zero padding to five digits makes text order match numeric order for i below 100000, e.g.
// Uwi(42) gives "W00042", which sorts before Uwi(170), "W00170".
std::string Uwi(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "W%05d", i);
  return text;
}

// Byte offsets inside the table files.
size_t RecordOffset(int32_t number) {
  // Records are numbered from 1 and follow the header and one descriptor per field; record 3, for
  // example, starts at the header size plus 7 descriptors plus 2 * 105 bytes.
  return TTableHeader::kSize + kFieldCount * TFieldDescriptor::kSize +
         static_cast<size_t>(number - 1) * kRecordSize;
}
size_t PageOffset(int32_t page) {
  // Page numbers map straight to file offsets: page n starts at n times the page size.
  return static_cast<size_t>(page) * kIndexPageSize;
}
size_t EntryOffset(int32_t page, int position, size_t stride) {
  // Entry positions are 1-based and follow the page header; the stride is the key length plus the
  // link bytes of that page kind, so entry 2 of a ByWsn leaf (stride 9) starts 9 bytes after entry
  // 1.
  return PageOffset(page) + TIndexPageHeader::kSize + static_cast<size_t>(position - 1) * stride;
}
size_t BlockOffset(int32_t block) {
  return TBlobHeader::BlockOffset(block, kBlockSize);
}

// Each test gets a fresh temporary table holding 170 records written through TTableWriter, so
// patches never carry over between tests.
class TableVerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateFromSchema(dir_.Path(), "WELL", testing::kWellSchema);
    testing::TTableWriter writer(dir_.Path(), "WELL");
    for (int i = 1; i <= kRecords; ++i) {
      // Every tenth well has a remark over three blocks, the others one block.
      const std::string remark =
          i % 10 == 0 ? std::string(250, 'a' + i % 26) : "Remark of " + Uwi(i);
      writer.Add({{"UWI", Uwi(i)},
                  {"WELL_NAME", "Well " + std::to_string(i % 37)},
                  {"TOTAL_DEPTH", std::to_string(1000 + i)},
                  {"SPUD_DATE", "2001-02-03"},
                  {"REMARKS", remark}});
    }
  }

  // Files are named in upper case while Verify passes "well", so these tests pass only if the tool
  // resolves the lower-case table name to the WELL files.
  std::string File(const char* extension) { return dir_ / (std::string("WELL") + extension); }

  // Decodes the header from the start of the whole index file; the corruption test reads it once
  // from the sound files and takes root pages and the next page number from it.
  TIndexFileHeader IndexHeader() {
    const std::vector<uint8_t> bytes = testing::ReadBytes(File(".IDX"));
    TIndexFileHeader header;
    header.Decode(bytes.data());
    return header;
  }

  // Applies a patch to the bytes of one file.
  void Patch(const char* extension, const std::function<void(std::vector<uint8_t>&)>& patch) {
    // Read, patch, write back: the patch sees the file as it is now, so successive patches in one
    // test build on each other, as DeletedSlotsMustBeChained needs.
    std::vector<uint8_t> bytes = testing::ReadBytes(File(extension));
    patch(bytes);
    testing::WriteBytes(File(extension), bytes);
  }

  testing::TToolRun Verify() { return RunTool({"verify", dir_ / "well"}); }

  testing::TTempDir dir_;
};

TEST_F(TableVerifierTest, SoundTablesAreOk) {
  const testing::TToolRun run = Verify();
  EXPECT_EQ(kExitOk, run.Status) << run.Out << run.Err;
  EXPECT_EQ("OK\n", run.Out);
  EXPECT_EQ("", run.Err);

  // A fresh table without records, and one without BLOB fields or key.
  testing::TTempDir fresh;
  testing::CreateFromSchema(fresh.Path(), "EMPTY", testing::kWellSchema);
  testing::CreateFromSchema(fresh.Path(), "PLAIN",
                            R"({"fields": [{"name": "N", "type": "largeint"}]})");
  EXPECT_EQ("OK\n", RunTool({"verify", fresh / "empty"}).Out);
  EXPECT_EQ("OK\n", RunTool({"verify", fresh / "plain"}).Out);
}

TEST_F(TableVerifierTest, FindsEachCorruptionAndSaysWhatAndWhere) {
  const TIndexFileHeader header = IndexHeader();
  const int32_t by_wsn_root = header.Descriptors[kByWsnSlot].RootPage;
  const int32_t primary_root = header.Descriptors[0].RootPage;
  // Leaf entries are the key and 4 more bytes; interior entries are the key, a 4-byte child page
  // (read at 323) and a 4-byte subtree count (changed at 315).
  const size_t by_wsn_stride = kByWsnKeyLength + 4;
  const size_t interior_stride = kPrimaryKeyLength + 8;
  // The first page number past the file's pages; the lost-page case appends exactly this page.
  const int32_t next_page = header.NextPageNumber;
  const std::string by_wsn = "index \"ByWsn\" (slot 2)";
  const std::string root_page = "page " + std::to_string(by_wsn_root);

  struct TCase {
    const char* Name;
    const char* Extension;
    std::function<void(std::vector<uint8_t>&)> Patch;
    std::vector<std::string> Lines;  // each must appear in the output
  };
  // Each case patches one file; Lines are matched as substrings, so a case may give only the start
  // of a message whose tail carries numbers the test does not fix.
  const std::vector<TCase> cases = {
      {"a key missing from an index",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         // Drop the last entry of the ByWsn root leaf (the key of the last record).
         uint8_t* count = &b[PageOffset(by_wsn_root) + TIndexPageHeader::kEntryCountOffset];
         const uint16_t n = DecodeU16LE(count);
         std::fill_n(&b[EntryOffset(by_wsn_root, n, by_wsn_stride)], by_wsn_stride, 0);
         // Lowering the count after zeroing the entry keeps the page well formed, so the only
         // fault left is the key of record 170 missing from ByWsn.
         EncodeU16LE(count, static_cast<uint16_t>(n - 1));
       },
       {"WELL.IDX: " + by_wsn + ": key of record " + std::to_string(kRecords) + " is missing"}},
      {"two keys swapped",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         uint8_t* first = &b[EntryOffset(by_wsn_root, 1, by_wsn_stride)];
         // The two ranges are adjacent and one stride long, so entries 1 and 2 trade places and
         // entry 2 now sorts before entry 1.
         std::swap_ranges(first, first + by_wsn_stride, first + by_wsn_stride);
       },
       {"WELL.IDX: " + by_wsn + ", " + root_page + ": keys out of order at entry 2"}},
      {"a wrong subtree count",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         uint8_t* count = &b[EntryOffset(primary_root, 1, interior_stride) + kPrimaryKeyLength + 4];
         EncodeI32LE(count, DecodeI32LE(count) + 1);
       },
       {"WELL.IDX: primary index, page " + std::to_string(primary_root) + ": subtree count "}},
      {"a wrong sibling link",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         // With 170 keys and 157 a leaf the primary root is interior, so its second entry names
         // the second leaf, whose previous-page link is then set to 0.
         const int32_t second_leaf =
             DecodeI32LE(&b[EntryOffset(primary_root, 2, interior_stride) + kPrimaryKeyLength]);
         EncodeI32LE(&b[PageOffset(second_leaf) + TIndexPageHeader::kPrevPageOffset], 0);
       },
       {"left sibling link is wrong"}},
      {"a compressed size that does not match the entries",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         // The first leaf of ByName (dup-compressed).
         int32_t leaf = header.Descriptors[kByNameSlot].RootPage;
         // ByName's root may itself be a leaf; otherwise the first interior entry's child (stride
         // key + 8) is taken as the first leaf.
         if (b[PageOffset(leaf) + TIndexPageHeader::kLevelOffset] != LEVEL_ROOT_LEAF) {
           leaf = DecodeI32LE(&b[EntryOffset(leaf, 1, kByNameKeyLength + 8) + kByNameKeyLength]);
         }
         uint8_t* size = &b[PageOffset(leaf) + TIndexPageHeader::kCompressedSizeOffset];
         // One byte too many in the stored compressed size makes the page undecodable, which
         // verify reports as a page it cannot read rather than as a size mismatch.
         EncodeU16LE(size, static_cast<uint16_t>(DecodeU16LE(size) + 1));
       },
       {"WELL.IDX: index \"ByName\" (slot 1), page ", ": page cannot be read or decoded"}},
      {"a page lost to every index",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         // A zero page is appended and NextPageNumber raised by one, so the page lies inside the
         // file yet no tree or free chain reaches it.
         b.resize(b.size() + kIndexPageSize, 0);
         EncodeI32LE(&b[TIndexFileHeader::kOffNextPageNumber], next_page + 1);
       },
       {"WELL.IDX: page " + std::to_string(next_page) +
        ": page is in no index and on no free chain"}},
      {"a tree page on another index's free chain",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         // ByWsn's free chain now starts at the primary root, so that page is claimed twice and a
         // free-chain page is found holding entries; both lines must appear.
         EncodeI32LE(&b[TIndexFileHeader::DescriptorOffset(kByWsnSlot) +
                        TIndexDescriptor::kOffFirstFreePage],
                     primary_root);
       },
       {"WELL.IDX: page " + std::to_string(primary_root) +
            ": page belongs to primary index and to " + by_wsn,
        "WELL.IDX: " + by_wsn + ", page " + std::to_string(primary_root) +
            ": page on the free chain holds entries"}},
      {"a wrong live-record count",
       ".IDX",
       [&](std::vector<uint8_t>& b) {
         // One more than the 170 live records in the data file.
         EncodeI32LE(&b[TIndexFileHeader::kOffLiveRecordCount], kRecords + 1);
       },
       {"WELL.IDX: header: LiveRecordCount is 171, the data file holds 170 live records"}},
      {"an index file cut short",
       ".IDX",
       [&](std::vector<uint8_t>& b) { b.resize(b.size() - kIndexPageSize); },
       {"WELL.IDX: file: size "}},
      {"a BLOB block in two chains",
       ".DAT",
       [&](std::vector<uint8_t>& b) {
         // Record 2's REMARKS reference now names record 1's chain.
         std::copy_n(&b[RecordOffset(1) + kRemarksOffset], 1 + kBlobReferenceSize,
                     &b[RecordOffset(2) + kRemarksOffset]);
       },
       {"WELL.BLB: block 1: block is in two chains: record 1 field REMARKS and record 2 field "
        "REMARKS",
        "WELL.BLB: block 2: block is in no chain and not on the free chain"}},
      {"a BLOB chain link out of the file",
       ".BLB",
       [&](std::vector<uint8_t>& b) {
         // Record 10's remark starts at block 10 and runs over three blocks.
         EncodeI32LE(&b[BlockOffset(10) + TBlobBlockHeader::kOffNextBlock], 99999);
       },
       {"WELL.BLB: block 10: chain link 99999 leaves the file",
        "WELL.BLB: record 10 field REMARKS: the chain holds 110 bytes, its first block 10 says "
        "250"}},
      {"a BLOB block of another owner",
       ".BLB",
       [&](std::vector<uint8_t>& b) {
         // Only block 3's owner id changes; the chain links and lengths stay intact.
         EncodeI32LE(&b[BlockOffset(3) + TBlobBlockHeader::kOffOwnerId], 77);
       },
       {"WELL.BLB: block 3: owner id 77, the reference of record 3 field REMARKS says 3"}},
      {"a record status byte",
       ".DAT",
       [&](std::vector<uint8_t>& b) { b[RecordOffset(5)] = 7; },
       {"WELL.DAT: record 5: status byte 7 is neither live (0) nor deleted (1)"}},
      {"a data file with a partial slot",
       ".DAT",
       [&](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
       {"WELL.DAT: header: "}},
  };

  // Sound bytes are taken once and all three files are restored before each patch, so every case
  // meets exactly one fault and the order of cases does not matter.
  const std::vector<uint8_t> sound[] = {testing::ReadBytes(File(".DAT")),
                                        testing::ReadBytes(File(".IDX")),
                                        testing::ReadBytes(File(".BLB"))};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteBytes(File(".DAT"), sound[0]);
    testing::WriteBytes(File(".IDX"), sound[1]);
    testing::WriteBytes(File(".BLB"), sound[2]);
    Patch(c.Extension, c.Patch);
    const std::vector<uint8_t> patched = testing::ReadBytes(File(c.Extension));
    const testing::TToolRun run = Verify();
    EXPECT_EQ(kExitFailure, run.Status);
    // No "OK" may appear anywhere in the output once a fault is present.
    EXPECT_THAT(run.Out, ::testing::Not(HasSubstr("OK")));
    for (const std::string& line : c.Lines) EXPECT_THAT(run.Out, HasSubstr(line));
    // Verification reads only.
    EXPECT_EQ(patched, testing::ReadBytes(File(c.Extension)));
  }
}

TEST_F(TableVerifierTest, MissingFilesAreProblems) {
  struct TCase {
    const char* Extension;
    const char* Line;
  };
  const TCase cases[] = {
      {".IDX", "WELL.IDX: file: the index file is missing"},
      {".BLB", "WELL.BLB: file: the BLOB file is missing"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Extension);
    // The bytes are kept so the file can be put back after the run and the next case starts from a
    // complete table.
    const std::vector<uint8_t> kept = testing::ReadBytes(File(c.Extension));
    std::filesystem::remove(File(c.Extension));
    const testing::TToolRun run = Verify();
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Out, HasSubstr(c.Line));
    // Nothing is recreated.
    EXPECT_FALSE(std::filesystem::exists(File(c.Extension)));
    // Restoring here also leaves the fixture's files whole for the rest of the test.
    testing::WriteBytes(File(c.Extension), kept);
  }
}

TEST_F(TableVerifierTest, DeletedSlotsMustBeChained) {
  // Record 4 deleted the way the cursor layer deletes: keys out, slot freed.
  {
    testing::TTableWriter writer(dir_.Path(), "WELL");
    TRecord* record = nullptr;
    // Record numbers passed here are 1-based, as in RecordOffset.
    ASSERT_TRUE(writer.Data().GetRecord(4, record));
    // Keys go out of the index before the slot is freed; the REMARKS chain is not touched, which
    // yields the lost BLOB block reported below.
    ASSERT_TRUE(DeleteRecordKeys(writer.Index(), record->Data(), record->Size(), 4));
    writer.Data().FreeRecord(record);
    record->MarkDirty();
    writer.Data().ReleaseRecord(record);
  }
  // The BLOB of the deleted record was not freed: its block is lost.
  testing::TToolRun run = Verify();
  EXPECT_THAT(run.Out,
              HasSubstr("WELL.BLB: block 4: block is in no chain and not on the free chain"));
  // After this delete the data and index files must agree with each other: only the BLOB file is
  // reported.
  EXPECT_THAT(run.Out, ::testing::Not(HasSubstr("WELL.DAT")));
  EXPECT_THAT(run.Out, ::testing::Not(HasSubstr("WELL.IDX")));

  // A chain that forgets the deleted slot, and one that loops.
  Patch(".DAT",
        [](std::vector<uint8_t>& b) { EncodeI32LE(&b[TTableHeader::kOffFirstFreeRecord], 0); });
  run = Verify();
  EXPECT_THAT(run.Out,
              HasSubstr("WELL.DAT: record 4: deleted slot is not on the deleted-slot chain"));
  Patch(".DAT", [](std::vector<uint8_t>& b) {
    EncodeI32LE(&b[TTableHeader::kOffFirstFreeRecord], 4);
    // The head points at slot 4 and slot 4's link, just after its status byte, points at itself,
    // making a one-slot cycle.
    EncodeI32LE(&b[RecordOffset(4) + 1], 4);
  });
  run = Verify();
  EXPECT_THAT(run.Out,
              HasSubstr("WELL.DAT: record 4: deleted-slot chain returns to record 4 (a cycle)"));
  // The head still names slot 4 from the patch before; now its link leads to record 6, which is
  // live.
  Patch(".DAT", [](std::vector<uint8_t>& b) { EncodeI32LE(&b[RecordOffset(4) + 1], 6); });
  run = Verify();
  EXPECT_THAT(run.Out,
              HasSubstr("WELL.DAT: record 4: deleted-slot chain links to record 6, which is live"));
}

TEST_F(TableVerifierTest, ReadLockKeepsWritersOutWhileVerifying) {
  TTablePath path;
  ASSERT_TRUE(ResolveTablePath(dir_ / "well", path));
  // Opening the table in-process takes the read lock the tool holds while verifying.
  TToolTable table(path);
  table.Open("");
  EXPECT_TRUE(table.ReadLocked());
  TFileHandler writer;
  writer.FileName = File(".IDX");
  writer.Open();
  // One attempt without pause, so the test learns at once that the write region is held.
  const TLockRetryRule once{.Attempts = 1, .PauseMilliseconds = 0};
  EXPECT_FALSE(LockWriteRegion(writer, once));
  // The verifier still runs under the held read lock and finds no problems in the sound table.
  EXPECT_TRUE(TTableVerifier(table).Run().empty());
  writer.Close();
}

}  // namespace
}  // namespace strata::tool

namespace strata::tool {
namespace {

// Damage anywhere in the files: verify ends with OK or a list of problems,
// never a crash, an out-of-bounds access or an endless walk.
TEST_F(TableVerifierTest, RandomDamageNeverCrashes) {
  const char* extensions[] = {".DAT", ".IDX", ".BLB"};
  std::vector<uint8_t> sound[3];
  for (int f = 0; f < 3; ++f) sound[f] = testing::ReadBytes(File(extensions[f]));
  uint32_t state = 12345;
  // A linear congruential step with a fixed seed, so every run damages the same bytes in the same
  // way.
  const auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  int found = 0;
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    const int f = round % 3;
    std::vector<uint8_t> bytes = sound[f];
    // Round r makes 1 + r % 12 flips, from 1 up to 12, in the file chosen by r % 3.
    for (int flips = 0; flips < 1 + round % 12; ++flips) {
      // XOR with a value from 1 to 255 always changes the byte, though two flips on the same byte
      // may cancel out.
      bytes[next(static_cast<uint32_t>(bytes.size()))] ^= static_cast<uint8_t>(1 + next(255));
    }
    // The other two files are restored, so each round damages exactly one file.
    for (int g = 0; g < 3; ++g) testing::WriteBytes(File(extensions[g]), g == f ? bytes : sound[g]);
    const testing::TToolRun run = Verify();
    SCOPED_TRACE("round " + std::to_string(round));
    // Any other status, such as a crash, a signal or an out-of-bounds stop, fails at once, and the
    // error stream is shown.
    ASSERT_TRUE(run.Status == kExitOk || run.Status == kExitFailure) << run.Err;
    if (run.Status == kExitOk) {
      EXPECT_EQ("OK\n", run.Out);
    } else {
      ++found;
    }
  }
  // Most damage lands in bytes that matter (keys, links, counts, values).
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace strata::tool
