// Record slots and the record cache: appends, deleted-slot reuse, batch
// reads in both directions under tiny cache limits, write-back runs, short
// reads, growth limits and damaged deleted-slot chains.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/DataFileTestSupport.h"
#include "engine/files/Scramble.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

using testing_support::CodeOf;
using testing_support::LaidOut;
using testing_support::MakeField;
using testing_support::NewMemoryName;
using testing_support::TRawFile;
using testing_support::TTestOwner;

// Two fields laid out in order: an integer ID and a 12-character NAME. Each slot is then 9 + (1 +
// 4) + (1 + 13) = 28 bytes, the size the later tests rely on.
std::vector<TFieldDescriptor> ValueFields() {
  return LaidOut({MakeField("ID", TypeInteger), MakeField("NAME", TypeString, 12)});
}

// Writes the descriptors, the dirty records and the header.
void WriteBackAll(TDataFile& file) {
  // Descriptors, dirty records, then the header: the order RecordTable and the other tests use to
  // make a table readable by a fresh handle.
  file.WriteFieldDescriptors();
  file.WriteBackRecords();
  file.WriteHeader(false);
}

// A table in memory whose records carry ID = record number * 10.
class RecordTable {
 public:
  // Builds an in-memory table of records numbered 1 to records, with the NAME of record i set to
  // "row" + i. It ends with a write-back so the cache starts clean. max_count becomes
  // MaxDataBufferCount, the record cache limit that the eviction tests shrink to 1, 2 or 8.
  explicit RecordTable(int records, int32_t max_count = 8192, bool primary_key = true,
                       bool encrypted = false)
      : name_(NewMemoryName("Records")) {
    file_ = Make(max_count);
    file_->HasPrimaryKey = primary_key;
    // An encrypted table gets the password "pw". The encrypted tests later expect its slots to be
    // scrambled on disk.
    file_->CreateHeader(0, 0, ValueFields(), 512, "", encrypted ? "pw" : "", encrypted, 1, 0);
    // Appending into a table with no deleted slots hands out record numbers 1, 2, 3 and so on. So
    // "row" + (i + 1) lands in record i + 1, and its ID is (i + 1) * 10.
    for (int i = 0; i < records; ++i) Append("row" + std::to_string(i + 1));
    WriteBack();
  }

  // Every handle in these tests shares the owner and file name, so a later reader can open the
  // same in-memory file by name.
  std::unique_ptr<TDataFile> Make(int32_t max_count) {
    auto file = std::make_unique<TDataFile>(&owner_);
    file->InMemory = true;
    file->FileName = name_;
    file->MaxDataBufferCount = max_count;
    return file;
  }

  // Allocates a slot (a reused deleted one or the next new one), initialises its image, fills it
  // and unpins it. It returns the slot number that was handed out, which the reuse tests compare.
  int32_t Append(const std::string& text) {
    TRecord* record = nullptr;
    EXPECT_TRUE(file_->AllocateRecord(record));
    // InitImage(true) sets the row id; the first record in an empty table gets row id 1.
    record->InitImage(true);
    Fill(record, text);
    const int32_t number = record->RecordNumber();
    file_->ReleaseRecord(record);
    return number;
  }

  // Sets ID = record number * 10, so any later read can check a record's identity from its value
  // alone. MarkDirty puts the record on the dirty list for the next write-back.
  void Fill(TRecord* record, const std::string& text) {
    TRecordImage image = record->Image();
    image.SetInteger(file_->Field(1), record->RecordNumber() * 10);
    image.SetString(file_->Field(2), text);
    record->MarkDirty();
  }

  void WriteBack() { WriteBackAll(*file_); }

  // ID of the record read with the given options; -1 when stale.
  int32_t ReadId(int32_t number, TReadDirection direction = ReadForward, int cursor_batch = 0) {
    TRecord* record = nullptr;
    // A false return, for instance when the owner reports a change on a cache miss, comes back as
    // -1 so callers can tell it from a real ID.
    if (!file_->GetRecord(number, record, direction, cursor_batch, true)) return -1;
    EXPECT_EQ(record->RecordNumber(), number);
    const int32_t id = record->Image().GetInteger(file_->Field(1));
    file_->ReleaseRecord(record);
    return id;
  }

  // Closes the creator's exclusive handle so that other handlers can open.
  void CloseFile() { file_->Close(); }

  TDataFile& File() { return *file_; }
  TTestOwner& Owner() { return owner_; }
  const std::string& Name() const { return name_; }

 private:
  // Declared before file_, so it is built first and outlives the data file, which holds a pointer
  // to it.
  TTestOwner owner_;
  std::string name_;
  std::unique_ptr<TDataFile> file_;
};

// An empty table starts with NextRecordNumber 1. The first allocation returns slot 1 and moves the
// counter to 2.
TEST(DataFileRecords, AppendingToAnEmptyTable) {
  RecordTable table(0);
  EXPECT_FALSE(table.File().HeaderPending());
  TRecord* record = nullptr;
  ASSERT_TRUE(table.File().AllocateRecord(record));
  EXPECT_EQ(record->RecordNumber(), 1);
  EXPECT_EQ(table.File().NextRecordNumber(), 2);
  // The slot counter changed only in memory, so the header is marked as needing a write.
  EXPECT_TRUE(table.File().HeaderPending());
  EXPECT_EQ(record->PinCount(), 1);
  record->InitImage(true);
  EXPECT_EQ(record->RowId(), 1);
  EXPECT_EQ(DecodeI32LE(record->Data() + 1), 1);
  table.File().ReleaseRecord(record);
  // Release drops the pin taken by AllocateRecord back to 0.
  EXPECT_EQ(record->PinCount(), 0);
}

