// The undo of a failed modification: records, index pages, BLOB blocks and
// headers come back as they were when the undo began, earlier changes still
// waiting in the caches stay (and stay dirty), entries the modification
// appended disappear, and what a write-back or eviction inside the
// modification sent to the file is written again.
#include "engine/files/WriteUndo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/BlobFile.h"
#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/DataFileTestSupport.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexTree.h"
#include "engine/files/Record.h"
#include "engine/files/RecordImage.h"

namespace strata {
namespace {

using testing_support::LaidOut;
using testing_support::MakeField;
using testing_support::NewMemoryName;

constexpr int kStartRecords = 3;
// Record 2 carries an earlier change that waits in the cache at Begin.
constexpr int32_t kEarlierRecord = 2;
constexpr int32_t kEarlierValue = 222;
constexpr int32_t kChangedValue = 999;
// Keys enough for the index tree to split under the change.
constexpr int kStartKeys = 40;
constexpr int kChangeKeys = 1500;
constexpr uint32_t kBlockSize = 512;

std::vector<TFieldDescriptor> Fields() {
  return LaidOut({MakeField("ID", TypeInteger), MakeField("NAME", TypeString, 12)});
}

// The key of an integer field: the presence byte, then the value with its
// sign bit flipped, big-endian.
std::vector<uint8_t> IntKey(int32_t value) {
  constexpr uint32_t kSignBit = 0x80000000U;
  std::vector<uint8_t> key(sizeof(int32_t) + 1);
  key[0] = kFieldPresent;
  EncodeU32BE(key.data() + 1, static_cast<uint32_t>(value) ^ kSignBit);
  return key;
}

// What happens to the caches inside the modification, besides its changes.
enum class TMeanwhile { Nothing, WriteBack, WriteBackAndEvict };

// Data, index and BLOB files of one table in memory, with small caches.
class WriteUndoTest : public ::testing::TestWithParam<TMeanwhile> {
 protected:
  void SetUp() override {
    data_.InMemory = true;
    data_.FileName = NewMemoryName("Undo");
    data_.MaxDataBufferCount = kStartRecords + 1;
    data_.HasPrimaryKey = true;
    data_.CreateHeader(0, 0, Fields(), kBlockSize, "", "", false, 1, 0);
    for (int i = 0; i < kStartRecords; ++i) SetId(Fetch(data_.NextRecordNumber()), i + 1);
    data_.WriteFieldDescriptors();
    data_.WriteBackRecords();
    data_.WriteHeader(false);

    index_.InMemory = true;
    index_.FileName = NewMemoryName("Undo") + ".IDX";
    index_.MaxIndexBufferSize = 1;
    index_.SetTableContext(Fields(), 0, 0);
    index_.CreateNew();
    TIndexDescriptor primary;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    primary.Unique = true;
    index_.SetPrimaryIndex(primary);
    for (int i = 1; i <= kStartKeys; ++i) Tree().Insert(IntKey(i).data(), i);
    index_.WriteBackPages();
    index_.WriteIndexHeader(true);

    blob_.InMemory = true;
    blob_.FileName = NewMemoryName("Undo") + ".BLB";
    blob_.BlockSize = kBlockSize;
    blob_.CreateNew();
    TBlock* block = nullptr;
    ASSERT_TRUE(blob_.AllocateBlock(block));
    block->SetOwnerId(1);
    blob_.ReleaseBlock(block);
    blob_.WriteBackBlocks();
    blob_.WriteHeader(false);

    // The earlier change: in the cache only.
    TRecord* earlier = Fetch(kEarlierRecord);
    SetId(earlier, kEarlierValue);
    ASSERT_TRUE(data_.CachedRecord(kEarlierRecord)->Dirty());
  }

  void TearDown() override {
    undo_.Commit();
    index_.Close();
  }

  TIndexTree Tree() { return TIndexTree(index_, kPrimaryIndexSlot); }

  // A record, released again at once (the caller changes it right away).
  TRecord* Fetch(int32_t number) {
    TRecord* record = nullptr;
    EXPECT_TRUE(data_.GetRecord(number, record, ReadForward, 0, false));
    data_.ReleaseRecord(record);
    return record;
  }

