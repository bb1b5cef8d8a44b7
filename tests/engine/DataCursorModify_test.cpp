// Tests of record modification through the cursor: appends, modifications
// and deletes seen in every index order, key violations and validation
// failures that leave the files untouched, defaults, slot reuse, row ids,
// BLOB values, record locks and changes by another process, a failure after
// the write lock that leaves no dirty buffer behind, and a randomised run
// against a reference model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/NewRecord.h"
#include "engine/RecordValidation.h"
#include "engine/base/EngineError.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexTree.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "engine/lang/TextForms.h"
#include "support/CursorTestBase.h"
#include "support/ForkedChild.h"

namespace strata {
namespace {

using strata_test::TForkedChild;

// Field numbers are 1-based, as the cursor's field-value and BLOB calls take them; the Fields()
// vector is 0-based, hence the kId - 1 lookups.
constexpr int kId = 1;
constexpr int kName = 2;
constexpr int kZid = 3;
constexpr int kFid = 4;

// A record as the tests see it; the defaulted equality lets whole rows and row lists be compared
// with the model.
struct TRow {
  int32_t Id;
  std::string Name;
  int32_t Zid;
  int32_t Fid;
  bool operator==(const TRow&) const = default;
};

// Code 0 with empty texts means the action threw nothing.
struct TFailure {
  uint16_t Code = 0;
  std::string Message;
  std::string FieldName;
  std::string IndexName;
};

// Only engine errors are caught and turned into a TFailure; any other exception escapes and fails
// the test. An ASSERT inside the action only returns from the action, leaving the code at 0.
TFailure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EStrataEngineError& error) {
    return {error.ErrorCode, error.what(), error.FieldName, error.IndexName};
  }
  return {};
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DataCursorModifyTest : public strata_test::TCursorTestBase {
 protected:
  DataCursorModifyTest() : TCursorTestBase("strata_modify_") {}

  // InitRecord fills the defaults first, then the four fields are set; Name is always written,
  // even when empty.
  static std::vector<uint8_t> RowImage(TDataCursor& cursor, const TRow& row) {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(buffer.data());
    TRecordImage image(buffer.data(), cursor.RecordSize());
    const auto& f = cursor.Fields();
    image.SetInteger(f[kId - 1], row.Id);
    image.SetString(f[kName - 1], row.Name);
    image.SetInteger(f[kZid - 1], row.Zid);
    image.SetInteger(f[kFid - 1], row.Fid);
    return buffer;
  }

  // The record is copied into a writable buffer for TRecordImage, so the caller's record stays
  // untouched.
  static TRow RowOf(const TDataCursor& cursor, const uint8_t* record) {
    std::vector<uint8_t> copy(record, record + cursor.RecordSize());
    TRecordImage image(copy.data(), cursor.RecordSize());
    const auto& f = cursor.Fields();
    return {image.GetInteger(f[kId - 1]), image.GetString(f[kName - 1]),
            image.GetInteger(f[kZid - 1]), image.GetInteger(f[kFid - 1])};
  }

  static void Append(TDataCursor& cursor, const TRow& row) {
    std::vector<uint8_t> image = RowImage(cursor, row);
    cursor.AppendRecord(image.data(), true);
  }

  // Fills WELL through a session of its own, closed again before the
  // test's own session or another process opens the table.
  void Seed(const std::vector<TRow>& rows) {
    // The setup session's cursor is destroyed at the end of the inner block, before the directory
    // is closed.
    TDataSession setup;
    TDataDirectory& directory = setup.OpenDataDirectory("", folder_);
    {
      TDataCursor cursor(directory);
      cursor.SetTableName("WELL");
      cursor.OpenCursor();
      for (const TRow& row : rows) Append(cursor, row);
    }
    setup.CloseDataDirectory(&directory);
  }

  // Positions the cursor (primary index) on the record with this id.
  static std::vector<uint8_t> Seek(TDataCursor& cursor, int32_t id) {
    // Find searches the current index, so the primary index is selected first.
    cursor.SetIndexName("");
    // The first field of every test table is the integer primary key.
    std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordSize()), 0);
    TRecordImage(key.data(), cursor.RecordSize()).SetInteger(cursor.Fields()[kId - 1], id);
    std::vector<uint8_t> found(static_cast<size_t>(cursor.RecordSize()));
    // EXPECT rather than ASSERT because the helper returns a value. A miss is reported with the
    // id, and the caller carries on with the unfilled buffer.
    EXPECT_TRUE(cursor.Find(false, key.data(), found.data(), 0, false, 0)) << id;
    return found;
  }

  // Edits the record with this id: start, change, post.
  static void Modify(TDataCursor& cursor, int32_t id, const TRow& row) {
    std::vector<uint8_t> record = Seek(cursor, id);
    // The edit starts from the copy just found; the lock tests below show that a stale copy is
    // refused here.
    ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
    std::vector<uint8_t> changed = RowImage(cursor, row);
    // The posted image is built afresh from row, so every field, the key fields included, may
    // change.
    cursor.ModifyRecord(changed.data(), true, true);
  }

  static void Delete(TDataCursor& cursor, int32_t id) {
    std::vector<uint8_t> record = Seek(cursor, id);
    cursor.DeleteRecord(record.data(), true);
  }

  // Every record in the order of the named index ("" primary, "*" natural).
  static std::vector<TRow> Rows(TDataCursor& cursor, const std::string& index) {
    // "*" is served by the primary index.
    if (index == "*") {
      cursor.SetIndexName("");
      // A table with a primary key has no natural order through its name;
      // the primary index of a keyless table is natural order.
    } else {
      cursor.SetIndexName(index);
    }
    std::vector<TRow> rows;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    // Reads from BOF until GetNextRecord returns a non-zero code at EOF.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) rows.push_back(RowOf(cursor, buffer.data()));
    return rows;
  }

  // Concatenates the table's data, index and BLOB files, so one comparison shows whether a failed
  // operation wrote anything anywhere.
  std::vector<uint8_t> Files(const std::string& table = "WELL") const {
    std::vector<uint8_t> all;
    for (const char* extension : {kDataFileExtension, kIndexFileExtension, kBlobFileExtension}) {
      const std::vector<uint8_t> bytes = FileBytes(TableFilePath(folder_, table, extension));
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }

  static void ExpectIndexesSound(TDataCursor& cursor) {
    TIndexFile& index = cursor.GetTable().GetIndexFile();
    // Every slot from the primary index up to kSysDeletedSlot that is in use is checked; empty
    // slots are skipped.
    for (int slot = kPrimaryIndexSlot; slot <= kSysDeletedSlot; ++slot) {
      if (!index.IsSlotInUse(slot)) continue;
      const std::vector<std::string> problems = TIndexTree(index, slot).CheckIndex();
      // The message with problems.front() is only streamed when the expectation fails, so an empty
      // problem list is never indexed.
      EXPECT_TRUE(problems.empty()) << "slot " << slot << ": " << problems.front();
    }
  }
};

