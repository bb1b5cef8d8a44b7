// Randomised model test of cursors: several cursors of one session and a
// second process work on one table; records are appended and deleted (by
// this process and by the other), cursors switch indexes, set ranges, move,
// jump to record numbers and return to bookmarks. After every step each
// cursor's record count, record number, crack state and current record are
// checked against a reference model, and every index's order is compared
// in full at intervals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "support/CursorTestBase.h"
#include "support/ForkedChild.h"
#include "support/TableFixture.h"

namespace strata {
namespace {

using strata_test::AppendRecord;
using strata_test::DeleteRecord;
using strata_test::TForkedChild;
using strata_test::TTableHandle;

constexpr int kSteps = 800;  // enough rows for trees of several leaf pages
constexpr int kCursors = 3;
constexpr int kFullCheckEvery = 40;
// The other process numbers its rows from here, while local appends draw ids from 1 to 2000. So
// the primary keys never collide, and no range (whose bounds also lie within 1 to 2000) ever
// contains a row of the other process.
constexpr int32_t kChildFirstId = 100000;
// The parent sends kAppend or kQuit; the child answers each append with kDone once the record is
// written.
constexpr char kAppend = 'a';
constexpr char kQuit = 'q';
constexpr char kDone = 'd';

// The empty entry gives a null name, since AppendRow writes no name for it. Pairs such as "alpha"
// and "Alpha" tie in the case-insensitive ByName order, so their row ids decide.
const char* const kNames[] = {"", "alpha", "Alpha", "BRAVO", "bravo", "charlie", "Delta", "echo"};
const char* const kIndexes[] = {"", "ByName", "ZoneItem", "ByNameDesc"};

// RowId mirrors the row id the engine hands out in append order and serves only as the tie-breaker
// of the two name indexes.
struct TModelRow {
  int32_t Id = 0;
  std::string Name;  // "" is a null name
  int32_t Zid = 0;
  int32_t RowId = 0;
};

// Deriving the zone from the id (e.g. id 17 gives zone 2) keeps the (ZID, ID) pair of the unique
// ZoneItem index unique, because ID already is.
int32_t ZidOf(int32_t id) {
  return id % 5;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whether a comes before b in the order of the named index.
bool Before(const std::string& index, const TModelRow& a, const TModelRow& b) {
  if (index.empty()) return a.Id < b.Id;
  if (index == "ZoneItem") return std::pair(a.Zid, a.Id) < std::pair(b.Zid, b.Id);
  // Null names first, then the name bytes (case-insensitive: upper-cased),
  // then the row id of the non-unique index.
  const bool ci = index == "ByName";
  const auto key = [&](const TModelRow& r) {
    // The leading bool is false for a null name, so nulls sort first. For example, "bravo" with
    // row id 4 and "BRAVO" with row id 9 both key as "BRAVO" under ByName and fall in row-id
    // order.
    return std::tuple(!r.Name.empty(), ci ? Upper(r.Name) : r.Name, r.RowId);
  };
  // Reversing the whole key puts nulls last and runs equal names from the highest row id down,
  // comparing raw bytes rather than upper-cased ones.
  if (index == "ByNameDesc") return key(b) < key(a);
  return key(a) < key(b);
}

// What a cursor is expected to show.
struct TExpected {
  // A default TExpected is NoRecords, which Check reads as both BOF and EOF set; Id matters only
  // in the OnRecord state.
  enum TState { OnRecord, Bof, Eof, NoRecords } State = NoRecords;
  int32_t Id = 0;
};

struct TModelCursor {
  std::unique_ptr<TDataCursor> Cursor;
  std::string Index;
  // Inclusive id bounds, kept only while Index is the primary index; a reversed pair gives an
  // empty view.
  std::optional<std::pair<int32_t, int32_t>> Range;  // ids, primary index only
  TExpected Expected;
  // Empty means no bookmark. BookmarkRow keeps a copy of the marked row so its place in the order
  // can still be found after the row is deleted.
  std::vector<uint8_t> Bookmark;
  std::optional<TModelRow> BookmarkRow;
};

// The model's table has no FID; its zone item index pairs ZID with ID.
class DataCursorModelTest : public strata_test::TCursorTestBase {
 protected:
  DataCursorModelTest() : TCursorTestBase("strata_cursor_model_") {}

  void SetUp() override {
    TCursorTestBase::SetUp();
    if (HasFatalFailure()) return;
    CreateTable(folder_, "WELL",
                {{.Name = "ID", .Type = TypeInteger},
                 {.Name = "NAME", .Type = TypeString, .Size = 20},
                 {.Name = "ZID", .Type = TypeInteger}},
                {"ID"},
                {{.Name = "ByName", .Fields = {"NAME"}, .CaseInsensitive = true},
                 {.Name = "ZoneItem", .Fields = {"ZID", "ID"}, .Unique = true},
                 {.Name = "ByNameDesc", .Fields = {"NAME"}, .Descending = true}});
  }

  // Static so the forked child can call it too. RowId is never written because the engine assigns
  // it, and an empty Name is left unwritten.
  static int32_t AppendRow(TDataTable& table, const TModelRow& row) {
    return AppendRecord(table, [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
      image.SetInteger(f[0], row.Id);
      if (!row.Name.empty()) image.SetString(f[1], row.Name);
      image.SetInteger(f[2], row.Zid);
    });
  }

  // The live rows of a cursor's view in its order.
  std::vector<TModelRow> View(const TModelCursor& c) const {
    std::vector<TModelRow> rows;
    for (const auto& [id, row] : rows_) {
      if (c.Range && (id < c.Range->first || id > c.Range->second)) continue;
      rows.push_back(row);
    }
    // Every key of Before ends in a unique id or row id, so no two rows tie and the sorted order
    // is fully determined.
    std::sort(rows.begin(), rows.end(),
              [&](const TModelRow& a, const TModelRow& b) { return Before(c.Index, a, b); });
    return rows;
  }

  static int32_t IdOf(const TDataCursor& cursor, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> copy = record;
    TRecordImage image(copy.data(), cursor.RecordSize());
    return image.GetInteger(cursor.Fields()[0]);
  }

  // After rows changed: a cursor on a record that is gone moves to the first
  // record after it in its order, or onto the EOF crack when none follows.
  void FollowChange(TModelCursor& c, const std::optional<TModelRow>& deleted) {
    // Runs for every cursor after any append or delete by either process. Appends go through the
    // table, not a cursor, so no cursor moves because of an append.
    const std::vector<TModelRow> view = View(c);
    TExpected& e = c.Expected;
    if (view.empty()) {
      // An empty view means no records whatever the state was, e.g. after the only row inside a
      // range is deleted.
      e = {};
      return;
    }
    // A cursor that had nothing to show and now has rows starts at BOF.
    if (e.State == TExpected::NoRecords) {
      e.State = TExpected::Bof;
      return;
    }
    // BOF and EOF cracks and cursors on other records stay put; only a cursor on the deleted row
    // moves.
    if (e.State != TExpected::OnRecord || !deleted || deleted->Id != e.Id) return;
    // The deleted row still orders against the survivors. For example, ids 3, 5, 9 on the primary
    // index with 5 deleted move the cursor to 9, and with 9 deleted to EOF.
    for (const TModelRow& row : view) {
      if (Before(c.Index, *deleted, row)) {
        e.Id = row.Id;
        return;
      }
    }
    e.State = TExpected::Eof;
  }

  void Check(TModelCursor& c, int step) {
    SCOPED_TRACE("step " + std::to_string(step) + " index '" + c.Index + "'");
    TDataCursor& cursor = *c.Cursor;
    const std::vector<TModelRow> view = View(c);
    // ASSERT, so a wrong count stops before the record number is compared against a view of the
    // wrong size.
    ASSERT_EQ(static_cast<int32_t>(view.size()), cursor.GetRecordCount());
    const TExpected& e = c.Expected;
    EXPECT_EQ(e.State == TExpected::Bof || e.State == TExpected::NoRecords, cursor.GetBOF());
    EXPECT_EQ(e.State == TExpected::Eof || e.State == TExpected::NoRecords, cursor.GetEOF());
    if (e.State != TExpected::OnRecord) return;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    ASSERT_EQ(0, cursor.GetCurRecord(record.data()));
    EXPECT_EQ(e.Id, IdOf(cursor, record));
    const auto it =
        std::find_if(view.begin(), view.end(), [&](const TModelRow& r) { return r.Id == e.Id; });
    ASSERT_NE(view.end(), it);
    // Record numbers are 1-based positions in the cursor's view, so inside a range they count only
    // the rows in it.
    EXPECT_EQ(static_cast<int32_t>(it - view.begin()) + 1, cursor.GetRecNo());
  }

  // Walks each index from BOF with GetNextRecord and from EOF with GetPriorRecord over the whole
  // table, checking both against the model. The checker is left on the last index walked, which is
  // why the delete step resets it.
  void CheckFullOrder(TDataCursor& checker, int step) {
    for (const char* index : kIndexes) {
      SCOPED_TRACE("full order, step " + std::to_string(step) + " index '" + index + "'");
      checker.SetIndexName(index);
      TModelCursor probe;
      probe.Index = index;
      std::vector<int32_t> expected;
      for (const TModelRow& row : View(probe)) expected.push_back(row.Id);
      std::vector<int32_t> forward;
      std::vector<uint8_t> record(static_cast<size_t>(checker.RecordSize()));
      checker.SetToBegin();
      while (checker.GetNextRecord(record.data()) == 0) forward.push_back(IdOf(checker, record));
      ASSERT_EQ(expected, forward);
      std::vector<int32_t> backward;
      checker.SetToEnd();
      while (checker.GetPriorRecord(record.data()) == 0) backward.push_back(IdOf(checker, record));
      std::reverse(backward.begin(), backward.end());
      ASSERT_EQ(expected, backward);
    }
  }

  std::map<int32_t, TModelRow> rows_;
  // Counts appends of both processes in the order they happen, mirroring engine row ids that start
  // at 1 and grow by one per append.
  int32_t next_row_id_ = 1;
};

TEST_F(DataCursorModelTest, CursorsFollowTheModelThroughRandomChanges) {
  // The other process appends one record per request; its ids are its own.
  TForkedChild child([&](TForkedChild::TChannel& channel) -> int {
    try {
      std::unique_ptr<TTableHandle> handle;
      // Advances once per append, in step with child_next_id in the parent, so both sides agree on
      // every id.
      int32_t id = kChildFirstId;
      for (;;) {
        const char message = channel.Receive();
        if (message == kQuit) return 0;
        if (message != kAppend) return 2;
        if (!handle) handle = std::make_unique<TTableHandle>(folder_, "WELL");
        AppendRow(handle->Table(), {id, "child", ZidOf(id), 0});
        ++id;
        channel.Send(kDone);
      }
    } catch (...) {
      return 3;
    }
  });
  ASSERT_TRUE(child.Started());

  TDataSession session;
  session.SetStrictChangeDetection(true);  // another process's changes show at once
  TDataDirectory& directory = session.OpenDataDirectory("", folder_);
  std::vector<TModelCursor> cursors(kCursors);
  for (TModelCursor& c : cursors) {
    c.Cursor = std::make_unique<TDataCursor>(directory);
    c.Cursor->SetTableName("WELL");
    c.Cursor->OpenCursor();
  }
  TDataCursor checker(directory);
  checker.SetTableName("WELL");
  checker.OpenCursor();
  TDataTable& table = checker.GetTable();

  // Fixed seed, so a failing run repeats step for step.
  std::mt19937 random(20261212);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  int32_t child_next_id = kChildFirstId;

  for (int step = 0; step < kSteps; ++step) {
    // Bands of the roll: below 30 local append, to 36 remote append, to 44 delete, to 51 index
    // switch, to 57 range, to 61 range off, to 71 record number, to 83 move, to 91 bookmark, else
    // return to it. A band whose extra condition fails falls through to the next test.
    const int action = pick(100);
    TModelCursor& c = cursors[static_cast<size_t>(pick(kCursors))];
    TDataCursor& cursor = *c.Cursor;
    std::optional<TModelRow> deleted;
    bool rows_changed = false;

    if (action < 30) {  // append here
      TModelRow row;
      do {
        row.Id = 1 + pick(2000);
      } while (rows_.count(row.Id) != 0);
      row.Name = kNames[pick(static_cast<int>(std::size(kNames)))];
      row.Zid = ZidOf(row.Id);
      row.RowId = next_row_id_++;
      AppendRow(table, row);
      rows_[row.Id] = row;
      rows_changed = true;
    } else if (action < 37) {  // append by the other process
      ASSERT_TRUE(child.Send(kAppend));
      ASSERT_EQ(kDone, child.Receive());
      const int32_t id = child_next_id++;
      // The remote append takes the next row id from the same count, so name ties between its rows
      // and local rows order as the engine orders them.
      rows_[id] = {id, "child", ZidOf(id), next_row_id_++};
      rows_changed = true;
    } else if (action < 45 && !rows_.empty()) {  // delete
      auto it = rows_.begin();
      std::advance(it, pick(static_cast<int>(rows_.size())));
      deleted = it->second;
      // Find below must search the primary index by id.
      checker.SetIndexName("");
      std::vector<uint8_t> key(static_cast<size_t>(checker.RecordSize()), 0);
      TRecordImage image(key.data(), checker.RecordSize());
      image.SetInteger(checker.Fields()[0], deleted->Id);
      ASSERT_TRUE(checker.Find(false, key.data(), nullptr, 0, false, 1));
      DeleteRecord(table, checker.GetPhysicalRecordNumber());
      rows_.erase(it);
      rows_changed = true;
    } else if (action < 52) {  // another index
      const std::string index = kIndexes[pick(static_cast<int>(std::size(kIndexes)))];
      cursor.SetIndexName(index);
      if (index != c.Index) {
        c.Index = index;
        c.Range.reset();
        // A cursor left with no records by a range gets rows back once the range goes, and starts
        // at BOF; other states carry over to the new index unchanged.
        if (c.Expected.State == TExpected::NoRecords && !View(c).empty()) {
          c.Expected.State = TExpected::Bof;
        }
      }
      // Bookmarks are dropped on every index action, so a bookmark always belongs to the order it
      // was taken in.
      c.Bookmark.clear();
    } else if (action < 58 && c.Index.empty()) {  // a range on the primary index
      int32_t lo = 1 + pick(2000);
      int32_t hi = 1 + pick(2000);
      // Three times in four the bounds are put in order; otherwise a reversed pair stays and the
      // model expects an empty view.
      if (pick(4) != 0 && lo > hi) std::swap(lo, hi);  // now and then start above end
      std::vector<uint8_t> low(static_cast<size_t>(cursor.RecordSize()), 0);
      std::vector<uint8_t> high(low.size(), 0);
      TRecordImage(low.data(), cursor.RecordSize()).SetInteger(cursor.Fields()[0], lo);
      TRecordImage(high.data(), cursor.RecordSize()).SetInteger(cursor.Fields()[0], hi);
      cursor.SetRange({.Data = low.data(), .IsImage = false},
                      {.Data = high.data(), .IsImage = false});
      c.Range = {lo, hi};
      cursor.SetToBegin();
      c.Expected = {View(c).empty() ? TExpected::NoRecords : TExpected::Bof, 0};
      c.Bookmark.clear();
    } else if (action < 62) {  // range off
      cursor.ResetRange();
      c.Range.reset();
      cursor.SetToEnd();
      c.Expected = {View(c).empty() ? TExpected::NoRecords : TExpected::Eof, 0};
      c.Bookmark.clear();
    } else if (action < 72) {  // jump to a record number
      const std::vector<TModelRow> view = View(c);
      if (view.empty()) {
        EXPECT_FALSE(cursor.SetToRecNo(1));
        c.Expected = {};
      } else {
        // 1-based, e.g. a view of 4 rows gives n from 1 to 4 and the cursor lands on view[n - 1].
        const int n = 1 + pick(static_cast<int>(view.size()));
        EXPECT_TRUE(cursor.SetToRecNo(n));
        c.Expected = {TExpected::OnRecord, view[static_cast<size_t>(n - 1)].Id};
      }
    } else if (action < 84) {  // next or prior
      const bool forward = pick(2) == 0;
      std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
      const uint16_t code =
          forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
      const std::vector<TModelRow> view = View(c);
      TExpected& e = c.Expected;
      if (view.empty()) {
        EXPECT_EQ(forward ? STRATA_EOF : STRATA_BOF, code);
        e = {};
      } else {
        int position = -1;  // index of the record reached
        if (e.State == TExpected::OnRecord) {
          const auto it = std::find_if(view.begin(), view.end(),
                                       [&](const TModelRow& r) { return r.Id == e.Id; });
          ASSERT_NE(view.end(), it);
          // From a record, one step either way; e.g. from the third of five rows, forward reaches
          // the fourth and backward the second.
          position = static_cast<int>(it - view.begin()) + (forward ? 1 : -1);
        } else if (e.State == TExpected::Bof) {
          // From BOF, next reaches the first row and prior stays on the crack; from EOF below,
          // next stays and prior reaches the last row.
          position = forward ? 0 : -1;
        } else if (e.State == TExpected::Eof) {
          position = forward ? static_cast<int>(view.size()) : static_cast<int>(view.size()) - 1;
        }
        // Running off either end leaves the cursor on that end's crack with the matching code.
        if (position < 0) {
          EXPECT_EQ(STRATA_BOF, code);
          e = {TExpected::Bof, 0};
        } else if (position >= static_cast<int>(view.size())) {
          EXPECT_EQ(STRATA_EOF, code);
          e = {TExpected::Eof, 0};
        } else {
          ASSERT_EQ(0, code);
          e = {TExpected::OnRecord, view[static_cast<size_t>(position)].Id};
          EXPECT_EQ(e.Id, IdOf(cursor, record));
        }
      }
    } else if (action < 92) {  // take a bookmark
      if (c.Expected.State == TExpected::OnRecord) {
        c.Bookmark = cursor.GetBookmark();
        c.BookmarkRow = rows_.at(c.Expected.Id);
      }
    } else if (!c.Bookmark.empty()) {  // go back to it
      const TModelRow& mark = *c.BookmarkRow;
      const bool exists = rows_.count(mark.Id) != 0;
      // The call is expected to succeed only when the marked row still exists.
      const bool result = cursor.SetToBookmark(c.Bookmark.data(), false);
      EXPECT_EQ(exists, result);
      const std::vector<TModelRow> view = View(c);
      // Either way the cursor lands on the first row not before the mark in the current order.
      // That is the marked row itself when it exists, else the last row when all come before it;
      // e.g. on ids 3 and 9, a deleted mark 5 or 12 both land on 9.
      if (view.empty()) {
        c.Expected = {};
      } else {
        const auto it = std::find_if(view.begin(), view.end(),
                                     [&](const TModelRow& r) { return !Before(c.Index, r, mark); });
        c.Expected = {TExpected::OnRecord, it == view.end() ? view.back().Id : it->Id};
      }
    }

    if (rows_changed) {
      for (TModelCursor& each : cursors) FollowChange(each, deleted);
    }
    for (TModelCursor& each : cursors) {
      Check(each, step);
      // A fatal failure ends the test rather than checking further steps against a model already
      // out of step.
      if (HasFatalFailure()) return;
    }
    if (step % kFullCheckEvery == 0) {
      CheckFullOrder(checker, step);
      if (HasFatalFailure()) return;
    }
  }
  CheckFullOrder(checker, kSteps);
  ASSERT_TRUE(child.Send(kQuit));
  EXPECT_EQ(0, child.Wait());
  // No read lock may remain once all the cursor work is done.
  EXPECT_FALSE(table.IsReadLocked());
}

}  // namespace
}  // namespace strata