// Freeing 5 and then 7 builds the deleted chain 7 -> 5. The head is the last slot freed, and 2 is
// the chain's length.
TEST(DataFileRecords, DeletedSlotsAreReusedLastFreedFirst) {
  RecordTable table(8);
  for (int32_t number : {5, 7}) {
    TRecord* record = nullptr;
    ASSERT_TRUE(table.File().GetRecord(number, record));
    table.File().FreeRecord(record);
    table.File().ReleaseRecord(record);
  }
  EXPECT_EQ(table.File().FirstFreeRecord(), 7);
  EXPECT_EQ(table.File().CheckDeletedChain(), 2);
  table.WriteBack();

  // Allocation takes the chain head first (7), then 5, after which FirstFreeRecord is 0 and the
  // chain is empty. Only then does slot 9, past the 8 existing slots, come into use.
  EXPECT_EQ(table.Append("again7"), 7);
  EXPECT_EQ(table.Append("again5"), 5);
  EXPECT_EQ(table.File().FirstFreeRecord(), 0);
  EXPECT_EQ(table.Append("new9"), 9);
  // A reused slot gets a new row id.
  TRecord* record = nullptr;
  ASSERT_TRUE(table.File().GetRecord(7, record));
  // Rows 1 to 8 used row ids 1 to 8, so reused slot 7 is given 9 rather than keeping its old id.
  EXPECT_EQ(record->RowId(), 9);
  table.File().ReleaseRecord(record);
}

// Without a primary key the freed slot is not linked into the chain (its link stays 0). The next
// append goes to new slot 5, not to freed slot 2.
TEST(DataFileRecords, WithoutPrimaryKeyDeletedSlotsAreNotReused) {
  RecordTable table(4, 8192, false);
  TRecord* record = nullptr;
  ASSERT_TRUE(table.File().GetRecord(2, record));
  table.File().FreeRecord(record);
  EXPECT_EQ(record->ChainLink(), 0);
  table.File().ReleaseRecord(record);
  EXPECT_EQ(table.Append("appended"), 5);
}

// Limits of 1, 2 and 3 are smaller than any read-ahead batch. Each read then has to evict cached
// records, forward, backward, and backward with a cursor batch of 7 while stepping over slots.
TEST(DataFileRecords, TinyCacheReadsCorrectlyInBothDirections) {
  for (int32_t limit : {1, 2, 3}) {
    RecordTable table(25, limit);
    // Starting with an empty cache makes every first read a real file read.
    table.File().DropRecordCache();
    for (int32_t n = 1; n <= 25; ++n) EXPECT_EQ(table.ReadId(n), n * 10) << "limit " << limit;
    for (int32_t n = 25; n >= 1; --n) {
      EXPECT_EQ(table.ReadId(n, ReadBackward), n * 10) << "limit " << limit;
    }
    for (int32_t n = 25; n >= 1; n -= 3) {
      EXPECT_EQ(table.ReadId(n, ReadBackward, 7), n * 10) << "limit " << limit;
    }
    // However many slots a batch fetched, the cache ends no larger than its limit.
    EXPECT_LE(table.File().CachedRecordCount(), static_cast<size_t>(limit));
  }
}

// A second handle that opens the closed file must see what the first wrote. The reader's 4-record
// cache makes the backward reads go through batches and evictions.
TEST(DataFileRecords, ReopenedTableReadsWhatWasWritten) {
  for (bool encrypted : {false, true}) {
    RecordTable table(30, 8192, true, encrypted);
    table.CloseFile();
    TTestOwner owner;
    TDataFile reader(&owner);
    reader.InMemory = true;
    reader.FileName = table.Name();
    reader.MaxDataBufferCount = 4;
    reader.Open();
    EXPECT_NO_THROW(reader.VerifyHeader());
    for (int32_t n = 30; n >= 1; --n) {
      TRecord* record = nullptr;
      ASSERT_TRUE(reader.GetRecord(n, record, ReadBackward));
      EXPECT_EQ(record->Image().GetInteger(reader.Field(1)), n * 10);
      EXPECT_EQ(record->Image().GetString(reader.Field(2)), "row" + std::to_string(n));
      reader.ReleaseRecord(record);
    }
    reader.Close();
    // For the encrypted table, the text "row1" must not appear anywhere in the raw file bytes.
    if (encrypted) {
      TRawFile raw(table.Name(), false);
      const std::vector<uint8_t> bytes = raw.ReadAll();
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("row1"), std::string::npos);
    }
  }
}