// The reference orders of the well table's indexes.
std::vector<TRow> Ordered(std::vector<TRow> rows, const std::string& index) {
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  if (index == "" || index == "*") {
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Id < b.Id; });
  } else if (index == "ZoneItem") {
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
      return std::tie(a.Zid, a.Fid) < std::tie(b.Zid, b.Fid);
    });
  } else if (index == "ByName") {
    // Equal names follow their row ids, i.e. the order of appending here.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TRow& a, const TRow& b) { return upper(a.Name) < upper(b.Name); });
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Changes seen in every order

TEST_F(DataCursorModifyTest, AppendModifyAndDeleteAreSeenInEveryIndexOrder) {
  CreateWell();
  TDataCursor& cursor = Open();
  // A second cursor, opened before any change, must see the first cursor's appends, modifications
  // and deletes in every order.
  TDataCursor& other = Open();  // a second cursor of the same table object
  // Appended out of id order and with mixed case, so each index has its own order.
  std::vector<TRow> model = {{30, "Delta", 1, 2},
                             {10, "alpha", 1, 1},
                             {50, "echo", 2, 1},
                             {20, "Bravo", 1, 3},
                             {40, "charlie", 2, 2}};
  for (const TRow& row : model) Append(cursor, row);

  // Bravo becomes zulu and its zone pair goes from (1, 3) to (3, 1), so both ByName and ZoneItem
  // keys move while the primary key stays.
  Modify(cursor, 20, {20, "zulu", 3, 1});  // keys of two indexes change
  // model[3] holds id 20.
  model[3] = {20, "zulu", 3, 1};
  // Posting an unchanged image must leave every order as it was.
  Modify(cursor, 30, {30, "Delta", 1, 2});  // nothing changes
  Delete(cursor, 10);
  // model[1] holds id 10.
  model.erase(model.begin() + 1);

  for (const std::string index : {"", "ByName", "ZoneItem"}) {
    EXPECT_EQ(Ordered(model, index), Rows(cursor, index)) << index;
    EXPECT_EQ(Ordered(model, index), Rows(other, index)) << index;
  }
  // The descending index compares case-sensitively.
  std::vector<TRow> descending = model;
  std::sort(descending.begin(), descending.end(),
            [](const TRow& a, const TRow& b) { return a.Name > b.Name; });
  EXPECT_EQ(descending, Rows(other, "ByNameDesc"));
  // Five appended, one deleted.
  EXPECT_EQ(4, other.GetRecordCount());
  // The index file's live count agrees with the cursor's record count.
  EXPECT_EQ(4, cursor.GetTable().GetIndexFile().LiveRecordCount());
  ExpectIndexesSound(cursor);
}

TEST_F(DataCursorModifyTest, NaturalOrderFollowsTheCursorsOwnChanges) {
  CreateWell("WELL", {});  // no primary key: the primary index is natural order
  TDataCursor& cursor = Open();
  for (int id = 1; id <= 4; ++id) Append(cursor, {id, "n", id, id});
  // The cursor rests on the record it appended.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  // After its own append the cursor rests on that record, here the fourth, at record number 4.
  ASSERT_EQ(0, cursor.GetCurRecord(buffer.data()));
  EXPECT_EQ(4, RowOf(cursor, buffer.data()).Id);
  EXPECT_EQ(4, cursor.GetRecNo());

  // Delete the second record: the cursor moves to the one that followed.
  cursor.SetToBegin();
  // Two moves from BOF reach the second record, id 2.
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  cursor.DeleteRecord(buffer.data(), true);
  // After the delete the cursor is on id 3, the record that followed the deleted one.
  ASSERT_EQ(0, cursor.GetCurRecord(buffer.data()));
  EXPECT_EQ(3, RowOf(cursor, buffer.data()).Id);
  EXPECT_EQ(3, cursor.GetRecordCount());

  // Without a primary key the deleted slot is not reused.
  Append(cursor, {5, "n", 5, 5});
  // Four slots were used, and the append takes a fifth instead of the freed slot 2.
  EXPECT_EQ(5, cursor.GetTable().RecordSlotCount());
  std::vector<int32_t> ids;
  for (const TRow& row : Rows(cursor, "*")) ids.push_back(row.Id);
  // Natural order shows the slots in sequence with slot 2 skipped.
  EXPECT_EQ((std::vector<int32_t>{1, 3, 4, 5}), ids);
  ExpectIndexesSound(cursor);
}

TEST_F(DataCursorModifyTest, DeletedSlotIsReusedWithAPrimaryKey) {
  CreateWell();
  TDataCursor& cursor = Open();
  for (int id = 1; id <= 4; ++id) Append(cursor, {id, "n", id, id});
  Delete(cursor, 2);
  // The records went into slots 1 to 4 in id order, so deleting id 2 puts slot 2 at the head of
  // the free list.
  EXPECT_EQ(2, cursor.GetTable().GetDataFile().FirstFreeRecord());
  Append(cursor, {9, "new", 9, 9});
  // The slot count stays at 4 because the append took slot 2.
  EXPECT_EQ(4, cursor.GetTable().RecordSlotCount());
  // 0 means no free slot is left.
  EXPECT_EQ(0, cursor.GetTable().GetDataFile().FirstFreeRecord());
  std::vector<uint8_t> record = Seek(cursor, 9);
  // The record of id 9 carries 2 at its link offset, the slot it was given.
  EXPECT_EQ(2, DecodeI32LE(record.data() + kRecordOffLink));
  ExpectIndexesSound(cursor);
}

TEST_F(DataCursorModifyTest, AppendGivesTheNextRowIdWhateverTheImageCarried) {
  CreateWell();
  TDataCursor& cursor = Open();
  Append(cursor, {1, "a", 1, 1});
  std::vector<uint8_t> image = RowImage(cursor, {2, "b", 2, 2});
  // 777 written into the row id field must not survive the append.
  EncodeI32LE(image.data() + kRecordOffRowId, 777);
  cursor.AppendRecord(image.data(), true);
  // The engine writes the row id it gave (2 for the second append) back into the caller's image.
  EXPECT_EQ(2, DecodeI32LE(image.data() + kRecordOffRowId));
  EXPECT_EQ(2, cursor.GetTable().GetDataFile().LastRowId());

  // With auto-increment suppressed the caller's row id is kept, and the
  // header's last value follows it; a row id already taken is a violation.
  cursor.SetSuppressAutoInc(true);
  image = RowImage(cursor, {3, "c", 3, 3});
  EncodeI32LE(image.data() + kRecordOffRowId, 50);
  cursor.AppendRecord(image.data(), true);
  // The header's last row id jumps from 2 to the caller's 50.
  EXPECT_EQ(50, cursor.GetTable().GetDataFile().LastRowId());
  image = RowImage(cursor, {4, "d", 4, 4});
  EncodeI32LE(image.data() + kRecordOffRowId, 50);
  // A second record carrying row id 50 is rejected as a key violation.
  EXPECT_EQ(STRATA_KEYVIOL, FailureOf([&] { cursor.AppendRecord(image.data(), true); }).Code);
  ExpectIndexesSound(cursor);
}

// ---------------------------------------------------------------------------
// Failed posts leave the files as they were

TEST_F(DataCursorModifyTest, KeyViolationNamesTheIndexAndLeavesTheFilesUnchanged) {
  CreateWell();
  TDataCursor& cursor = Open();
  for (int id = 1; id <= 4; ++id) Append(cursor, {id, "n", id, id});
  Delete(cursor, 3);  // a free slot that a failed append must not take

  struct TCase {
    const char* Name;
    bool Append;
    TRow Row;
    const char* Index;
  };
  // Each case breaks one unique index: id 2 exists; zone pair (2, 2) belongs to id 2; id 4 is
  // modified to the pair (1, 1) of id 1; id 4 is modified to primary key 1. IndexName "" stands
  // for the primary index.
  const TCase cases[] = {
      {"append duplicate primary key", true, {2, "x", 7, 7}, ""},
      {"append duplicate unique secondary", true, {8, "x", 2, 2}, "ZoneItem"},
      {"modify into a unique secondary key", false, {4, "x", 1, 1}, "ZoneItem"},
      {"modify into the primary key", false, {1, "x", 4, 4}, ""},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> before = Files();
    const int32_t free_slot = cursor.GetTable().GetDataFile().FirstFreeRecord();
    const TFailure failure = FailureOf([&] {
      if (c.Append) {
        Append(cursor, c.Row);
      } else {
        // A case whose row has id 1 edits record 4 instead, so its post collides on the primary
        // key; the others edit the record of their own id.
        std::vector<uint8_t> record = Seek(cursor, c.Row.Id == 1 ? 4 : c.Row.Id);
        ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
        std::vector<uint8_t> changed = RowImage(cursor, c.Row);
        // The edit is cancelled before the error goes on, so no case starts with the previous
        // case's edit still open.
        try {
          cursor.ModifyRecord(changed.data(), true, true);
        } catch (...) {
          cursor.CancelRecord();
          throw;
        }
      }
    });
    EXPECT_EQ(STRATA_KEYVIOL, failure.Code) << c.Name;
    EXPECT_EQ(c.Index, failure.IndexName) << c.Name;
    // The message names the index and the table; for the primary index the quoted name is empty.
    EXPECT_EQ(std::string("Strata Engine Error # 9729 Duplicate key found in the index '") +
                  c.Index + "' of the table 'WELL'",
              failure.Message)
        << c.Name;
    // The data, index and BLOB files must be byte-for-byte as before the attempt.
    EXPECT_EQ(before, Files()) << c.Name;
    // The free slot 3 left by the delete is still free.
    EXPECT_EQ(free_slot, cursor.GetTable().GetDataFile().FirstFreeRecord()) << c.Name;
    EXPECT_EQ(0, cursor.GetLockedRecord()) << c.Name;
    EXPECT_FALSE(cursor.GetTable().IsWriteLocked()) << c.Name;
    ExpectIndexesSound(cursor);
  }
  // The table still takes a sound record, in the free slot.
  Append(cursor, {9, "ok", 9, 9});
  // With every failure behind it, the next good append takes the free slot 3.
  EXPECT_EQ(3, DecodeI32LE(Seek(cursor, 9).data() + kRecordOffLink));
}

TEST_F(DataCursorModifyTest, FailureAfterTheWriteLockLeavesNoDirtyBuffer) {
  CreateWell();
  TDataCursor& cursor = Open();
  for (int id = 1; id <= 3; ++id) Append(cursor, {id, "n", id, id});
  // Leaves two live records and slot 2 free, numbers each case checks again.
  Delete(cursor, 2);

  struct TCase {
    const char* Name;
    std::function<void(TDataCursor&)> Action;
  };
  const TCase cases[] = {
      {"append",
       [&](TDataCursor& c) {
         Append(c, {7, "seven", 7, 7});
       }},
      {"modify",
       [&](TDataCursor& c) {
         Modify(c, 3, {3, "changed", 8, 8});
       }},
      {"delete", [&](TDataCursor& c) { Delete(c, 1); }},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> before = Files();
    const std::vector<TRow> rows = Rows(cursor, "ByName");
    // The hook raises a write error once the write has begun, after the write lock is taken.
    cursor.BeforeWriteBackHook = [] { RaiseEngineError(STRATA_WRITEERR); };
    EXPECT_EQ(STRATA_WRITEERR, FailureOf([&] { c.Action(cursor); }).Code) << c.Name;
    cursor.BeforeWriteBackHook = nullptr;
    // Ends the edit that a failed modify leaves open, before the lock checks.
    cursor.CancelRecord();
    EXPECT_FALSE(cursor.GetTable().IsWriteLocked()) << c.Name;
    EXPECT_EQ(0, cursor.GetLockedRecord()) << c.Name;
    // Nothing half-made waits in the caches: a flush writes nothing.
    cursor.GetTable().FlushTable();
    EXPECT_EQ(before, Files()) << c.Name;
    // The ByName order read back matches the one read before the attempt.
    EXPECT_EQ(rows, Rows(cursor, "ByName")) << c.Name;
    EXPECT_EQ(2, cursor.GetTable().GetIndexFile().LiveRecordCount()) << c.Name;
    // The failed append did not take the free slot 2.
    EXPECT_EQ(2, cursor.GetTable().GetDataFile().FirstFreeRecord()) << c.Name;
    ExpectIndexesSound(cursor);
  }
  // With the hook cleared the same append succeeds, so the failures left nothing that blocks later
  // writes.
  Append(cursor, {7, "seven", 7, 7});
  EXPECT_EQ(3, cursor.GetRecordCount());
}

TEST_F(DataCursorModifyTest, ExclusiveFailureKeepsTheEarlierChangesThatWaitInTheCaches) {
  CreateWell();
  {
    // Built by hand so exclusive mode is set before OpenCursor; the fixture's cursors_ owns it.
    TDataCursor& cursor = *cursors_.emplace_back(std::make_unique<TDataCursor>(Directory()));
    cursor.SetTableName("WELL");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    for (int id = 1; id <= 3; ++id) Append(cursor, {id, "n", id, id});
    // Exclusive: the changes wait in the caches.
    EXPECT_TRUE(cursor.GetTable().GetDataFile().HeaderPending());
    cursor.BeforeWriteBackHook = [] { RaiseEngineError(STRATA_WRITEERR); };
    // The fourth append fails in the hook; the three earlier appends still count.
    EXPECT_EQ(STRATA_WRITEERR, FailureOf([&] { Append(cursor, {4, "four", 4, 4}); }).Code);
    cursor.BeforeWriteBackHook = nullptr;
    EXPECT_EQ(3, cursor.GetRecordCount());
    ExpectIndexesSound(cursor);
    // Clearing cursors_ closes the exclusive cursor. The cursor reopened below must still find the
    // three records, so they reached the files.
    cursors_.clear();
  }
  TDataCursor& cursor = Open();
  EXPECT_EQ(3, cursor.GetRecordCount());
  // ZoneItem also holds all three, so the cached index changes were written as well.
  EXPECT_EQ(3u, Rows(cursor, "ZoneItem").size());
  ExpectIndexesSound(cursor);
}

TEST_F(DataCursorModifyTest, ModifyingOnlyNonKeyFieldsLeavesTheIndexFileUntouched) {
  CreateTable(
      folder_, "NOTES",
      {{.Name = "ID", .Type = TypeInteger}, {.Name = "NOTE", .Type = TypeString, .Size = 8}},
      {"ID"}, {{.Name = "ByNote", .Fields = {"NOTE"}}});
  TDataCursor& cursor = Open("NOTES");
  const auto& f = cursor.Fields();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(record.data());
  TRecordImage(record.data(), cursor.RecordSize()).SetInteger(f[0], 1);
  TRecordImage(record.data(), cursor.RecordSize()).SetString(f[1], "old");
  cursor.AppendRecord(record.data(), true);
  // Snapshots taken after the first append, so later differences come from the modifies alone.
  const std::vector<uint8_t> index_before =
      FileBytes(TableFilePath(folder_, "NOTES", kIndexFileExtension));
  const std::vector<uint8_t> data_before =
      FileBytes(TableFilePath(folder_, "NOTES", kDataFileExtension));

  // The same key: only the data file changes.
  ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
  // NOTE gains trailing blanks and ID is rewritten with its own value. The index file must keep
  // every byte, while the data file still changes.
  TRecordImage(record.data(), cursor.RecordSize()).SetString(f[1], "old   ");
  TRecordImage(record.data(), cursor.RecordSize()).SetInteger(f[0], 1);
  cursor.ModifyRecord(record.data(), true, true);
  EXPECT_EQ(index_before, FileBytes(TableFilePath(folder_, "NOTES", kIndexFileExtension)));
  EXPECT_NE(data_before, FileBytes(TableFilePath(folder_, "NOTES", kDataFileExtension)));

  // A changed key moves the index file too.
  ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
  TRecordImage(record.data(), cursor.RecordSize()).SetString(f[1], "new");
  cursor.ModifyRecord(record.data(), true, true);
  // A different NOTE value changes the ByNote key, so now the index file changes too.
  EXPECT_NE(index_before, FileBytes(TableFilePath(folder_, "NOTES", kIndexFileExtension)));
  ExpectIndexesSound(cursor);
}

TEST_F(DataCursorModifyTest, ReadOnlyCursorRefusesEveryWrite) {
  CreateWell();
  // The record is written through an ordinary cursor first.
  Append(Open(), {1, "a", 1, 1});
  TDataCursor& cursor = *cursors_.emplace_back(std::make_unique<TDataCursor>(Directory()));
  cursor.SetTableName("WELL");
  cursor.SetReadOnly(true);
  cursor.OpenCursor();
  // Reading through the read-only cursor works; the found record is then used for all three
  // writes, each refused with STRATA_OSEACCES.
  std::vector<uint8_t> record = Seek(cursor, 1);
  EXPECT_EQ(STRATA_OSEACCES, FailureOf([&] { cursor.AppendRecord(record.data(), true); }).Code);
  EXPECT_EQ(STRATA_OSEACCES,
            FailureOf([&] { cursor.ModifyRecord(record.data(), true, true); }).Code);
  EXPECT_EQ(STRATA_OSEACCES, FailureOf([&] { cursor.DeleteRecord(record.data(), true); }).Code);
}

// ---------------------------------------------------------------------------
// Validation and defaults

std::vector<TFieldDef> CheckedFields() {
  // NAME is required, DEPTH is limited to 0 .. 9000.5, SPUD to no earlier than 1900-01-01, and
  // CODE to at most "M".
  return {{.Name = "ID", .Type = TypeInteger},
          {.Name = "NAME", .Type = TypeString, .Size = 10, .Required = true},
          {.Name = "DEPTH", .Type = TypeFloat, .MinValue = "0", .MaxValue = "9000.5"},
          {.Name = "SPUD", .Type = TypeDate, .MinValue = "1900-01-01"},
          {.Name = "CODE", .Type = TypeString, .Size = 4, .MaxValue = "M"}};
}

TEST_F(DataCursorModifyTest, ValidationFailuresCarryTheirCodeFieldAndMessage) {
  CreateTable(folder_, "CHECKED", CheckedFields(), {"ID"}, {});
  TDataCursor& cursor = Open("CHECKED");
  const auto& f = cursor.Fields();
  struct TCase {
    const char* Name;
    std::function<void(TRecordImage&)> Set;
    uint16_t Code;
    const char* Field;
    const char* Message;
  };
  // Each case breaks a sound record in one way, and Message is checked only where given. Blank
  // strings count as missing, "MA" sorts above "M", and a null SPUD is measured as zero against
  // its minimum. When NAME and DEPTH both fail, the earlier field, NAME, is reported.
  const TCase cases[] = {
      {"required null", [&](TRecordImage& r) { r.SetNull(f[1]); }, STRATA_REQDERR, "NAME",
       "A value must be provided for the field 'NAME' in the table 'CHECKED'"},
      {"required empty string", [&](TRecordImage& r) { r.SetString(f[1], "   "); }, STRATA_REQDERR,
       "NAME", nullptr},
      {"below minimum", [&](TRecordImage& r) { r.SetDouble(f[2], -0.5); }, STRATA_MINVALERR,
       "DEPTH", nullptr},
      {"above maximum", [&](TRecordImage& r) { r.SetDouble(f[2], 9000.75); }, STRATA_MAXVALERR,
       "DEPTH", nullptr},
      {"date below minimum", [&](TRecordImage& r) { r.SetDate(f[3], 693594); }, STRATA_MINVALERR,
       "SPUD", nullptr},
      {"string above maximum", [&](TRecordImage& r) { r.SetString(f[4], "MA"); }, STRATA_MAXVALERR,
       "CODE", nullptr},
      {"null below minimum compares as zero", [&](TRecordImage& r) { r.SetNull(f[3]); },
       STRATA_MINVALERR, "SPUD", nullptr},
      {"first failing field wins",
       [&](TRecordImage& r) {
         r.SetNull(f[1]);
         r.SetDouble(f[2], -1);
       },
       STRATA_REQDERR, "NAME", nullptr},
  };
  // A fresh id per case keeps any failure from being a key violation, even if an earlier append
  // had gone through.
  int32_t id = 0;
  for (const TCase& c : cases) {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(buffer.data());
    TRecordImage image(buffer.data(), cursor.RecordSize());
    image.SetInteger(f[0], ++id);
    // Baseline values inside every limit; each case then changes one or two of them.
    image.SetString(f[1], "well");
    image.SetDouble(f[2], 100);
    image.SetDate(f[3], 730000);
    image.SetString(f[4], "A");
    const std::vector<uint8_t> before = Files("CHECKED");
    // A sound image passes.
    EXPECT_FALSE(
        CheckRecordValues(cursor.Fields(), 0, 0, buffer.data(), cursor.RecordSize()).Failed())
        << c.Name;
    c.Set(image);
    const TFailure failure = FailureOf([&] { cursor.AppendRecord(buffer.data(), true); });
    EXPECT_EQ(c.Code, failure.Code) << c.Name;
    EXPECT_EQ(c.Field, failure.FieldName) << c.Name;
    if (c.Message != nullptr) {
      // The full message is the code number followed by the text.
      EXPECT_EQ(std::string("Strata Engine Error # ") + std::to_string(c.Code) + " " + c.Message,
                failure.Message);
    }
    // Validation failures write nothing.
    EXPECT_EQ(before, Files("CHECKED")) << c.Name;
  }
  // Limits are inclusive.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(buffer.data());
  TRecordImage image(buffer.data(), cursor.RecordSize());
  image.SetInteger(f[0], 100);
  image.SetString(f[1], "edge");
  image.SetDouble(f[2], 9000.5);
  image.SetDate(f[3], ParseEngineDate("1900-01-01"));
  image.SetString(f[4], "M");
  cursor.AppendRecord(buffer.data(), true);
  // One record only, so every append in the loop failed.
  EXPECT_EQ(1, cursor.GetRecordCount());
}

std::vector<TFieldDef> DefaultedFields() {
  // NAME's default is longer than its 6 characters and is upper-cased. Lower-case "current_time"
  // is accepted, CURRENT_DATE also serves a timestamp field, and PLAIN, without a default, stays
  // null.
  return {{.Name = "ID", .Type = TypeInteger, .DefaultValue = "42"},
          {.Name = "NAME",
           .Type = TypeString,
           .Size = 6,
           .CharCase = CharCaseUpper,
           .DefaultValue = "unknown well"},
          {.Name = "ACTIVE", .Type = TypeBoolean, .DefaultValue = "true"},
          {.Name = "DEPTH", .Type = TypeFloat, .DefaultValue = "1.5"},
          {.Name = "SPUD", .Type = TypeDate, .DefaultValue = "CURRENT_DATE"},
          {.Name = "CLOCK", .Type = TypeTime, .DefaultValue = "current_time"},
          {.Name = "STAMP", .Type = TypeTimestamp, .DefaultValue = "CURRENT_TIMESTAMP"},
          {.Name = "DAY", .Type = TypeTimestamp, .DefaultValue = "CURRENT_DATE"},
          {.Name = "FIXED", .Type = TypeDate, .DefaultValue = "2003-01-31"},
          {.Name = "SMALL", .Type = TypeSmallInt, .DefaultValue = "-7"},
          {.Name = "PLAIN", .Type = TypeInteger}};
}

TEST_F(DataCursorModifyTest, NewRecordTakesTheDefaultsAndTheClock) {
  CreateTable(folder_, "DEFAULTS", DefaultedFields(), {"ID"}, {});
  TDataCursor& cursor = Open("DEFAULTS");
  const auto& f = cursor.Fields();
  // The 0xEE fill exposes any byte InitRecordImage leaves unwritten.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0xEE);
  // A fixed clock, so the date, time and timestamp defaults can be compared exactly.
  const TLocalClock clock{730000, 12 * 3600000 + 345};
  InitRecordImage(f, 0, 0, buffer.data(), cursor.RecordSize(), [&] { return clock; });
  TRecordImage image(buffer.data(), cursor.RecordSize());
  EXPECT_EQ(42, image.GetInteger(f[0]));
  // "unknown well" is cut to six characters and upper-cased.
  EXPECT_EQ("UNKNOW", image.GetString(f[1]));
  EXPECT_TRUE(image.GetBoolean(f[2]));
  EXPECT_EQ(1.5, image.GetDouble(f[3]));
  EXPECT_EQ(730000, image.GetDate(f[4]));
  EXPECT_EQ(12 * 3600000 + 345, image.GetTime(f[5]));
  EXPECT_EQ(TimestampValue(730000, 12 * 3600000 + 345), image.GetDouble(f[6]));
  // CURRENT_DATE on a timestamp gives the clock's day with a zero time.
  EXPECT_EQ(TimestampValue(730000, 0), image.GetDouble(f[7]));
  EXPECT_EQ(ParseEngineDate("2003-01-31"), image.GetDate(f[8]));
  EXPECT_EQ(-7, image.GetSmallInt(f[9]));
  EXPECT_TRUE(image.IsNull(f[10]));
  // The record's status byte starts at 0.
  EXPECT_EQ(0, buffer[kRecordOffStatus]);

  // Through the cursor the clock is the local time now.
  const TLocalClock before = LocalClockNow();
  cursor.InitRecord(buffer.data());
  const TLocalClock after = LocalClockNow();
  EXPECT_GE(image.GetDate(f[4]), before.DayNumber);
  EXPECT_LE(image.GetDate(f[4]), after.DayNumber);
}

TEST(NewRecordTest, BcdTextsEncodeToTheStoredImage) {
  struct TCase {
    const char* Text;
    int Decimals;
    bool Valid;
    int64_t Currency;  // ten-thousandths
  };
  // Values are kept to the given decimals: "12.5" becomes 125000 ten-thousandths, and "3.14159" at
  // 2 decimals becomes 3.14, i.e. 31400. Empty and non-numeric texts are refused.
  const TCase cases[] = {
      {"12.5", 2, true, 125000},   {"-0.25", 2, true, -2500}, {"7", 0, true, 70000},
      {"3.14159", 2, true, 31400}, {"abc", 2, false, 0},      {"", 2, false, 0},
  };
  for (const TCase& c : cases) {
    TBcdImage bcd{};
    EXPECT_EQ(c.Valid, EncodeBcdText(c.Text, c.Decimals, bcd.data())) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(c.Currency, BcdToCurrency(bcd.data())) << c.Text;
    }
  }
}