  void SetId(TRecord* record, int32_t id) {
    record->Image().SetInteger(data_.Field(1), id);
    record->MarkDirty();
  }

  // The ID of each record as the file holds it after everything is written.
  std::vector<int32_t> IdsInFile() {
    data_.WriteBackRecords();
    data_.DropRecordCache();
    std::vector<int32_t> ids;
    for (int32_t number = 1; number < data_.NextRecordNumber(); ++number) {
      ids.push_back(Fetch(number)->Image().GetInteger(data_.Field(1)));
    }
    return ids;
  }

  // The keys' record numbers as the file holds them after a write-back.
  std::vector<int32_t> KeysInFile() {
    index_.WriteBackPages();
    index_.DropPageCaches();
    std::vector<int32_t> numbers;
    for (const TIndexEntry& entry : Tree().Entries()) numbers.push_back(entry.RecordNumber);
    return numbers;
  }

  void Meanwhile() {
    if (GetParam() == TMeanwhile::Nothing) return;
    data_.WriteBackRecords();
    index_.WriteBackPages();
    blob_.WriteBackBlocks();
    if (GetParam() == TMeanwhile::WriteBackAndEvict) {
      data_.DropRecordCache();
      index_.DropPageCaches();
      blob_.DropBlockCache();
    }
  }