// One data file object opened on tables of different record sizes in turn:
// the record slots follow each table's size, larger and smaller.
TEST(DataFileRecords, ReopeningOnAnotherRecordSizeResizesTheRecords) {
  TTestOwner owner;
  // Each call creates and closes a separate table of 40 rows. The width of TEXT sets the record
  // size.
  auto create = [&](int text_size, int rows) {
    const std::string name = NewMemoryName("Sized");
    TDataFile file(&owner);
    file.InMemory = true;
    file.FileName = name;
    file.HasPrimaryKey = true;
    file.CreateHeader(0, 0,
                      LaidOut({MakeField("ID", TypeInteger),
                               MakeField("TEXT", TypeString, static_cast<uint8_t>(text_size))}),
                      512, "", "", false, 1, 0);
    for (int i = 1; i <= rows; ++i) {
      TRecord* record = nullptr;
      EXPECT_TRUE(file.AllocateRecord(record));
      record->InitImage(true);
      record->Image().SetInteger(file.Field(1), i);
      record->Image().SetString(file.Field(2),
                                std::string(static_cast<size_t>(text_size), 'a' + i % 26));
      record->MarkDirty();
      file.ReleaseRecord(record);
    }
    WriteBackAll(file);
    file.Close();
    return name;
  };
  struct TCase {
    const char* Name;
    int TextSize;
  };
  // Small, then large, then small again. The same reader's record objects must grow and then
  // shrink to fit each table.
  const TCase cases[] = {{"small", 4}, {"large", 250}, {"small again", 10}};
  TDataFile reader(&owner);
  reader.InMemory = true;
  reader.MaxDataBufferCount = 16;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int rows = 40;
    reader.FileName = create(c.TextSize, rows);
    reader.Open();
    for (int i = rows; i >= 1; --i) {  // backwards: batches and evictions
      TRecord* record = nullptr;
      ASSERT_TRUE(reader.GetRecord(i, record, ReadBackward));
      // Each record object handed out must have the current table's record size, not one left from
      // the table opened before.
      EXPECT_EQ(record->Size(), reader.RecordSize());
      EXPECT_EQ(record->Image().GetInteger(reader.Field(1)), i);
      EXPECT_EQ(record->Image().GetString(reader.Field(2)),
                std::string(static_cast<size_t>(c.TextSize), 'a' + i % 26));
      reader.ReleaseRecord(record);
    }
    reader.Close();
  }
}

// With a cache limit of 1, reading record 8 must evict changed record 3. The eviction writes
// record 3 once first, and a later read returns the changed text.
TEST(DataFileRecords, DirtyRecordsSurviveEvictionAndWriteInRuns) {
  RecordTable table(10, 1);
  // Under a one-record limit, reading another slot writes the changed one first.
  TRecord* record = nullptr;
  ASSERT_TRUE(table.File().GetRecord(3, record));
  table.Fill(record, "changed");
  table.File().ReleaseRecord(record);
  // WriteCalls counts file writes, which lets the test see exactly one write caused by the
  // eviction.
  const int64_t writes = table.File().CacheStats().WriteCalls;
  EXPECT_EQ(table.ReadId(8), 80);
  EXPECT_EQ(table.File().CacheStats().WriteCalls, writes + 1);
  ASSERT_TRUE(table.File().GetRecord(3, record));
  EXPECT_EQ(record->Image().GetString(table.File().Field(2)), "changed");
  table.File().ReleaseRecord(record);

  // Slots 1, 2, 3 and 7, 8 go out as two transfers.
  RecordTable wide(10);
  // Slots 1 to 3 and 7 to 8 form two runs of adjacent dirty slots. Write-back sends each run as
  // one transfer, so WriteCalls rises by exactly 2.
  for (int32_t n : {1, 2, 3, 7, 8}) {
    ASSERT_TRUE(wide.File().GetRecord(n, record));
    wide.Fill(record, "x");
    wide.File().ReleaseRecord(record);
  }
  // A pinned record stays dirty and is left out.
  TRecord* pinned = nullptr;
  ASSERT_TRUE(wide.File().GetRecord(5, pinned));
  wide.Fill(pinned, "pinned");
  const int64_t before = wide.File().CacheStats().WriteCalls;
  // WriteBackRecords returns true when it wrote something. Pinned record 5 is skipped and stays
  // dirty for a later call.
  EXPECT_TRUE(wide.File().WriteBackRecords());
  EXPECT_EQ(wide.File().CacheStats().WriteCalls, before + 2);
  EXPECT_TRUE(pinned->Dirty());
  wide.File().ReleaseRecord(pinned);
  // Once unpinned, record 5 is written. The third call finds nothing dirty and returns false.
  EXPECT_TRUE(wide.File().WriteBackRecords());
  EXPECT_FALSE(wide.File().WriteBackRecords());
}

// Five records held pinned at the same time push the cache past its limit of 2. A trim after
// release then brings it back to 2, keeping dirty record 1.
TEST(DataFileRecords, TrimKeepsPinnedAndDirtyRecords) {
  RecordTable table(10, 2);
  std::vector<TRecord*> pinned;
  for (int32_t n = 1; n <= 5; ++n) {
    TRecord* record = nullptr;
    // Pins are not released until after all five reads, so none can be evicted in between.
    ASSERT_TRUE(table.File().GetRecord(n, record, ReadForward, 0, false));
    pinned.push_back(record);
  }
  EXPECT_EQ(table.File().CachedRecordCount(), 5u);  // pinned records make the list grow
  for (TRecord* record : pinned) EXPECT_EQ(record->PinCount(), 1);
  table.Fill(pinned[0], "dirty");
  for (TRecord* record : pinned) table.File().ReleaseRecord(record);
  table.File().TrimRecordCache();
  EXPECT_EQ(table.File().CachedRecordCount(), 2u);
  EXPECT_TRUE(table.File().IsCached(1));  // dirty: kept
  // Trimming also shrinks the list's reserved capacity back to the limit.
  EXPECT_EQ(table.File().CacheListCapacity(), 2u);
  table.File().DropRecordCache();
  EXPECT_EQ(table.File().CachedRecordCount(), 0u);
}