// ---------------------------------------------------------------------------
// BLOB values

std::vector<TFieldDef> BlobFields() {
  return {{.Name = "ID", .Type = TypeInteger},
          {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}};
}

TEST_F(DataCursorModifyTest, BlobValuesAreSavedWithNewOwnersAndFreedOnDelete) {
  // 512-byte blocks, so the 1500-byte value below needs more than two of them.
  CreateTable(folder_, "NOTES", BlobFields(), {"ID"}, {}, {.BlobBlockSize = 512});
  TDataCursor& cursor = Open("NOTES");
  const auto& f = cursor.Fields();
  constexpr int kRemarks = 2;
  const std::string text(1500, 'x');  // several blocks

  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(record.data());
  TRecordImage(record.data(), cursor.RecordSize()).SetInteger(f[0], 1);
  int64_t size = -1;
  // On a new record the BLOB opens empty.
  ASSERT_EQ(0, cursor.OpenBlob(kRemarks, record.data(), 0, size));
  EXPECT_EQ(0, size);
  ASSERT_EQ(0, cursor.PutBlob(kRemarks, record.data(), 0, static_cast<int64_t>(text.size()),
                              text.data()));
  // The append stores the value and writes its BLOB reference into the caller's image.
  cursor.AppendRecord(record.data(), true);
  const TBlobReference first =
      TRecordImage(record.data(), cursor.RecordSize()).GetBlobReference(f[1]);
  EXPECT_NE(0, first.FirstBlock);
  // The owner id given is the newest one recorded in the data file header.
  EXPECT_EQ(cursor.GetTable().GetDataFile().Header().LastBlobOwnerId, first.OwnerId);
  // Each OpenBlob is paired with FreeBlob to release the cursor's buffer.
  EXPECT_EQ(0, cursor.FreeBlob(kRemarks, record.data()));

  // Read back through a second cursor.
  TDataCursor& reader = Open("NOTES");
  std::vector<uint8_t> stored = Seek(reader, 1);
  ASSERT_EQ(0, reader.OpenBlob(kRemarks, stored.data(), 0, size));
  ASSERT_EQ(static_cast<int64_t>(text.size()), size);
  std::string back(text.size(), '\0');
  int64_t copied = 0;
  // The whole value is read back in one call, returning 0.
  EXPECT_EQ(0, reader.GetBlob(kRemarks, stored.data(), 0, size, back.data(), copied));
  EXPECT_EQ(text, back);
  EXPECT_EQ(0, reader.FreeBlob(kRemarks, stored.data()));

  // A modified value gets a new owner id.
  stored = Seek(cursor, 1);
  // Edit, cut the value to 50 bytes and post.
  ASSERT_EQ(0, cursor.GetCurRecordForEdit(stored.data()));
  ASSERT_EQ(0, cursor.OpenBlob(kRemarks, stored.data(), 0, size));
  ASSERT_EQ(0, cursor.TruncateBlob(kRemarks, stored.data(), 50));
  cursor.ModifyRecord(stored.data(), true, true);
  const TBlobReference second =
      TRecordImage(stored.data(), cursor.RecordSize()).GetBlobReference(f[1]);
  // The post gives the value a new, higher owner id.
  EXPECT_GT(second.OwnerId, first.OwnerId);
  EXPECT_EQ(0, cursor.FreeBlob(kRemarks, stored.data()));

  // Short reads of the 50-byte value.
  stored = Seek(reader, 1);
  ASSERT_EQ(0, reader.OpenBlob(kRemarks, stored.data(), 0, size));
  ASSERT_EQ(50, size);
  struct TRead {
    int64_t Offset;
    int64_t Length;
    uint16_t Code;
    int64_t Copied;
  };
  // Reads past the end return STRATA_ENDOFBLOB with what fits: from offset 10 of 50 bytes, 40 are
  // copied; from 49, one; from 50, none. An exact read of all 50 returns 0.
  for (const TRead& r : {TRead{10, 100, STRATA_ENDOFBLOB, 40}, TRead{49, 100, STRATA_ENDOFBLOB, 1},
                         TRead{50, 100, STRATA_ENDOFBLOB, 0}, TRead{0, 50, 0, 50}}) {
    std::vector<char> out(200);
    EXPECT_EQ(r.Code,
              reader.GetBlob(kRemarks, stored.data(), r.Offset, r.Length, out.data(), copied))
        << r.Offset;
    EXPECT_EQ(r.Copied, copied) << r.Offset;
  }
  EXPECT_EQ(0, reader.FreeBlob(kRemarks, stored.data()));
  // Field 1 is ID, not a BLOB.
  EXPECT_EQ(STRATA_NOTABLOB, reader.OpenBlob(1, stored.data(), 0, size));
  // After FreeBlob no buffer is open for the field.
  EXPECT_EQ(STRATA_INVALIDBLOBHANDLE,
            reader.GetBlob(kRemarks, stored.data(), 0, 1, nullptr, copied));

  // Deleting the record puts its block at the head of the free chain.
  EXPECT_NE(second.FirstBlock, cursor.GetTable().GetBlobFile().Header().FirstFreeBlock);
  Delete(cursor, 1);
  EXPECT_EQ(second.FirstBlock, cursor.GetTable().GetBlobFile().Header().FirstFreeBlock);
  EXPECT_EQ(0, cursor.GetRecordCount());
}

