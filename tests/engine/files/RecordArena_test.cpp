// The record arena: slots handed out and taken back, blocks added and
// released, a new record size after Reset, images that never overlap the
// next slot's record, and alignment of every record.
#include "engine/files/RecordArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace strata {
namespace {

// Fills a record's whole image with a byte of its own.
void Stamp(TRecord& record, uint8_t value) {
  std::memset(record.Data(), value, static_cast<size_t>(record.Size()));
}

bool StampHolds(const TRecord& record, uint8_t value) {
  for (int i = 0; i < record.Size(); ++i) {
    if (record.Data()[i] != value) return false;
  }
  return true;
}

TEST(RecordArena, RecordsAreFreshAlignedAndTheirImagesDoNotOverlap) {
  struct TCase {
    const char* Name;
    int RecordSize;
  };
  // A size that is a multiple of the alignment, one that is not, the
  // smallest record, and one larger than a block.
  const TCase cases[] = {{"aligned", 64},
                         {"odd", 33},
                         {"header only", kRecordHeaderSize},
                         {"beyond a block", static_cast<int>(TRecordArena::kBlockBytes) + 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordArena arena;
    arena.Reset(nullptr, c.RecordSize);
    EXPECT_GE(arena.SlotsPerBlock(), 1u);
    EXPECT_GE(arena.SlotSize(), kRecordImageOffset + static_cast<size_t>(c.RecordSize));
    const size_t count = arena.SlotsPerBlock() + 1;  // into a second block
    std::vector<TRecordPtr> records;
    for (size_t i = 0; i < count; ++i) {
      TRecordPtr record = arena.Take();
      EXPECT_EQ(record->Size(), c.RecordSize);
      EXPECT_EQ(record->RecordNumber(), 0);
      EXPECT_EQ(record->PinCount(), 0);
      EXPECT_FALSE(record->Dirty());
      EXPECT_TRUE(record->Unlinked());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(record.get()) % alignof(TRecord), 0u);
      EXPECT_TRUE(StampHolds(*record, 0)) << "a new block is zeroed";
      records.push_back(std::move(record));
    }
    EXPECT_EQ(arena.InUse(), count);
    EXPECT_EQ(arena.BlockCount(), 2u);
    // Writing every image whole leaves every other record and image intact.
    for (size_t i = 0; i < count; ++i) Stamp(*records[i], static_cast<uint8_t>(i + 1));
    for (size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(StampHolds(*records[i], static_cast<uint8_t>(i + 1))) << i;
      EXPECT_EQ(records[i]->Size(), c.RecordSize) << i;
      EXPECT_EQ(records[i]->PinCount(), 0) << i;
    }
  }
}

TEST(RecordArena, GivenBackSlotsAreReusedBeforeTheArenaGrows) {
  TRecordArena arena;
  arena.Reset(nullptr, 40);
  const size_t per_block = arena.SlotsPerBlock();
  std::vector<TRecordPtr> records;
  for (size_t i = 0; i < per_block; ++i) records.push_back(arena.Take());
  EXPECT_EQ(arena.BlockCount(), 1u);

  // An evicted record's slot serves the next Take, reset to a clean state.
  TRecord* evicted = records[3].get();
  evicted->Pin();
  evicted->MarkDirty();
  records[3].reset();
  EXPECT_EQ(arena.InUse(), per_block - 1);
  records[3] = arena.Take();
  EXPECT_EQ(records[3].get(), evicted);
  EXPECT_EQ(records[3]->PinCount(), 0);
  EXPECT_FALSE(records[3]->Dirty());
  EXPECT_EQ(arena.BlockCount(), 1u);

  // A full block makes the arena grow by one block.
  records.push_back(arena.Take());
  EXPECT_EQ(arena.BlockCount(), 2u);
  EXPECT_EQ(arena.InUse(), per_block + 1);
}

TEST(RecordArena, EmptiedBlocksAreReleasedButTheLastStaysAsASpare) {
  TRecordArena arena;
  arena.Reset(nullptr, 100);
  const size_t per_block = arena.SlotsPerBlock();
  std::vector<TRecordPtr> records;
  for (size_t i = 0; i < 3 * per_block; ++i) records.push_back(arena.Take());
  EXPECT_EQ(arena.BlockCount(), 3u);

  // Emptying the middle block releases it; the others keep their records.
  for (size_t i = per_block; i < 2 * per_block; ++i) records[i].reset();
  EXPECT_EQ(arena.BlockCount(), 2u);
  for (size_t i = 0; i < per_block; ++i) Stamp(*records[i], 7);
  for (size_t i = 2 * per_block; i < 3 * per_block; ++i) Stamp(*records[i], 9);

  // Everything given back: one block stays, and taking again does not grow.
  records.clear();
  EXPECT_EQ(arena.InUse(), 0u);
  EXPECT_EQ(arena.BlockCount(), 1u);
  std::set<TRecord*> again;
  for (size_t i = 0; i < per_block; ++i) {
    records.push_back(arena.Take());
    again.insert(records.back().get());
  }
  EXPECT_EQ(again.size(), per_block);
  EXPECT_EQ(arena.BlockCount(), 1u);
  // A released block's index is taken again when the arena grows.
  records.push_back(arena.Take());
  EXPECT_EQ(arena.BlockCount(), 2u);
}

TEST(RecordArena, ResetTakesANewRecordSize) {
  TRecordArena arena;
  arena.Reset(nullptr, 20);
  const size_t small_slot = arena.SlotSize();
  {
    TRecordPtr record = arena.Take();
    Stamp(*record, 0xAB);
  }
  arena.Reset(nullptr, 300);
  EXPECT_GT(arena.SlotSize(), small_slot);
  EXPECT_EQ(arena.BlockCount(), 0u);
  std::vector<TRecordPtr> records;
  for (size_t i = 0; i < arena.SlotsPerBlock() + 1; ++i) {
    records.push_back(arena.Take());
    EXPECT_EQ(records.back()->Size(), 300);
    EXPECT_TRUE(StampHolds(*records.back(), 0)) << "nothing of the old size's images";
    Stamp(*records.back(), static_cast<uint8_t>(i));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(StampHolds(*records[i], static_cast<uint8_t>(i))) << i;
  }
  // A size below the record header still leaves room for the header.
  records.clear();
  arena.Reset(nullptr, 0);
  EXPECT_GE(arena.SlotSize(), kRecordImageOffset + kRecordHeaderSize);
}

}  // namespace
}  // namespace strata