// Each dirty record is listed once, however often it is changed. Write-back removes only the
// records it writes. Dropping the cache removes the rest without writing them.
TEST(DataFileRecords, DirtyListFollowsChangesWriteBackAndDrops) {
  RecordTable table(20);
  TDataFile& file = table.File();
  EXPECT_EQ(file.DirtyRecordCount(), 0u);
  TRecord* record = nullptr;
  // Record 3 appears twice, so 3, 4 and 9 give three entries. Freeing 15 brings the count to 4.
  for (int32_t n : {3, 4, 9, 3}) {  // record 3 changed twice is listed once
    ASSERT_TRUE(file.GetRecord(n, record));
    table.Fill(record, "changed");
    file.ReleaseRecord(record);
  }
  // Freeing a slot changes it too.
  ASSERT_TRUE(file.GetRecord(15, record));
  file.FreeRecord(record);
  file.ReleaseRecord(record);
  EXPECT_EQ(file.DirtyRecordCount(), 4u);

  // A pinned record stays listed until it can be written.
  TRecord* pinned = nullptr;
  ASSERT_TRUE(file.GetRecord(12, pinned));
  table.Fill(pinned, "pinned");
  // The 4 unpinned records are written and pinned record 12 remains, leaving a count of 1.
  EXPECT_TRUE(file.WriteBackRecords());
  EXPECT_EQ(file.DirtyRecordCount(), 1u);
  file.ReleaseRecord(pinned);
  EXPECT_TRUE(file.WriteBackRecords());
  EXPECT_EQ(file.DirtyRecordCount(), 0u);
  EXPECT_FALSE(file.WriteBackRecords());

  // Dropping the cache takes its dirty records off the list.
  ASSERT_TRUE(file.GetRecord(7, record));
  table.Fill(record, "dropped");
  file.ReleaseRecord(record);
  // Record 7's change is discarded, not written. The list empties and there is nothing left to
  // write back.
  file.DropRecordCache();
  EXPECT_EQ(file.DirtyRecordCount(), 0u);
  EXPECT_FALSE(file.WriteBackRecords());
  // Slot 7 still reads with its ID of 70, because Fill writes the same ID the slot already held.
  EXPECT_EQ(table.ReadId(7), 70);

  // Under a two-record limit every eviction first writes the changed records.
  RecordTable tiny(30, 2);
  // Every third record of 30 under a limit of 2: each new read evicts a changed record. The dirty
  // count must never exceed the number of records still cached.
  for (int32_t n = 1; n <= 30; n += 3) {
    ASSERT_TRUE(tiny.File().GetRecord(n, record, ReadForward, 0, false));
    tiny.Fill(record, "tiny" + std::to_string(n));
    tiny.File().ReleaseRecord(record);
    // A dirty record that is evicted is written first and leaves the dirty list, so the dirty
    // count cannot run ahead of the cache.
    EXPECT_LE(tiny.File().DirtyRecordCount(), tiny.File().CachedRecordCount());
  }
  tiny.File().WriteBackRecords();
  EXPECT_EQ(tiny.File().DirtyRecordCount(), 0u);
  tiny.File().DropRecordCache();
  for (int32_t n = 1; n <= 30; n += 3) {
    ASSERT_TRUE(tiny.File().GetRecord(n, record));
    EXPECT_EQ(record->Image().GetString(tiny.File().Field(2)), "tiny" + std::to_string(n));
    tiny.File().ReleaseRecord(record);
  }
}

TEST(DataFileRecords, ReadAheadKeepsPinnedAndRecentRecords) {
  for (TReadDirection direction : {ReadForward, ReadBackward}) {
    // Eight cached records against a read-ahead of 292 slots.
    RecordTable table(600, 8);
    // 600 rows of 28 bytes give a read-ahead of 292 slots, far more than the 8-record cache can
    // hold.
    TDataFile& file = table.File();
    file.DropRecordCache();
    TRecord* pinned = nullptr;
    // Record 500 stays pinned and dirty through the batch read, and its changed text must survive.
    ASSERT_TRUE(file.GetRecord(500, pinned, ReadForward, 0, false));
    table.Fill(pinned, "in use");
    for (int32_t n : {400, 450}) EXPECT_EQ(table.ReadId(n), n * 10);
    // Forward from 1 or backward from 300, a full 292-slot batch stays inside the table's 600
    // slots.
    const int32_t asked = direction == ReadForward ? 1 : 300;
    EXPECT_EQ(table.ReadId(asked, direction), asked * 10);
    EXPECT_LE(file.CachedRecordCount(), 8u);
    // After the batch, the pinned record and the recently read 400 and 450 are still cached, while
    // the cache stays at 8 or fewer.
    for (int32_t n : {400, 450, 500}) EXPECT_TRUE(file.IsCached(n)) << n;
    EXPECT_EQ(pinned->Image().GetString(file.Field(2)), "in use");
    // The slots next to the asked one, in the direction of travel, were kept.
    const int64_t batches = file.CacheStats().BatchReads;
    // The three slots after 1 (or before 300) come from the batch just read. BatchReads therefore
    // stays the same.
    for (int32_t d = 1; d <= 3; ++d) {
      const int32_t n = direction == ReadForward ? asked + d : asked - d;
      EXPECT_EQ(table.ReadId(n, direction), n * 10);
    }
    EXPECT_EQ(file.CacheStats().BatchReads, batches);
    file.ReleaseRecord(pinned);
  }
}