TEST_F(DataCursorModifyTest, ClonedRecordCarriesACopyOfItsBlobValue) {
  CreateTable(folder_, "NOTES", BlobFields(), {"ID"}, {});
  TDataCursor& cursor = Open("NOTES");
  const auto& f = cursor.Fields();
  constexpr int kRemarks = 2;
  const std::string text = "remarks of the first well";
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  std::vector<uint8_t> clone(record.size());
  // No record is current yet.
  EXPECT_EQ(STRATA_NOCURRREC, cursor.CloneCurRecord(clone.data()));

  cursor.InitRecord(record.data());
  TRecordImage(record.data(), cursor.RecordSize()).SetInteger(f[0], 1);
  int64_t size = 0;
  ASSERT_EQ(0, cursor.OpenBlob(kRemarks, record.data(), 0, size));
  ASSERT_EQ(0, cursor.PutBlob(kRemarks, record.data(), 0, static_cast<int64_t>(text.size()),
                              text.data()));
  cursor.AppendRecord(record.data(), true);
  // The cursor now rests on the appended record, which CloneCurRecord copies.
  ASSERT_EQ(0, cursor.FreeBlob(kRemarks, record.data()));

  ASSERT_EQ(0, cursor.CloneCurRecord(clone.data()));
  // The clone's row id is zero, so the append gives it a new one.
  EXPECT_EQ(0, DecodeI32LE(clone.data() + kRecordOffRowId));
  TRecordImage(clone.data(), cursor.RecordSize()).SetInteger(f[0], 2);
  cursor.AppendRecord(clone.data(), true);
  ASSERT_EQ(0, cursor.FreeBlob(kRemarks, clone.data()));

  const TBlobReference original =
      TRecordImage(Seek(cursor, 1).data(), cursor.RecordSize()).GetBlobReference(f[1]);
  std::vector<uint8_t> copy = Seek(cursor, 2);
  const TBlobReference copied_ref =
      TRecordImage(copy.data(), cursor.RecordSize()).GetBlobReference(f[1]);
  // The clone's value lives in blocks of its own with its own owner id, yet reads back the same
  // text.
  EXPECT_NE(original.FirstBlock, copied_ref.FirstBlock);
  EXPECT_NE(original.OwnerId, copied_ref.OwnerId);
  ASSERT_EQ(0, cursor.OpenBlob(kRemarks, copy.data(), 0, size));
  std::string back(static_cast<size_t>(size), '\0');
  int64_t copied = 0;
  EXPECT_EQ(0, cursor.GetBlob(kRemarks, copy.data(), 0, size, back.data(), copied));
  EXPECT_EQ(text, back);
}