  TDataFile data_{nullptr};
  TIndexFile index_;
  TBlobFile blob_{nullptr};
  TWriteUndo undo_;
};

TEST_P(WriteUndoTest, RollbackRestoresEverythingTouchedAndKeepsEarlierChanges) {
  const TTableHeader data_header = data_.Header();
  const int32_t next_page = index_.Header().NextPageNumber;
  const TBlobHeader blob_header = blob_.Header();
  const uint64_t index_writes = index_.PageWrites;
  undo_.Begin(data_, index_, &blob_);

  // The change: two records rewritten (one fetched twice), one appended,
  // enough keys for new pages, a block freed and one appended.
  SetId(Fetch(1), kChangedValue);
  SetId(Fetch(kEarlierRecord), kChangedValue);
  Meanwhile();
  SetId(Fetch(1), kChangedValue + 1);
  TRecord* appended = nullptr;
  ASSERT_TRUE(data_.AllocateRecord(appended));
  appended->InitImage(true);
  SetId(appended, kChangedValue);
  data_.ReleaseRecord(appended);
  for (int i = 1; i <= kChangeKeys; ++i) Tree().Insert(IntKey(kStartKeys + i).data(), i);
  Meanwhile();
  TBlock* block = nullptr;
  ASSERT_TRUE(blob_.GetBlock(1, block, 1, false));
  blob_.FreeBlock(block);
  blob_.ReleaseBlock(block);
  ASSERT_TRUE(blob_.AllocateBlock(block));  // the block just freed
  blob_.ReleaseBlock(block);
  ASSERT_TRUE(blob_.AllocateBlock(block));  // a new one
  block->SetOwnerId(2);
  blob_.ReleaseBlock(block);
  Meanwhile();
  ASSERT_GT(index_.Header().NextPageNumber, next_page);

  undo_.Rollback();
  EXPECT_FALSE(undo_.Active());
  EXPECT_EQ(data_.Undo, nullptr);
  EXPECT_EQ(data_.NextRecordNumber(), data_header.NextRecordNumber);
  EXPECT_EQ(data_.LastRowId(), data_header.LastRowId);
  // Appended pages and blocks are dropped and their numbers handed out
  // again; once their file wrote anything (the one-page index cache evicts
  // by writing back) they may be in it: then they stay, free.
  EXPECT_GT(index_.PageWrites, index_writes);
  EXPECT_GT(index_.Header().NextPageNumber, next_page);
  if (GetParam() == TMeanwhile::Nothing) {
    EXPECT_EQ(blob_.Header().NextBlockNumber, blob_header.NextBlockNumber);
    EXPECT_EQ(blob_.Header().FirstFreeBlock, blob_header.FirstFreeBlock);
  } else {
    EXPECT_EQ(blob_.Header().NextBlockNumber, blob_header.NextBlockNumber + 1);
    EXPECT_EQ(blob_.Header().FirstFreeBlock, blob_header.NextBlockNumber);
  }
  // The earlier change still waits for its write-back.
  ASSERT_NE(data_.CachedRecord(kEarlierRecord), nullptr);
  EXPECT_TRUE(data_.CachedRecord(kEarlierRecord)->Dirty());

  EXPECT_EQ(IdsInFile(), (std::vector<int32_t>{1, kEarlierValue, 3}));
  std::vector<int32_t> keys;
  for (int i = 1; i <= kStartKeys; ++i) keys.push_back(i);
  EXPECT_EQ(KeysInFile(), keys);
  EXPECT_EQ(Tree().CheckIndex(), std::vector<std::string>{});
  index_.WriteIndexHeader(false);
  EXPECT_EQ(index_.GetFileSize(),
            static_cast<int64_t>(index_.Header().NextPageNumber) * kIndexPageSize);
  blob_.WriteBackBlocks();
  blob_.WriteHeader(false);
  EXPECT_EQ(blob_.GetFileSize(),
            TBlobHeader::BlockOffset(blob_.Header().NextBlockNumber, blob_.EffectiveBlockSize()));
  blob_.DropBlockCache();
  ASSERT_TRUE(blob_.GetBlock(1, block, 1, false));
  EXPECT_EQ(block->Header.OwnerId, 1);
  blob_.ReleaseBlock(block);
}

TEST_P(WriteUndoTest, EntriesAppendedAndFetchedAgainAreSavedOnceAsNew) {
  // More entries than a short list holds: the saved keys move to a set.
  constexpr int kAppended = 100;
  const int32_t next = data_.NextRecordNumber();
  undo_.Begin(data_, index_, &blob_);
  for (int i = 0; i < kAppended; ++i) {
    TRecord* appended = nullptr;
    ASSERT_TRUE(data_.AllocateRecord(appended));
    appended->InitImage(true);
    SetId(appended, kChangedValue);
    data_.ReleaseRecord(appended);
  }
  Meanwhile();
  for (int32_t number = next; number < next + kAppended; ++number) SetId(Fetch(number), number);
  SetId(Fetch(1), kChangedValue);
  EXPECT_EQ(undo_.SavedCount(), static_cast<size_t>(kAppended + 1));

  undo_.Rollback();
  EXPECT_EQ(data_.NextRecordNumber(), next);
  for (int32_t number = next; number < next + kAppended; ++number) {
    EXPECT_EQ(data_.CachedRecord(number), nullptr) << number;
  }
  EXPECT_EQ(IdsInFile(), (std::vector<int32_t>{1, kEarlierValue, 3}));
}

TEST_P(WriteUndoTest, CommitKeepsTheChange) {
  undo_.Begin(data_, index_, &blob_);
  SetId(Fetch(1), kChangedValue);
  Meanwhile();
  EXPECT_GT(undo_.SavedCount(), 0U);
  undo_.Commit();
  EXPECT_EQ(undo_.SavedCount(), 0U);
  EXPECT_EQ(data_.Undo, nullptr);
  EXPECT_EQ(index_.Undo, nullptr);
  EXPECT_EQ(blob_.Undo, nullptr);
  undo_.Rollback();  // nothing left to take back
  EXPECT_EQ(IdsInFile(), (std::vector<int32_t>{kChangedValue, kEarlierValue, 3}));
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, WriteUndoTest,
                         ::testing::Values(TMeanwhile::Nothing, TMeanwhile::WriteBack,
                                           TMeanwhile::WriteBackAndEvict),
                         [](const auto& info) {
                           switch (info.param) {
                             case TMeanwhile::Nothing:
                               return "NothingWritten";
                             case TMeanwhile::WriteBack:
                               return "WrittenBack";
                             default:
                               return "WrittenBackAndEvicted";
                           }
                         });

}  // namespace
}  // namespace strata