// Read 2 misses the cache, so the owner is asked for a change check. When it reports a change, the
// read fails with -1 and Checks becomes 1.
TEST(DataFileRecords, CacheMissAsksForAChangeCheck) {
  RecordTable table(5);
  table.File().DropRecordCache();
  table.Owner().ReportChange = true;
  EXPECT_EQ(table.ReadId(2), -1);
  EXPECT_EQ(table.Owner().Checks, 1);
  table.Owner().ReportChange = false;
  EXPECT_EQ(table.ReadId(2), 20);
  // Record 3 arrived with record 2's batch, so reading it needs no check. Checks stays at 2: the
  // one for the failed read and the one for the second read of 2.
  EXPECT_EQ(table.ReadId(3), 30);  // read with the batch: no check
  EXPECT_EQ(table.Owner().Checks, 2);

  table.File().DropRecordCache();
  // In strict mode, the miss on record 4 asks for no check: Checks stays 2 and the read succeeds
  // despite ReportChange.
  table.Owner().Strict = true;
  table.Owner().ReportChange = true;
  EXPECT_EQ(table.ReadId(4), 40);
  EXPECT_EQ(table.Owner().Checks, 2);
}

// With 3 slots, record 0, negative numbers, slot 5 and INT32_MAX are all refused as corrupt. The
// record pointer stays null after the throw.
TEST(DataFileRecords, RecordNumbersOutsideTheTableAreRefused) {
  RecordTable table(3);
  for (int32_t number : {0, -1, -2147483647, 5, 2147483647}) {
    TRecord* record = nullptr;
    EXPECT_EQ(CodeOf([&] { table.File().GetRecord(number, record, ReadBackward, 100); }),
              STRATA_FILECORRUPT)
        << number;
    EXPECT_EQ(record, nullptr);
  }
  // A cursor-sized batch larger than the table, or than the read-ahead
  // count, is clamped: one transfer of at most the read-ahead slots.
  table.File().DropRecordCache();
  // Backward from 2, the 1000-slot batch is cut to the slots that exist, 1 and 2, so exactly 2
  // records end up cached.
  EXPECT_EQ(table.ReadId(2, ReadBackward, 1000), 20);
  EXPECT_EQ(table.File().CachedRecordCount(), 2u);

  // 300 rows is more than the 292-slot read-ahead, so a batch there is limited by the read-ahead,
  // not by the table's size.
  RecordTable large(300);
  large.File().DropRecordCache();
  // 8192 / 28 = 292 with the remainder dropped, where 28 is the record size of ValueFields.
  const int read_ahead = large.File().ReadAheadCount();  // 8192 div 28
  ASSERT_EQ(read_ahead, 292);
  // An INT32_MAX cursor batch forward from 1 is clamped to the 292-slot read-ahead.
  EXPECT_EQ(large.ReadId(1, ReadForward, 2147483647), 10);
  EXPECT_EQ(large.File().CachedRecordCount(), static_cast<size_t>(read_ahead));
}

// A file whose header claims more slots than it holds.
std::string WriteShortFile(int slots_in_file, int32_t next_record_number) {
  // Copies a table of slots_in_file slots into a new in-memory file. Its header claims
  // next_record_number - 1 slots, more than the bytes hold.
  RecordTable table(slots_in_file);
  table.CloseFile();
  TRawFile source(table.Name(), false);
  std::vector<uint8_t> bytes = source.ReadAll();
  // Only NextRecordNumber is patched. The file's bytes still end after the real slots, so batch
  // reads of the claimed slots come up short.
  EncodeI32LE(&bytes[TTableHeader::kOffNextRecordNumber], next_record_number);
  const std::string name = NewMemoryName("Short");
  TRawFile copy(name, true);
  copy.Write(bytes);
  copy.Handler().Close();
  return name;
}