TEST_F(DataCursorModifyTest, EmptiedBlobReleasesItsBlocksAndOpenBuffersAreLimited) {
  CreateTable(folder_, "NOTES", BlobFields(), {"ID"}, {});
  TDataCursor& cursor = Open("NOTES");
  const auto& f = cursor.Fields();
  constexpr int kRemarks = 2;
  const std::string text = "short";
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(record.data());
  TRecordImage(record.data(), cursor.RecordSize()).SetInteger(f[0], 1);
  int64_t size = 0;
  ASSERT_EQ(0, cursor.OpenBlob(kRemarks, record.data(), 0, size));
  ASSERT_EQ(0, cursor.PutBlob(kRemarks, record.data(), 0, 5, text.data()));
  cursor.AppendRecord(record.data(), true);
  ASSERT_EQ(0, cursor.FreeBlob(kRemarks, record.data()));
  const int32_t block =
      TRecordImage(record.data(), cursor.RecordSize()).GetBlobReference(f[1]).FirstBlock;
  // A stored non-empty value has a first block.
  ASSERT_NE(0, block);

  // Emptied, the value is null, and the post still frees its old block.
  ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
  ASSERT_EQ(0, cursor.OpenBlob(kRemarks, record.data(), 0, size));
  // Truncating to zero makes the value null: the field's first byte becomes 0.
  ASSERT_EQ(0, cursor.TruncateBlob(kRemarks, record.data(), 0));
  EXPECT_EQ(0, record[f[1].Offset]);
  cursor.ModifyRecord(record.data(), true, true);
  // The post frees the old block, which becomes the head of the free chain.
  EXPECT_EQ(block, cursor.GetTable().GetBlobFile().Header().FirstFreeBlock);
  std::vector<uint8_t> stored = Seek(cursor, 1);
  EXPECT_TRUE(TRecordImage(stored.data(), cursor.RecordSize()).IsNull(f[1]));
  // Releases the buffer opened on the edited image.
  ASSERT_EQ(0, cursor.FreeBlob(kRemarks, record.data()));

  // At most kMaxOpenBlobs buffers are open at once.
  std::vector<std::vector<uint8_t>> images(TDataCursor::kMaxOpenBlobs + 1,
                                           std::vector<uint8_t>(record.size(), 0));
  for (int i = 0; i < TDataCursor::kMaxOpenBlobs; ++i) {
    ASSERT_EQ(0, cursor.OpenBlob(kRemarks, images[static_cast<size_t>(i)].data(), 0, size));
  }
  // The extra one is refused while the others are still open.
  EXPECT_EQ(STRATA_OPENBLOBLIMIT, cursor.OpenBlob(kRemarks, images.back().data(), 0, size));
  // Releasing all buffers makes room again.
  cursor.FreeAllBlobs(true);
  EXPECT_EQ(0, cursor.OpenBlob(kRemarks, images.back().data(), 0, size));
}

