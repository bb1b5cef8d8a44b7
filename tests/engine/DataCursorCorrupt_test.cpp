// Tests of the cursor over an index whose leaf sibling links are damaged: a
// leaf linked to itself, two leaves linked into a loop and the last leaf
// linked back to the first, each with back-links that agree. Every walk of
// the cursor along the leaves must raise STRATA_INDEXCORRUPT and return,
// never loop or hand out records twice. The walks run in a child process
// with an alarm, so a walk that never ends fails the test instead of
// hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/Codec.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/IndexPage.h"
#include "engine/files/LeafWalker.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "support/CursorTestBase.h"
#include "support/ForkedChild.h"
#include "support/TableFixture.h"

namespace strata {
namespace {

namespace fs = std::filesystem;
using strata_test::AppendRecord;
using strata_test::TForkedChild;
using strata_test::TTableHandle;

constexpr int kByNameSlot = 1;  // the first secondary index
constexpr int kRows = 1500;     // several leaves of the name index
constexpr int kChildAlarmSeconds = 60;

// Outcomes of one walk as the child reports them, one byte each.
constexpr char kRaised = 'R';   // STRATA_INDEXCORRUPT
constexpr char kEnded = 'E';    // ended without an error
constexpr char kEndless = 'L';  // still going after far more steps than records
constexpr char kOtherError = 'O';
constexpr char kWrongResult = 'W';
// What an action returns when it ended without an error but with a wrong result.
constexpr uint16_t kWrongResultCode = 0xFFFF;  // some other error

std::string NameOf(int i) {
  return "n" + std::to_string(10000 + i);
}

// The page numbers of the leaves with keys of one index, left to right, read
// from the sound file.
std::vector<int32_t> LeavesOf(TIndexFile& index, int slot) {
  std::vector<int32_t> leaves;
  int64_t keys = 0;
  const TLeafStatus status = TLeafWalker(index, slot)
                                 .Walk(
                                     [&](int32_t number, const TPage& page) {
                                       if (page.Count() > 0) leaves.push_back(number);
                                       return true;
                                     },
                                     keys);
  EXPECT_EQ(status, TLeafStatus::LEAF_END);
  EXPECT_EQ(keys, kRows);
  return leaves;
}

// The cursor's walks go through the leaf walker: over a damaged chain its
// whole walk, and its sibling steps from either end leaf, report
// LEAF_CORRUPT within a bounded number of steps.
void ExpectWalkerReportsDamage(TIndexFile& index, const std::vector<int32_t>& leaves) {
  TLeafWalker walker(index, kByNameSlot);
  int64_t keys = 0;
  EXPECT_EQ(TLeafStatus::LEAF_CORRUPT,
            walker.Walk([](int32_t, const TPage&) { return true; }, keys));
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "sibling steps right" : "sibling steps left");
    int32_t number = forward ? leaves.front() : leaves.back();
    TPageRef page;
    ASSERT_EQ(TLeafStatus::LEAF_FOUND, walker.Fetch(number, true, page));
    TLeafStatus status = TLeafStatus::LEAF_FOUND;
    for (int steps = 0; status == TLeafStatus::LEAF_FOUND && steps < 4 * kRows; ++steps) {
      int32_t next = 0;
      TPageRef next_page;
      status = walker.Follow(number, *page, forward, next, next_page);
      number = next;
      page = std::move(next_page);
    }
    EXPECT_EQ(TLeafStatus::LEAF_CORRUPT, status);
  }
}

void PutLink(const std::string& file, int32_t page, size_t offset, int32_t value) {
  uint8_t bytes[4];
  EncodeI32LE(bytes, value);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(static_cast<size_t>(page) * kIndexPageSize + offset));
  out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The code of an action that may return or raise it.
uint16_t CodeOf(const std::function<uint16_t()>& action) {
  try {
    return action();
  } catch (const EStrataEngineError& error) {
    return error.ErrorCode;
  }
}

char OutcomeOf(uint16_t code, bool ended) {
  if (!ended) return kEndless;
  if (code == STRATA_INDEXCORRUPT) return kRaised;
  if (code == kWrongResultCode) return kWrongResult;
  return code == 0 || code == STRATA_EOF || code == STRATA_BOF ? kEnded : kOtherError;
}

enum TDamage { SelfLinkedLeaf, TwoLeafLoop, LastLeafBackToFirst };

class DataCursorCorruptTest : public strata_test::TCursorTestBase {
 protected:
  DataCursorCorruptTest() : TCursorTestBase("strata_cursor_corrupt_") {}