TEST(DataFileRecords, ShortBatchReadIsAnErrorForASharedTable) {
  struct TCase {
    const char* What;
    bool Exclusive;
    bool Written;
    TEngineErrorCode Expected;
  };
  // The file holds 3 slots but claims 4. A short batch read fails with STRATA_READERR unless the
  // handle is exclusive and the owner's Written flag is set.
  const TCase cases[] = {
      {"shared", false, true, STRATA_READERR},
      {"exclusive, not written", true, false, STRATA_READERR},
      {"exclusive and written", true, true, 0},
  };
  for (const TCase& c : cases) {
    // Each case writes its own file, so no case sees another's state.
    const std::string name = WriteShortFile(3, 5);
    TTestOwner owner;
    owner.Written = c.Written;
    TDataFile file(&owner);
    file.InMemory = true;
    file.FileName = name;
    file.Exclusive = c.Exclusive;
    file.Open();
    TRecord* record = nullptr;
    // On success the requested slot 2 is still returned, even though the batch around it ran
    // short.
    EXPECT_EQ(CodeOf([&] { file.GetRecord(2, record); }), c.Expected) << c.What;
    if (record) {
      EXPECT_EQ(record->RecordNumber(), 2);
      file.ReleaseRecord(record);
    }
    file.Close();
  }
}

// Two limits on growth are tested. With one 5-byte bytes field (15-byte records), the slot limit
// allows slot 200,000,000 but not 200,000,001. With wide records, a slot may end at 4,000,000,000
// bytes but not past it.
TEST(DataFileRecords, GrowthStopsAtTheSlotAndSizeLimits) {
  struct TCase {
    const char* What;
    int BytesSize;  // record size = 9 + 4 + 1 + BytesSize + 1 ... see below
    int32_t NextRecordNumber;
    TEngineErrorCode Expected;
  };
  // Record size 15 (one 5-byte field): slot limit; record size 60,000: byte limit.
  const TCase cases[] = {
      {"slot 200,000,000", 5, 200000000, 0},
      {"slot 200,000,001", 5, 200000001, STRATA_TABLEFULL},
      {"slot ending at 4e9 bytes", 0, 0, 0},
      {"slot ending past 4e9 bytes", 0, 1, STRATA_TABLEFULL},
  };
  // Each case builds a fresh table, forges NextRecordNumber in its stored header, reads the header
  // back, then asks for slot next, which is the next new slot.
  for (const TCase& c : cases) {
    std::vector<TFieldDescriptor> fields;
    int32_t next = c.NextRecordNumber;
    // The first two cases use a narrow record, so the slot limit is reached long before the byte
    // limit. Slot 200,000,000 ends near 3.0e9 bytes.
    if (c.BytesSize > 0) {
      fields = LaidOut({MakeField("B", TypeBytes, static_cast<uint8_t>(c.BytesSize))});
    } else {
      // 239 strings of 250 + one bytes field of 10: record size 60,000.
      for (int i = 0; i < 238; ++i)
        fields.push_back(MakeField("S" + std::to_string(i), TypeString, 250));
      // The wide layout makes the byte limit bind first. The test takes the exact record size from
      // RecordSize() instead of relying on the figure above.
      fields.push_back(MakeField("B", TypeBytes, 243));
      fields = LaidOut(fields);
    }
    TTestOwner owner;
    TDataFile file(&owner);
    file.InMemory = true;
    file.FileName = NewMemoryName("Full");
    file.CreateHeader(0, 0, fields, 512, "", "", false, 1, 0);
    // Slot n ends at start + n * record_size. With n = (4e9 - start) / record_size, rounded down,
    // the slot ends at or before 4e9 bytes. One more slot ends past it.
    if (c.BytesSize == 0) {
      const int64_t record_size = file.RecordSize();
      // Records start after the 127-byte header and one 768-byte descriptor per field.
      const int64_t start = 127 + 768 * static_cast<int64_t>(fields.size());
      next = static_cast<int32_t>((4000000000LL - start) / record_size) + c.NextRecordNumber;
    }
    // Pretend the table already holds next - 1 slots.
    TTableHeader header = file.GetTableInfo();
    // The stored header is overwritten in place and then read back, so the data file picks up the
    // forged slot count as if from disk.
    header.NextRecordNumber = next;
    std::vector<uint8_t> bytes(TTableHeader::kSize);
    header.Encode(bytes.data());
    // The descriptors are written before the forged header, so ReadHeader finds a complete header
    // and field list.
    file.WriteFieldDescriptors();
    {
      // The guard is scoped to the seek and raw write, so it has ended by the time ReadHeader
      // runs.
      TFileGuard guard(file);
      file.SeekTo(SEEK_FROM_START, 0);
      file.WriteBytes(bytes.data(), TTableHeader::kSize);
    }
    file.ReadHeader();
    TRecord* record = nullptr;
    EXPECT_EQ(CodeOf([&] { file.GetRecord(next, record); }), c.Expected) << c.What;
    // A successful allocation moves NextRecordNumber past the new slot. A refused one leaves it
    // unchanged.
    EXPECT_EQ(file.NextRecordNumber(), c.Expected == 0 ? next + 1 : next) << c.What;
    if (record) file.ReleaseRecord(record);
    file.DropRecordCache();
    file.Close();
  }
}