TEST_F(DataCursorModifyTest, FieldValuesAreStoredInTheirFieldsForms) {
  CreateTable(folder_, "FORMS",
              {{.Name = "ID", .Type = TypeInteger, .SubType = SubAutoInc},
               {.Name = "CODE", .Type = TypeString, .Size = 5, .CharCase = CharCaseUpper},
               {.Name = "FLAG", .Type = TypeBoolean},
               {.Name = "DEPTH", .Type = TypeFloat}},
              {"ID"}, {});
  TDataCursor& cursor = Open("FORMS");
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(record.data());
  // Refilled with 0xEE per case, so only bytes GetFieldValue actually wrote can match.
  uint8_t value[16] = {};
  struct TCase {
    const char* Name;
    int Field;
    std::vector<uint8_t> Given;  // empty: null
    bool Present;
    std::vector<uint8_t> Stored;
  };
  // CODE keeps five characters, "ab cd", upper-cased. Blanks alone read as null with zeroed bytes,
  // and a non-zero boolean is stored as 1. A null DEPTH reads back as eight zero bytes, not
  // present.
  const TCase cases[] = {
      {"string cut, trimmed, upper-cased",
       2,
       {'a', 'b', ' ', 'c', 'd', 'e', 'f', 0},
       true,
       {'A', 'B', ' ', 'C', 'D', 0}},
      {"blank string is null", 2, {' ', ' ', 0}, false, {0, 0, 0, 0, 0, 0}},
      {"boolean stored as 1", 3, {7, 0}, true, {1, 0}},
      {"null value", 4, {}, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"auto-increment reads the row id", 1, {9, 0, 0, 0}, true, {9, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    // An empty Given passes a null pointer, which sets the field to null.
    cursor.SetFieldValue(c.Field, record.data(), c.Given.empty() ? nullptr : c.Given.data());
    std::fill(std::begin(value), std::end(value), 0xEE);
    EXPECT_EQ(c.Present, cursor.GetFieldValue(c.Field, record.data(), value)) << c.Name;
    EXPECT_EQ(c.Stored, std::vector<uint8_t>(value, value + c.Stored.size())) << c.Name;
  }
  // The table has four fields, so field 5 is out of range.
  EXPECT_EQ(STRATA_OUTOFRANGE,
            FailureOf([&] { cursor.GetFieldValue(5, record.data(), nullptr); }).Code);
}

// ---------------------------------------------------------------------------
// Record locks and changes by others

TEST_F(DataCursorModifyTest, RecordEditedByAnotherCursorIsRefusedAndNothingWritten) {
  CreateWell();
  TDataCursor& first = Open();
  TDataCursor& second = Open();
  Append(first, {1, "a", 1, 1});
  Append(first, {2, "b", 2, 2});
  std::vector<uint8_t> record = Seek(first, 1);
  ASSERT_EQ(0, first.GetCurRecordForEdit(record.data()));
  // The edit holds the lock on the record, reported as 1.
  EXPECT_EQ(1, first.GetLockedRecord());

  // Snapshot after the appends, so every refusal below is checked to write nothing.
  const std::vector<uint8_t> before = Files();
  std::vector<uint8_t> theirs = Seek(second, 1);
  // The other cursor may not start an edit, delete or post on the locked record.
  EXPECT_EQ(STRATA_RECLOCKFAILED,
            FailureOf([&] { second.GetCurRecordForEdit(theirs.data()); }).Code);
  EXPECT_EQ(0, second.GetLockedRecord());
  EXPECT_EQ(STRATA_RECLOCKFAILED,
            FailureOf([&] { second.DeleteRecord(theirs.data(), true); }).Code);
  std::vector<uint8_t> overwrite = RowImage(second, {1, "overwrite", 1, 1});
  EXPECT_EQ(STRATA_RECLOCKFAILED,
            FailureOf([&] { second.ModifyRecord(overwrite.data(), true, true); }).Code);
  // Nor does the other cursor's cancel or failed post release the holder's lock.
  second.CancelRecord();
  EXPECT_TRUE(first.GetTable().IsCursorLocked(1));
  EXPECT_EQ(before, Files());
  EXPECT_FALSE(second.GetTable().IsWriteLocked());

  // The holder posts; the other cursor's copy is now older than the record.
  std::vector<uint8_t> changed = RowImage(first, {1, "changed", 1, 1});
  // Posting releases the lock.
  first.ModifyRecord(changed.data(), true, true);
  EXPECT_EQ(0, first.GetLockedRecord());
  // The second cursor's copy is now older than the stored record, so its edit is refused.
  EXPECT_EQ(STRATA_KEYORRECDELETED,
            FailureOf([&] { second.GetCurRecordForEdit(theirs.data()); }).Code);
  EXPECT_EQ(0, second.GetLockedRecord());
  // A fresh copy starts the edit.
  theirs = Seek(second, 1);
  // A freshly read copy is accepted.
  EXPECT_EQ(0, second.GetCurRecordForEdit(theirs.data()));
  second.CancelRecord();
  EXPECT_EQ(0, second.GetLockedRecord());
}

TEST_F(DataCursorModifyTest, RecordLockedByAnotherProcessIsRefusedAfterTheRetries) {
  CreateWell();
  // Seeded before the fork, so the child opens a table that already holds id 1.
  Seed({{1, "a", 1, 1}});
  // The child locks record 1 by starting an edit, reports 'l', and holds the lock until told 'q'.
  // It returns 2 if the edit fails, 3 on an unexpected message and 4 on any exception.
  TForkedChild child([&](TForkedChild::TChannel& channel) -> int {
    try {
      TDataSession session;
      TDataDirectory& directory = session.OpenDataDirectory("", folder_);
      TDataCursor cursor(directory);
      cursor.SetTableName("WELL");
      cursor.OpenCursor();
      std::vector<uint8_t> record = Seek(cursor, 1);
      if (cursor.GetCurRecordForEdit(record.data()) != 0) return 2;
      channel.Send('l');
      if (channel.Receive() != 'q') return 3;
      cursor.CancelRecord();
    } catch (...) {
      return 4;
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  // The parent works only once the child holds the lock.
  ASSERT_EQ('l', child.Receive());

  // One retry with a short wait keeps the refusal quick.
  session_.SetLockRetryCount(1);
  session_.SetLockWaitTime(10);
  TDataCursor& cursor = Open();
  const std::vector<uint8_t> before = Files();
  std::vector<uint8_t> record = Seek(cursor, 1);
  EXPECT_EQ(STRATA_RECLOCKFAILED,
            FailureOf([&] { cursor.GetCurRecordForEdit(record.data()); }).Code);
  EXPECT_EQ(STRATA_RECLOCKFAILED,
            FailureOf([&] { cursor.DeleteRecord(record.data(), true); }).Code);
  EXPECT_EQ(before, Files());
  // The refusals leave no table locks behind.
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
  EXPECT_FALSE(cursor.GetTable().IsWriteLocked());
  // 'q' lets the child cancel its edit and exit with 0.
  ASSERT_TRUE(child.Send('q'));
  EXPECT_EQ(0, child.Wait());
}

TEST_F(DataCursorModifyTest, OptimisticPostFindsTheRecordChangedByAnotherProcess) {
  CreateWell();
  Seed({{1, "a", 1, 1}, {2, "b", 2, 2}});
  TForkedChild child([&](TForkedChild::TChannel& channel) -> int {
    // The child opens the table only on 'g', after the parent has started its edit, and answers
    // 'd' once its change is posted.
    if (channel.Receive() != 'g') return 2;
    try {
      TDataSession session;
      TDataDirectory& directory = session.OpenDataDirectory("", folder_);
      TDataCursor cursor(directory);
      cursor.SetTableName("WELL");
      cursor.OpenCursor();
      Modify(cursor, 1, {1, "theirs", 1, 1});
    } catch (...) {
      return 3;
    }
    channel.Send('d');
    return 0;
  });
  ASSERT_TRUE(child.Started());

  session_.SetLockProtocol(lpOptimistic);
  TDataCursor& cursor = Open();
  std::vector<uint8_t> record = Seek(cursor, 1);
  ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
  EXPECT_EQ(0, cursor.GetLockedRecord());  // optimistic: no lock while editing
  ASSERT_TRUE(child.Send('g'));
  ASSERT_EQ('d', child.Receive());
  ASSERT_EQ(0, child.Wait());

  std::vector<uint8_t> mine = RowImage(cursor, {1, "mine", 1, 1});
  // The refusal repeats on a second post, and the changed-by-other flag stays set until the edit
  // is cancelled.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(STRATA_KEYORRECDELETED,
              FailureOf([&] { cursor.ModifyRecord(mine.data(), true, true); }).Code)
        << attempt;
    EXPECT_TRUE(cursor.GetChangedByOther());
  }
  cursor.CancelRecord();
  EXPECT_FALSE(cursor.GetChangedByOther());
  // The stored record holds the other process's value.
  EXPECT_EQ("theirs", RowOf(cursor, Seek(cursor, 1).data()).Name);

  // Started again on the current record, the post wins.
  record = Seek(cursor, 1);
  ASSERT_EQ(0, cursor.GetCurRecordForEdit(record.data()));
  cursor.ModifyRecord(mine.data(), true, true);
  EXPECT_EQ("mine", RowOf(cursor, Seek(cursor, 1).data()).Name);
  EXPECT_EQ(0, cursor.GetLockedRecord());
  ExpectIndexesSound(cursor);
}

// ---------------------------------------------------------------------------
// Randomised run against a reference model

// One change of the randomised run, as the writer sees it.
enum TChangeKind : char { ChangeAppend = 'A', ChangeModify = 'M', ChangeDelete = 'D' };

// Six names in mixed case, so the case-insensitive ByName order has ties.
const char* const kModelNames[] = {"alpha", "Bravo", "charlie", "delta", "Echo", "fox"};

// Sent to the other process one byte per field, so every value must fit in a byte: ids 1 to 40,
// Name 0 to 5, Zid and Fid 0 to 3.
struct TChange {
  TChangeKind Kind = ChangeAppend;
  int32_t Target = 0;  // id of the record modified or deleted
  int32_t Id = 0;
  int Name = 0;  // into kModelNames
  int32_t Zid = 0;
  int32_t Fid = 0;
  TRow Row() const { return {Id, kModelNames[Name], Zid, Fid}; }
};

struct TChangeResult {
  uint16_t Code = 0;
  // Comes back from the other process in two bytes.
  int32_t RowId = 0;  // of an appended record
};

TEST_F(DataCursorModifyTest, RandomChangesOfTwoProcessesMatchAReferenceModel) {
  CreateWell();
  // The second writer: another process that applies the changes it is sent
  // (one byte per item) through a cursor of its own and answers with the
  // outcome.
  TForkedChild child([&](TForkedChild::TChannel& channel) -> int {
    try {
      TDataSession session;
      session.SetStrictChangeDetection(true);
      TDataDirectory& directory = session.OpenDataDirectory("", folder_);
      TDataCursor cursor(directory);
      cursor.SetTableName("WELL");
      cursor.OpenCursor();
      for (;;) {
        const char kind = channel.Receive();
        // A 'q' or a zero byte ends the loop and the child returns 0.
        if (kind == 'q' || kind == 0) break;
        TChange change;
        change.Kind = static_cast<TChangeKind>(kind);
        // Read through uint8_t, so each byte arrives as 0 .. 255.
        change.Target = static_cast<uint8_t>(channel.Receive());
        change.Id = static_cast<uint8_t>(channel.Receive());
        change.Name = static_cast<uint8_t>(channel.Receive());
        change.Zid = static_cast<uint8_t>(channel.Receive());
        change.Fid = static_cast<uint8_t>(channel.Receive());
        uint16_t code = 0;
        int32_t row_id = 0;
        try {
          if (change.Kind == ChangeAppend) {
            std::vector<uint8_t> image = RowImage(cursor, change.Row());
            cursor.AppendRecord(image.data(), true);
            row_id = DecodeI32LE(image.data() + kRecordOffRowId);
          } else if (change.Kind == ChangeModify) {
            Modify(cursor, change.Target, change.Row());
          } else {
            Delete(cursor, change.Target);
          }
        } catch (const EStrataEngineError& error) {
          code = error.ErrorCode;
          // A failed change is cancelled, so no edit stays open for the next one.
          cursor.CancelRecord();
        }
        // 'o' for success, 'k' for a key violation, 'e' for any other engine error, followed by
        // the row id's low and high byte.
        channel.Send(static_cast<char>(code == 0 ? 'o' : (code == STRATA_KEYVIOL ? 'k' : 'e')));
        channel.Send(static_cast<char>(row_id & 0xFF));
        channel.Send(static_cast<char>((row_id >> 8) & 0xFF));
      }
    } catch (...) {
      return 3;
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());

  // Warm caches notice another process's change only under strict detection.
  session_.SetStrictChangeDetection(true);
  TDataCursor& cursor = Open();
  // The watcher reads full orders each step. The holder is placed on a record in ZoneItem order
  // before each change and must still be there afterwards.
  TDataCursor& watcher = Open();
  TDataCursor& holder = Open();
  holder.SetIndexName("ZoneItem");

  // Applies a change through the local cursor and always cancels afterwards, which ends an edit
  // left open by a failed modify.
  const auto apply_here = [&](const TChange& change) {
    TChangeResult result;
    result.Code = FailureOf([&] {
                    if (change.Kind == ChangeAppend) {
                      std::vector<uint8_t> image = RowImage(cursor, change.Row());
                      cursor.AppendRecord(image.data(), true);
                      result.RowId = DecodeI32LE(image.data() + kRecordOffRowId);
                    } else if (change.Kind == ChangeModify) {
                      Modify(cursor, change.Target, change.Row());
                    } else {
                      Delete(cursor, change.Target);
                    }
                  }).Code;
    cursor.CancelRecord();
    return result;
  };
  // Sends the six bytes of the change, then reads outcome and row id; an 'e' becomes
  // STRATA_OSUNKNOWN, which no step expects.
  const auto apply_there = [&](const TChange& change) {
    TChangeResult result;
    for (const int value : {static_cast<int>(change.Kind), static_cast<int>(change.Target),
                            static_cast<int>(change.Id), change.Name, static_cast<int>(change.Zid),
                            static_cast<int>(change.Fid)}) {
      EXPECT_TRUE(child.Send(static_cast<char>(value)));
    }
    const char outcome = child.Receive();
    const auto low = static_cast<uint8_t>(child.Receive());
    const auto high = static_cast<uint8_t>(child.Receive());
    result.Code = outcome == 'o' ? 0 : (outcome == 'k' ? STRATA_KEYVIOL : STRATA_OSUNKNOWN);
    result.RowId = low | (high << 8);
    return result;
  };

  std::mt19937 random(20261212);
  const auto pick = [&](int n) {
    return static_cast<int32_t>(random() % static_cast<unsigned>(n));
  };
  std::map<int32_t, TRow> model;  // by id
  // Row id per id; a modify carries the row id over to the new id.
  std::map<int32_t, int32_t> row_ids;
  // ZoneItem is unique on zone and FID. except skips the record being modified, so keeping its own
  // pair is no violation, and -1 matches no id.
  const auto zone_taken = [&](int32_t zid, int32_t fid, int32_t except) {
    for (const auto& [id, row] : model) {
      if (id != except && row.Zid == zid && row.Fid == fid) return true;
    }
    return false;
  };
  // Records of equal names follow their row ids in the non-unique index.
  const auto rows_by_row_id = [&]() {
    std::vector<std::pair<int32_t, TRow>> rows;
    for (const auto& [id, row] : model) rows.emplace_back(row_ids[id], row);
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TRow> out;
    for (const auto& entry : rows) out.push_back(entry.second);
    return out;
  };

  constexpr int kSteps = 120;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TChange change;
    // Until the model holds three records only appends are made, so modify and delete have targets
    // and the holder has another record.
    change.Kind = model.size() < 3 ? ChangeAppend
                                   : static_cast<TChangeKind>("AMD"[static_cast<size_t>(pick(3))]);
    // Ids from 1 to 40 and only sixteen zone pairs, so key violations come often.
    change.Id = 1 + pick(40);
    change.Name = pick(6);
    change.Zid = pick(4);
    change.Fid = pick(4);
    bool violates = false;
    if (change.Kind == ChangeAppend) {
      // An append violates on a taken id or a taken zone pair.
      violates = model.count(change.Id) != 0 || zone_taken(change.Zid, change.Fid, -1);
    } else {
      auto it = model.begin();
      std::advance(it, pick(static_cast<int>(model.size())));
      change.Target = it->first;
      if (change.Kind == ChangeModify) {
        // Half the modifies keep the primary key.
        if (pick(2) == 0) change.Id = change.Target;  // often keep the primary key
        // Deletes never violate.
        violates = (change.Id != change.Target && model.count(change.Id) != 0) ||
                   zone_taken(change.Zid, change.Fid, change.Target);
      }
    }

    // The holder rests on some other record and must stay on it.
    int32_t held = 0;
    // The first record other than the target, replaced by each later one with a one-in-three
    // chance.
    for (const auto& [id, row] : model) {
      if (id != change.Target && (held == 0 || pick(3) == 0)) held = id;
    }
    if (held != 0) {
      const TRow& row = model[held];
      // A full row image serves as the search key on the holder's ZoneItem index.
      std::vector<uint8_t> key = RowImage(holder, row);
      ASSERT_TRUE(holder.Find(false, key.data(), nullptr, 0, false, 0));
    }

    // One change in four goes through the other process.
    const bool remote = pick(4) == 0;
    const TChangeResult result = remote ? apply_there(change) : apply_here(change);
    // A violating change must fail with STRATA_KEYVIOL; any other must succeed.
    ASSERT_EQ(violates ? STRATA_KEYVIOL : 0, result.Code) << (remote ? "remote" : "local");
    if (!violates) {
      if (change.Kind == ChangeAppend) {
        model[change.Id] = change.Row();
        row_ids[change.Id] = result.RowId;
      } else {
        // A modify is modelled as removing the old id and inserting the new id with the same row
        // id.
        const int32_t row_id = row_ids[change.Target];
        model.erase(change.Target);
        row_ids.erase(change.Target);
        if (change.Kind == ChangeModify) {
          model[change.Id] = change.Row();
          row_ids[change.Id] = row_id;
        }
      }
    }

    if (held != 0 && model.count(held) != 0) {
      std::vector<uint8_t> buffer(static_cast<size_t>(holder.RecordSize()));
      ASSERT_EQ(0, holder.GetCurRecord(buffer.data()));
      // The holder still shows the held record, unchanged, at its place in the ZoneItem order.
      EXPECT_EQ(model[held], RowOf(holder, buffer.data()));
      const std::vector<TRow> zone_order = Ordered(rows_by_row_id(), "ZoneItem");
      const auto at = std::find(zone_order.begin(), zone_order.end(), model[held]);
      EXPECT_EQ(static_cast<int32_t>(at - zone_order.begin()) + 1, holder.GetRecNo());
    }
    std::vector<TRow> all;
    for (const auto& [id, r] : model) all.push_back(r);
    // Map iteration is in id order, the primary index's order.
    ASSERT_EQ(all, Rows(watcher, ""));
    ASSERT_EQ(Ordered(all, "ZoneItem"), Rows(watcher, "ZoneItem"));
    ASSERT_EQ(Ordered(rows_by_row_id(), "ByName"), Rows(watcher, "ByName"));
    ASSERT_EQ(static_cast<int32_t>(model.size()), watcher.GetRecordCount());
  }
  EXPECT_TRUE(child.Send('q'));
  EXPECT_EQ(0, child.Wait());
  // The index trees are checked once after all the changes.
  ExpectIndexesSound(cursor);
}

}  // namespace
}  // namespace strata