  // A table of kRows records whose name index has several leaves; no_count
  // leaves the subtree counts out of the name index's interior pages.
  // Returns the leaves of the name index.
  std::vector<int32_t> BuildTable(bool no_count) {
    CreateTable(
        folder_, "WELL",
        {{.Name = "ID", .Type = TypeInteger}, {.Name = "NAME", .Type = TypeString, .Size = 20}},
        {"ID"}, {{.Name = "ByName", .Fields = {"NAME"}}});
    if (no_count) {
      std::fstream file(IndexPath(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(TIndexFileHeader::DescriptorOffset(kByNameSlot) +
                                             TIndexDescriptor::kOffNoCount));
      file.put(1);
    }
    TTableHandle handle(folder_, "WELL");
    for (int i = 1; i <= kRows; ++i) {
      AppendRecord(handle.Table(),
                   [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
                     image.SetInteger(f[0], i);
                     image.SetString(f[1], NameOf(i));
                   });
    }
    handle.Table().ReadLockTable();
    std::vector<int32_t> leaves = LeavesOf(handle.Table().GetIndexFile(), kByNameSlot);
    handle.Table().ReadUnlockTable();
    return leaves;
  }

  void Damage(TDamage damage, const std::vector<int32_t>& leaves) {
    const std::string file = IndexPath();
    const size_t next = TIndexPageHeader::kNextPageOffset;
    const size_t prev = TIndexPageHeader::kPrevPageOffset;
    switch (damage) {
      case SelfLinkedLeaf: {
        const int32_t middle = leaves[leaves.size() / 2];
        PutLink(file, middle, next, middle);
        PutLink(file, middle, prev, middle);
        break;
      }
      case TwoLeafLoop:
        PutLink(file, leaves[1], next, leaves[0]);
        PutLink(file, leaves[0], prev, leaves[1]);
        break;
      case LastLeafBackToFirst:
        PutLink(file, leaves.back(), next, leaves.front());
        PutLink(file, leaves.front(), prev, leaves.back());
        break;
    }
  }

  std::string IndexPath() const { return folder_ + "WELL.IDX"; }

  // Runs every walk over the damaged table in a child; the outcomes in order:
  // forward walk, backward walk, record count, SetToRecNo. Each runs on a
  // fresh cursor that selects the name index first; without subtree counts
  // the selection itself counts along the leaves.
  std::string WalkInChild() {
    TForkedChild child([&](TForkedChild::TChannel& channel) {
      alarm(kChildAlarmSeconds);
      try {
        RegisterDataTableFactory();
        TDataSession session;
        TDataDirectory& directory = session.OpenDataDirectory("", folder_);
        auto on_fresh_cursor = [&](const std::function<uint16_t(TDataCursor&)>& action) {
          TDataCursor cursor(directory);
          cursor.SetTableName("WELL");
          cursor.OpenCursor();
          const uint16_t code = CodeOf([&] {
            cursor.SetIndexName("ByName");
            return action(cursor);
          });
          cursor.CloseCursor();
          return code;
        };
        for (const bool forward : {true, false}) {
          bool ended = false;
          const uint16_t code = on_fresh_cursor([&](TDataCursor& cursor) -> uint16_t {
            std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
            if (forward) {
              cursor.SetToBegin();
            } else {
              cursor.SetToEnd();
            }
            // A sound walk reads kRows records; a loop would read on.
            for (int n = 0; n < 4 * kRows; ++n) {
              const uint16_t step = forward ? cursor.GetNextRecord(buffer.data())
                                            : cursor.GetPriorRecord(buffer.data());
              if (step != 0) {
                ended = true;
                return step;
              }
            }
            return 0;
          });
          channel.Send(OutcomeOf(code, ended || code == STRATA_INDEXCORRUPT));
        }
        channel.Send(OutcomeOf(on_fresh_cursor([](TDataCursor& cursor) -> uint16_t {
                                 return cursor.GetRecordCount() == kRows ? 0 : kWrongResultCode;
                               }),
                               true));
        channel.Send(OutcomeOf(on_fresh_cursor([](TDataCursor& cursor) -> uint16_t {
                                 return cursor.SetToRecNo(kRows - 1) ? 0 : kWrongResultCode;
                               }),
                               true));
        session.CloseDataDirectory(&directory);
      } catch (...) {
        return 1;
      }
      return 0;
    });
    EXPECT_TRUE(child.Started());
    std::string outcomes;
    for (int i = 0; i < 4; ++i) {
      const char outcome = child.Receive(kChildAlarmSeconds * 1000);
      if (outcome == 0) break;
      outcomes += outcome;
    }
    EXPECT_EQ(0, child.Wait(kChildAlarmSeconds * 1000));
    return outcomes;
  }
};

TEST_F(DataCursorCorruptTest, LeafLinkLoopsRaiseIndexCorruptOnEveryWalk) {
  struct TCase {
    const char* What;
    TDamage Kind;
    bool NoCount;
    // Outcomes of: forward walk, backward walk, record count, SetToRecNo.
    // With subtree counts the last two descend the tree and cross no link.
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"leaf linked to itself", SelfLinkedLeaf, false, "RREE"},
      {"two leaves in a loop", TwoLeafLoop, false, "RREE"},
      {"last leaf linked back to the first", LastLeafBackToFirst, false, "RREE"},
      {"leaf linked to itself, no subtree counts", SelfLinkedLeaf, true, "RRRR"},
      {"two leaves in a loop, no subtree counts", TwoLeafLoop, true, "RRRR"},
      {"last leaf back to the first, no subtree counts", LastLeafBackToFirst, true, "RRRR"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::vector<int32_t> leaves = BuildTable(c.NoCount);
    ASSERT_GE(leaves.size(), 3u);
    Damage(c.Kind, leaves);
    EXPECT_EQ(c.Expected, WalkInChild());
    {
      TTableHandle handle(folder_, "WELL");
      handle.Table().ReadLockTable();
      ExpectWalkerReportsDamage(handle.Table().GetIndexFile(), leaves);
      handle.Table().ReadUnlockTable();
    }
  }
}

}  // namespace
}  // namespace strata