// Freeing 2 and then 4 gives the chain 4 -> 2. Each case damages it one way. The check must report
// corruption, and allocation must never hand out a live slot.
TEST(DataFileRecords, DamagedDeletedChainIsRefused) {
  enum TDamage { HeadIsLive, LinkOutOfRange, SelfLink, Cycle };
  struct TCase {
    const char* What;
    TDamage Damage;
  };
  const TCase cases[] = {
      {"head is a live record", HeadIsLive},
      {"link beyond the slots", LinkOutOfRange},
      {"slot linked to itself", SelfLink},
      {"two slots linked to each other", Cycle},
  };
  for (const TCase& c : cases) {
    RecordTable table(6);
    TDataFile& file = table.File();
    TRecord* two = nullptr;
    TRecord* four = nullptr;
    ASSERT_TRUE(file.GetRecord(2, two));
    ASSERT_TRUE(file.GetRecord(4, four));
    // Freeing two and then four makes four the head, with two at the end linking to 0.
    file.FreeRecord(two);
    file.FreeRecord(four);  // chain 4 -> 2
    // The damage is made on the pinned images and written back. Dropping the cache afterwards
    // forces the check to read the damaged chain from the file.
    switch (c.Damage) {
      case HeadIsLive:
        four->SetStatus(RecordLive);
        break;
      case LinkOutOfRange:
        four->SetChainLink(99);
        break;
      case SelfLink:
        four->SetChainLink(4);
        break;
      case Cycle:
        two->SetChainLink(4);
        break;
    }
    file.ReleaseRecord(two);
    file.ReleaseRecord(four);
    table.WriteBack();
    file.DropRecordCache();

    // CheckDeletedChain counts the chain's slots when the chain is sound, as in the reuse tests.
    // Here it must throw instead.
    EXPECT_EQ(CodeOf([&] { file.CheckDeletedChain(); }), STRATA_FILECORRUPT) << c.What;
    // Allocation never hands out a live slot: it fails at the latest when it
    // meets one.
    TEngineErrorCode code = 0;
    // Collects every slot number allocation hands out before it fails.
    std::vector<int32_t> handed_out;
    // Up to 4 attempts, stopping at the first error. Every damage kind must make allocation fail
    // within that many attempts.
    for (int i = 0; i < 4 && code == 0; ++i) {
      code = CodeOf([&] {
        TRecord* record = nullptr;
        file.AllocateRecord(record);
        record->InitImage(true);
        record->MarkDirty();
        handed_out.push_back(record->RecordNumber());
        file.ReleaseRecord(record);
      });
    }
    // Slots 2 and 4 were really deleted, so those are the only numbers allocation may hand out
    // before it detects the damage.
    EXPECT_EQ(code, STRATA_FILECORRUPT) << c.What;
    for (int32_t number : handed_out) EXPECT_TRUE(number == 2 || number == 4) << c.What;
  }
}

// Creates a real file on disk, not in memory, then reopens it read-only. A write-back must fail
// there and leave the changed record dirty, listed and cached, so that no change is lost.
TEST(DataFileRecords, FailedWriteLeavesRecordsDirty) {
  // The temporary folder object must outlive both file handles, since both open the file inside
  // it.
  const strata_test::TTempFolder folder("datafile_");
  ASSERT_TRUE(folder.Created());
  const std::string name = folder / "WELL.DAT";
  {
    TTestOwner owner;
    TDataFile file(&owner);
    file.FileName = name;
    file.HasPrimaryKey = true;
    file.CreateHeader(0, 0, ValueFields(), 512, "", "", false, 1, 0);
    TRecord* record = nullptr;
    ASSERT_TRUE(file.AllocateRecord(record));
    record->InitImage(true);
    record->MarkDirty();
    file.ReleaseRecord(record);
    WriteBackAll(file);
    file.Close();
  }
  TTestOwner owner;
  TDataFile file(&owner);
  file.FileName = name;
  // The read-only open is what makes the later write-back fail.
  file.ReadOnly = true;
  file.Open();
  TRecord* record = nullptr;
  ASSERT_TRUE(file.GetRecord(1, record));
  record->Image().SetString(file.Field(2), "changed");
  record->MarkDirty();
  file.ReleaseRecord(record);
  // CodeOf returns the code of the error thrown, and 0 only when nothing was thrown.
  EXPECT_NE(CodeOf([&] { file.WriteBackRecords(); }), 0);
  EXPECT_TRUE(record->Dirty());
  EXPECT_EQ(file.DirtyRecordCount(), 1u);
  EXPECT_TRUE(file.IsCached(1));
  file.Close();
}

