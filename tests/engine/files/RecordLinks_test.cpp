// Records linked by arena slot ids: use and dirty lists across blocks stay
// intact while records go back to the arena and their slots are taken again,
// and writing a record's links never touches its own or another image.
#include "engine/files/RecordLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace strata {
namespace {

std::vector<const TRecord*> Forward(const TRecordUseList& list) {
  std::vector<const TRecord*> order;
  for (TRecord* r = list.Head(); r != nullptr; r = list.Next(r)) order.push_back(r);
  return order;
}

std::vector<const TRecord*> Backward(const TRecordUseList& list) {
  std::vector<const TRecord*> order;
  for (TRecord* r = list.Tail(); r != nullptr; r = list.Prev(r)) order.push_back(r);
  std::reverse(order.begin(), order.end());
  return order;
}

void Fill(TRecord& record, uint8_t value) {
  std::memset(record.Data(), value, static_cast<size_t>(record.Size()));
}

bool Holds(const TRecord& record, uint8_t value) {
  return std::all_of(record.Data(), record.Data() + record.Size(),
                     [value](uint8_t b) { return b == value; });
}

TEST(RecordLinks, ListsSurviveRecordsGoingBackAndSlotsTakenAgain) {
  TRecordArena arena;
  arena.Reset(nullptr, 33);
  TRecordUseList use{TRecordUseLinks{&arena}};
  TRecordDirtyList dirty{TRecordDirtyLinks{&arena}};
  const size_t count = 2 * arena.SlotsPerBlock() + 3;  // three blocks
  std::vector<TRecordPtr> records;
  std::vector<const TRecord*> expected;  // head first
  for (size_t i = 0; i < count; ++i) {
    records.push_back(arena.Take());
    TRecord* record = records.back().get();
    Fill(*record, static_cast<uint8_t>(i));
    use.PushHead(record);
    expected.insert(expected.begin(), record);
    if (i % 3 == 0) dirty.Add(record);
  }
  EXPECT_EQ(arena.BlockCount(), 3u);
  EXPECT_EQ(dirty.Count(), (count + 2) / 3);

  // Every fifth record leaves both lists and goes back to the arena.
  size_t dirty_left = dirty.Count();
  for (size_t i = 0; i < count; i += 5) {
    TRecord* record = records[i].get();
    use.Unlink(record);
    if (i % 3 == 0) {
      dirty.Remove(record);
      --dirty_left;
    }
    expected.erase(std::find(expected.begin(), expected.end(), record));
    records[i].reset();
  }
  EXPECT_EQ(dirty.Count(), dirty_left);
  EXPECT_EQ(Forward(use), expected);
  EXPECT_EQ(Backward(use), expected);

  // Their slots serve the next records, which join at the cold end.
  for (size_t i = 0; i < count; i += 5) {
    records[i] = arena.Take();
    EXPECT_TRUE(records[i]->Unlinked());
    Fill(*records[i], static_cast<uint8_t>(i));
    use.PushTail(records[i].get());
    expected.push_back(records[i].get());
  }
  EXPECT_EQ(arena.BlockCount(), 3u) << "given back slots are taken before the arena grows";
  EXPECT_EQ(Forward(use), expected);
  EXPECT_EQ(Backward(use), expected);
  for (size_t i = 0; i < count; ++i) EXPECT_TRUE(Holds(*records[i], static_cast<uint8_t>(i))) << i;

  // The dirty list empties whole, whatever the order of removal.
  std::vector<TRecord*> listed;
  dirty
      .Collect([](const TRecord*) { return true; },
               [](const TRecord* r) { return r->RecordNumber(); })
      .swap(listed);
  EXPECT_EQ(listed.size(), dirty_left);
  for (TRecord* record : listed) dirty.Remove(record);
  EXPECT_EQ(dirty.Count(), 0u);
  EXPECT_TRUE(dirty
                  .Collect([](const TRecord*) { return true; },
                           [](const TRecord* r) { return r->RecordNumber(); })
                  .empty());
}

}  // namespace
}  // namespace strata