// A data file built byte by byte: fields ID (integer, offset 9) and NAME
// (string 5, offset 14), record size 21; slot 1 live, slot 2 deleted.
std::vector<uint8_t> HandBuiltDataFile() {
  // 127 header bytes, two 768-byte descriptors and two 21-byte slots. The slot size is 9 + (1 + 4)
  // + (1 + 6) = 21, so NAME starts at offset 14.
  std::vector<uint8_t> bytes(127 + 2 * 768 + 2 * 21, 0);
  EncodeI32LE(&bytes[0], 3);    // ChangeCount
  // A stored block size of 0 is read as the default, 512.
  EncodeU32LE(&bytes[4], 0);    // BlobBlockSize 0: read as 512
  bytes[8] = 5;                 // FormatVersion
  EncodeI32LE(&bytes[9], 2);    // FirstFreeRecord
  EncodeI32LE(&bytes[13], 3);   // NextRecordNumber
  EncodeI32LE(&bytes[17], 2);   // LastRowId
  EncodeU16LE(&bytes[21], 21);  // RecordSize
  EncodeU16LE(&bytes[23], 2);   // FieldCount
  // Descriptor of field 1: a length-2 name, then type integer, physical size 4, record offset 9.
  uint8_t* id = &bytes[127];
  EncodeU16LE(id + 0, 1);
  id[2] = 2;
  id[3] = 'I';
  id[4] = 'D';
  id[84] = TypeInteger;
  id[88] = 4;
  EncodeU16LE(id + 90, 9);
  uint8_t* name = &bytes[127 + 768];
  EncodeU16LE(name + 0, 2);
  name[2] = 4;
  std::memcpy(name + 3, "NAME", 4);
  name[84] = TypeString;
  name[86] = 5;
  // Physical size 6 for a string of size 5, following the one-extra-byte rule of the width table.
  name[88] = 6;
  EncodeU16LE(name + 90, 14);
  // Slot 1 starts right after the second descriptor: status byte, two 4-byte values, then the
  // field bytes from offset 9.
  uint8_t* slot1 = &bytes[127 + 2 * 768];
  slot1[0] = RecordLive;
  EncodeI32LE(slot1 + 1, 1);
  EncodeI32LE(slot1 + 5, 1);  // row id
  // The byte before each field's value is set to 1 in the live slot, ahead of ID's -42 and NAME's
  // "Shale".
  slot1[9] = 1;
  EncodeI32LE(slot1 + 10, -42);
  slot1[14] = 1;
  std::memcpy(slot1 + 15, "Shale", 5);
  uint8_t* slot2 = slot1 + 21;
  // The only deleted slot links to 0, so the chain built from FirstFreeRecord = 2 has length 1.
  slot2[0] = RecordDeleted;
  EncodeI32LE(slot2 + 1, 0);  // end of the deleted chain
  EncodeI32LE(slot2 + 5, 2);
  return bytes;
}

// Reads the byte-built file through the data file to show the on-disk format is read exactly as
// laid out. Unlike the files the engine writes, this one was assembled by hand.
TEST(DataFileRecords, HandBuiltFileReadsCorrectly) {
  const std::string name = NewMemoryName("HandBuilt");
  {
    // The scoped block closes the raw writer before the data file opens the same name.
    TRawFile raw(name, true);
    raw.Write(HandBuiltDataFile());
  }
  TTestOwner owner;
  TDataFile file(&owner);
  file.InMemory = true;
  file.FileName = name;
  // The primary key is needed for the deleted slot to be reused by allocation below.
  file.HasPrimaryKey = true;
  file.Open();
  EXPECT_NO_THROW(file.VerifyHeader());
  EXPECT_EQ(file.BlobBlockSize(), 512u);
  // NextRecordNumber 3 means slots 1 and 2 exist.
  EXPECT_EQ(file.RecordSlotCount(), 2);
  EXPECT_EQ(file.CheckDeletedChain(), 1);
  TRecord* record = nullptr;
  ASSERT_TRUE(file.GetRecord(1, record));
  EXPECT_EQ(record->Status(), RecordLive);
  EXPECT_EQ(record->RowId(), 1);
  EXPECT_EQ(record->Image().GetInteger(file.Field(1)), -42);
  EXPECT_EQ(record->Image().GetString(file.Field(2)), "Shale");
  file.ReleaseRecord(record);
  // The deleted slot is handed out again.
  ASSERT_TRUE(file.AllocateRecord(record));
  // The deleted slot 2 is reused ahead of any new slot, and the chain is then empty.
  EXPECT_EQ(record->RecordNumber(), 2);
  EXPECT_EQ(file.FirstFreeRecord(), 0);
  file.ReleaseRecord(record);
  file.Close();
}

// Each slot is scrambled on its own, starting the keystream again at the slot's first byte.
// Unscrambling any one slot with a fresh call restores it, with no need for the bytes before it.
TEST(DataFileRecords, EncryptedSlotsAreScrambledOneByOne) {
  RecordTable table(3, 8192, true, true);
  table.CloseFile();
  TRawFile raw(table.Name(), false);
  const std::vector<uint8_t> bytes = raw.ReadAll();
  // 9 slot header bytes, 1 + 4 for ID and 1 + 13 for the 12-character NAME: 28 bytes.
  const size_t record_size = 9 + 5 + 14;
  const size_t start = 127 + 2 * 768;
  // The file is exactly header, descriptors and three slots, so each slot's position can be
  // computed.
  ASSERT_EQ(bytes.size(), start + 3 * record_size);
  for (int slot = 0; slot < 3; ++slot) {
    std::vector<uint8_t> image(
        bytes.begin() + static_cast<std::ptrdiff_t>(start + slot * record_size),
        bytes.begin() + static_cast<std::ptrdiff_t>(start + (slot + 1) * record_size));
    // ScrambleBytes is its own inverse, so applying it with the data seed unscrambles the slot.
    ScrambleBytes(image.data(), image.size(), kDataScrambleSeed);
    EXPECT_EQ(image[0], RecordLive);
    // The same byte layout as in the hand-built file: ID's value starts at 10, after its flag byte
    // at 9, and NAME's text starts at 15.
    EXPECT_EQ(DecodeI32LE(&image[1]), slot + 1);
    EXPECT_EQ(DecodeI32LE(&image[10]), (slot + 1) * 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[15]), 4),
              "row" + std::to_string(slot + 1));
  }
}

}  // namespace
}  // namespace strata
