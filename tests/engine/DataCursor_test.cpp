// Tests of the cursor: cracks and codes, index and natural order, record
// numbers from subtree counts, ranges, bookmarks, key search, clones,
// resynchronisation after changes of this process and of another process,
// and reads of warm caches that touch no file.
#include "engine/DataCursor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/IndexTree.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "support/CursorTestBase.h"
#include "support/EngineErrorCode.h"
#include "support/ForkedChild.h"
#include "support/TableFixture.h"

namespace strata {
namespace {

namespace fs = std::filesystem;
using strata_test::AppendRecord;
using strata_test::CodeOf;
using strata_test::DeleteRecord;
using strata_test::TForkedChild;
using strata_test::TTableHandle;
using strata_test::WellFields;

// Field positions of the test tables (1-based, as the data file numbers them).
constexpr int kId = 1;
constexpr int kName = 2;
constexpr int kZid = 3;
constexpr int kFid = 4;

// One row of the four-field WELL layout. A null Name leaves the NAME field unwritten, both when a
// row is appended and when a key buffer is built, which the searches for a null name depend on.
struct TRow {
  int32_t Id;
  const char* Name;
  int32_t Zid;
  int32_t Fid;
};

// Read system calls this process has made so far (read, pread, readv),
// or -1 when the kernel does not tell. Each call makes exactly one read.
int64_t ReadSystemCalls() {
  // Linux exposes per-process I/O counters as text in /proc/self/io. Where that file cannot be
  // opened, the result is -1 and the caller skips its system-call comparison.
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The buffer is zero-filled and read with one byte to spare, so the text always ends in a NUL
  // before strstr scans it.
  char text[1024] = {};
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return -1;
  // strtoll skips the spaces after the six characters of "syscr:" before it parses the count.
  const char* field = std::strstr(text, "syscr:");
  return field == nullptr ? -1 : std::strtoll(field + 6, nullptr, 10);
}

// Adds helpers to the shared cursor base, whose Open(), CreateWell(), Ids(), IdOf() and
// CurrentId() the tests call: appending rows, reading backward, driving a forked child that writes
// the table, and building key buffers.
class DataCursorTest : public strata_test::TCursorTestBase {
 protected:
  DataCursorTest() : TCursorTestBase("strata_cursor_") {}

  // Returns AppendRecord's result. The natural-order test expects this to be the record number the
  // new row received, for example 7 for the seventh row of LOG.
  static int32_t Append(TDataTable& table, const TRow& row) {
    return AppendRecord(table, [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
      // Field positions are 1-based while the descriptor vector is 0-based, hence the -1.
      image.SetInteger(f[kId - 1], row.Id);
      if (row.Name != nullptr) image.SetString(f[kName - 1], row.Name);
      image.SetInteger(f[kZid - 1], row.Zid);
      image.SetInteger(f[kFid - 1], row.Fid);
    });
  }

  // Rows are appended in vector order, so data-file record numbers follow that order. For
  // kFiveWells, id 30 becomes record 1 and id 10 becomes record 2.
  static void AppendAll(TDataTable& table, const std::vector<TRow>& rows) {
    for (const TRow& row : rows) Append(table, row);
  }

  // Every record from the end, as ids in reverse cursor order.
  static std::vector<int32_t> IdsBackward(TDataCursor& cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    // SetToEnd leaves the cursor on the crack after the last record, so the first GetPriorRecord
    // yields the last record. The loop stops at the first nonzero code, which is BOF.
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(buffer.data()) == 0) ids.push_back(IdOf(cursor, buffer.data()));
    return ids;
  }

  // The body of a child process that, told 'g', appends rows to WELL
  // through its own table handle and answers 'd'.
  std::function<int(TForkedChild::TChannel&)> ChildAppending(std::vector<TRow> rows) const {
    // The lambda captures copies of the folder and the rows rather than this. Its body therefore
    // uses no fixture state when it runs in the forked child.
    return [folder = folder_, rows = std::move(rows)](TForkedChild::TChannel& channel) -> int {
      // Any byte other than 'g' ends the child with code 2. LetChildAppend's check on the exit
      // code then fails.
      if (channel.Receive() != 'g') return 2;
      // The child opens WELL through its own handle. Its appends can reach the parent's cursor
      // only through the table files.
      try {
        TTableHandle handle(folder, "WELL");
        AppendAll(handle.Table(), rows);
      } catch (...) {
        return 3;
      }
      // 'd' is sent only after the try block has ended and the handle has been destroyed.
      channel.Send('d');
      return 0;
    };
  }

  // Tells a ChildAppending child to go and waits until it has ended well.
  static void LetChildAppend(TForkedChild& child) {
    // The order is go, acknowledgement, then exit status. These ASSERTs return only from this
    // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(child.Send('g'));
    ASSERT_EQ('d', child.Receive());
    ASSERT_EQ(0, child.Wait());
  }

  // A record buffer holding the given key field values.
  static std::vector<uint8_t> KeyRecord(const TDataCursor& cursor, const TRow& row) {
    // The buffer is a whole record because Find, BuildKey and SetRange with IsImage false take
    // record buffers, from which the cursor builds the key of its current index.
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    TRecordImage image(buffer.data(), cursor.RecordSize());
    const auto& f = cursor.Fields();
    image.SetInteger(f[kId - 1], row.Id);
    if (row.Name != nullptr) image.SetString(f[kName - 1], row.Name);
    image.SetInteger(f[kZid - 1], row.Zid);
    image.SetInteger(f[kFid - 1], row.Fid);
    return buffer;
  }
};

// Stored in the order 30, 10, 50, 20, 40, so record numbers differ from key order. The names mix
// capitals and lower case so that case-insensitive and byte orders disagree. ZID puts 30, 10 and
// 20 in zone 1, and 50 and 40 in zone 2.
const std::vector<TRow> kFiveWells = {
    {30, "Delta", 1, 2}, {10, "alpha", 1, 1},   {50, "echo", 2, 1},
    {20, "Bravo", 1, 3}, {40, "charlie", 2, 2},
};

// ---------------------------------------------------------------------------
// Options and opening

TEST_F(DataCursorTest, TableNameLosesFolderAndExtensionAndOptionsNeedAClosedCursor) {
  CreateWell();
  TDataCursor cursor(Directory());
  // Only the bare table name is kept; the folder and the extension are dropped.
  cursor.SetTableName("/some/folder/WELL.dat");
  EXPECT_EQ("WELL", cursor.GetTableName());
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.IsOpen());
  // Each option setter refuses with STRATA_TABLEOPEN while the cursor is open. The code checked is
  // the one CodeOf reports for the lambda.
  EXPECT_EQ(STRATA_TABLEOPEN, CodeOf([&] { cursor.SetTableName("OTHER"); }));
  EXPECT_EQ(STRATA_TABLEOPEN, CodeOf([&] { cursor.SetExclusive(true); }));
  EXPECT_EQ(STRATA_TABLEOPEN, CodeOf([&] { cursor.SetReadOnly(true); }));
  EXPECT_EQ(STRATA_TABLEOPEN, CodeOf([&] { cursor.SetInMemory(true); }));
  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
  cursor.SetReadOnly(true);  // allowed again once closed

  // A table with a BLOB field opens with its three files checked.
  CreateTable(folder_, "NOTES",
              {{.Name = "ID", .Type = TypeInteger},
               {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}},
              {"ID"}, {});
  // A freshly created table, so its record count is zero.
  TDataCursor& notes = Open("NOTES");
  EXPECT_TRUE(notes.GetTable().HasBlobFields());
  EXPECT_EQ(0, notes.GetRecordCount());
}

TEST_F(DataCursorTest, MissingTableIsReportedAndLeavesTheCursorClosed) {
  TDataCursor cursor(Directory());
  cursor.SetTableName("ABSENT");
  // A failed open reports the system error code, leaves the cursor closed and registers no shared
  // table object in the directory.
  EXPECT_EQ(STRATA_OSENOENT, CodeOf([&] { cursor.OpenCursor(); }));
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_TRUE(Directory().GetSharedTables().empty());
}

TEST_F(DataCursorTest, DamagedIndexDefinitionRefusesTheOpen) {
  CreateWell();
  {
    // The first field of the secondary index in slot 1 names no field.
    std::fstream file(folder_ + "WELL.IDX", std::ios::in | std::ios::out | std::ios::binary);
    // Seeks to the field-number list of the index descriptor in slot 1 and writes over its first
    // entry.
    file.seekp(static_cast<std::streamoff>(TIndexFileHeader::DescriptorOffset(1) +
                                           TIndexDescriptor::kOffFieldNumbers));
    const char field_99[2] = {99, 0};
    file.write(field_99, sizeof field_99);
  }
  TDataCursor cursor(Directory());
  cursor.SetTableName("WELL");
  // The header check at open refuses the damaged definition, so no cursor or shared table is left
  // behind.
  EXPECT_EQ(STRATA_HEADERCORRUPT, CodeOf([&] { cursor.OpenCursor(); }));
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_TRUE(Directory().GetSharedTables().empty());
}

TEST_F(DataCursorTest, EncryptedTableAsksForThePassword) {
  TTableOptions options;
  options.Encrypted = true;
  options.Password = "secret";
  CreateWell("VAULT", {"ID"}, options);

  // Without a password callback, an encrypted table is refused outright.
  TDataCursor refused(Directory());
  refused.SetTableName("VAULT");
  EXPECT_EQ(STRATA_NOTSUFFTABLERIGHTS, CodeOf([&] { refused.OpenCursor(); }));
  EXPECT_FALSE(refused.IsOpen());

  int asked = 0;
  TDataCursor declined(Directory());
  declined.SetTableName("VAULT");
  // A callback that returns false is asked exactly once and the open is refused.
  declined.SetPasswordCallback(nullptr, [&](void*, TDataCursor&) {
    ++asked;
    return false;
  });
  EXPECT_EQ(STRATA_NOTSUFFTABLERIGHTS, CodeOf([&] { declined.OpenCursor(); }));
  EXPECT_EQ(1, asked);

  asked = 0;
  TDataCursor granted(Directory());
  granted.SetTableName("VAULT");
  // The user pointer given here comes back as the callback's first argument, so the cast inside
  // must match the session pointer passed.
  granted.SetPasswordCallback(&session_, [&](void* user, TDataCursor&) {
    ++asked;
    static_cast<TDataSession*>(user)->AddPassword("secret");
    return true;
  });
  // After the callback adds the password and returns true, the open succeeds without asking a
  // second time.
  granted.OpenCursor();
  EXPECT_TRUE(granted.IsOpen());
  EXPECT_EQ(1, asked);
}

// ---------------------------------------------------------------------------
// Cracks and codes

TEST_F(DataCursorTest, EmptyTableHasNoRecordsAndReturnsCodes) {
  CreateWell();
  TDataCursor& cursor = Open();
  // Filled with a nonzero byte so the later check proves the failing read cleared the buffer
  // rather than leaving it alone.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0xAB);
  for (const char* index : {"", "ByName"}) {
    SCOPED_TRACE(index);
    // The primary index (empty name) and a secondary index must behave alike on an empty table.
    cursor.SetIndexName(index);
    cursor.SetToBegin();
    // On an empty table the cursor is on both cracks at once.
    EXPECT_TRUE(cursor.GetBOF());
    EXPECT_TRUE(cursor.GetEOF());
    EXPECT_EQ(STRATA_EOF, cursor.GetNextRecord(buffer.data()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.size(), 0), buffer);  // zero-filled with a code
    // With no records there is no current record, hence STRATA_NOCURRREC. On a filled table at the
    // begin crack the same call answers STRATA_BOF instead.
    EXPECT_EQ(STRATA_NOCURRREC, cursor.GetCurRecord(buffer.data()));
    EXPECT_EQ(STRATA_BOF, cursor.GetPriorRecord(buffer.data()));
    EXPECT_EQ(0, cursor.GetRecordCount());
    EXPECT_EQ(0, cursor.GetRecNo());
    // No record 1 exists, so positioning fails.
    EXPECT_FALSE(cursor.SetToRecNo(1));
    cursor.SetToEnd();
    // A null buffer is passed; with no record to copy, only the code comes back.
    EXPECT_EQ(STRATA_BOF, cursor.GetPriorRecord(nullptr));
  }
}

TEST_F(DataCursorTest, FirstAndLastReadsAfterSetToBeginAndSetToEnd) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));

  cursor.SetToBegin();
  EXPECT_TRUE(cursor.GetBOF());
  EXPECT_FALSE(cursor.GetEOF());
  // At the begin crack the current-record read reports the crack rather than a record.
  EXPECT_EQ(STRATA_BOF, cursor.GetCurRecord(buffer.data()));
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  // The first Next after SetToBegin returns the first key, 10, not the one after it.
  EXPECT_EQ(10, IdOf(cursor, buffer.data()));  // the first, not the second

  cursor.SetToEnd();
  EXPECT_TRUE(cursor.GetEOF());
  EXPECT_EQ(STRATA_EOF, cursor.GetCurRecord(buffer.data()));
  ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
  EXPECT_EQ(50, IdOf(cursor, buffer.data()));

  // Past the last record: EOF, resting on the last, which Prior returns again.
  EXPECT_EQ(STRATA_EOF, cursor.GetNextRecord(buffer.data()));
  EXPECT_TRUE(cursor.GetEOF());
  ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
  EXPECT_EQ(50, IdOf(cursor, buffer.data()));
  // Prior from the last record steps to the one before it, 40.
  ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
  EXPECT_EQ(40, IdOf(cursor, buffer.data()));

  // Key order 10..50 differs from the storage order 30, 10, 50, 20, 40.
  EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 40, 50}), Ids(cursor));
  EXPECT_EQ((std::vector<int32_t>{50, 40, 30, 20, 10}), IdsBackward(cursor));
}

TEST_F(DataCursorTest, ReadRecordBlockPlacesRecordsOneAfterAnother) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  const size_t size = static_cast<size_t>(cursor.RecordSize());
  std::vector<uint8_t> block(size * 8);
  cursor.SetToBegin();
  // count is in and out: it asks for three records and receives how many were read.
  int32_t count = 3;
  EXPECT_EQ(0, cursor.ReadRecordBlock(count, block.data()));
  ASSERT_EQ(3, count);
  EXPECT_EQ(10, IdOf(cursor, block.data()));
  // Records lie back to back, so the third record starts at 2 * size.
  EXPECT_EQ(30, IdOf(cursor, block.data() + 2 * size));
  // Asking for 8 when only 40 and 50 remain returns EOF with count 2, and the records are placed
  // from the start of the block.
  count = 8;
  EXPECT_EQ(STRATA_EOF, cursor.ReadRecordBlock(count, block.data()));
  EXPECT_EQ(2, count);
  EXPECT_EQ(50, IdOf(cursor, block.data() + size));
}

// ---------------------------------------------------------------------------
// Indexes

TEST_F(DataCursorTest, EveryIndexGivesItsOrderBothWays) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  // The expected ids list each index's ascending order; the backward walk must give exactly their
  // reverse.
  const struct {
    const char* index;
    std::vector<int32_t> ids;
  } cases[] = {
      {"", {10, 20, 30, 40, 50}},
      {"byname", {10, 20, 40, 30, 50}},  // case-insensitive: alpha Bravo charlie Delta echo
      {"ZoneItem", {10, 30, 20, 50, 40}},
      {"ByNameDesc", {50, 40, 10, 30, 20}},  // case-sensitive, descending
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // The lower-case "byname" selects ByName, since index names are matched without regard to
    // case.
    cursor.SetIndexName(c.index);
    EXPECT_EQ(c.ids, Ids(cursor));
    std::vector<int32_t> reversed(c.ids.rbegin(), c.ids.rend());
    EXPECT_EQ(reversed, IdsBackward(cursor));
    // The record count is the same under every index.
    EXPECT_EQ(5, cursor.GetRecordCount());
  }
}

TEST_F(DataCursorTest, SetIndexNameKeepsTheCurrentRecordAndIgnoresCase) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  cursor.SetIndexName("ByName");
  // Record 3 in case-insensitive name order is charlie, id 40.
  ASSERT_TRUE(cursor.SetToRecNo(3));
  EXPECT_EQ(40, CurrentId(cursor));

  // A name differing only in case changes nothing: the range stays.
  const std::vector<uint8_t> low = KeyRecord(cursor, {0, "B", 0, 0});
  const std::vector<uint8_t> high = KeyRecord(cursor, {0, "D", 0, 0});
  cursor.SetRange({.Data = low.data(), .IsImage = false, .FieldCount = 0, .PartialLength = 1},
                  {.Data = high.data(), .IsImage = false, .FieldCount = 0, .PartialLength = 1});
  EXPECT_EQ((std::vector<int32_t>{20, 40, 30}), Ids(cursor));
  EXPECT_EQ(3, cursor.GetRecordCount());
  // Within the range, record 2 is charlie, id 40.
  ASSERT_TRUE(cursor.SetToRecNo(2));
  // Differs from the current index name only in case, so the range survives.
  cursor.SetIndexName("BYNAME");
  EXPECT_TRUE(cursor.RangeIsActive());
  EXPECT_EQ(3, cursor.GetRecordCount());
  EXPECT_EQ(40, CurrentId(cursor));

  // Switching drops the range and keeps the record.
  cursor.SetIndexName("");
  EXPECT_FALSE(cursor.RangeIsActive());
  EXPECT_EQ(40, CurrentId(cursor));
  // In primary order 10, 20, 30, 40, 50, id 40 is the fourth record.
  EXPECT_EQ(4, cursor.GetRecNo());
  cursor.SetIndexName("ZoneItem");
  EXPECT_EQ(40, CurrentId(cursor));
  // In ZoneItem order 10, 30, 20, 50, 40, id 40 is the fifth record.
  EXPECT_EQ(5, cursor.GetRecNo());

  // An unknown name names itself and leaves the index as it was.
  try {
    cursor.SetIndexName("NoSuchIndex");
    ADD_FAILURE() << "no error";
  } catch (const EStrataEngineError& error) {
    EXPECT_EQ(STRATA_INVALIDINDEXNAME, error.ErrorCode);
    EXPECT_EQ("NoSuchIndex", error.IndexName);
  }
  // A failed switch leaves both the index and the current record unchanged.
  EXPECT_EQ("ZoneItem", cursor.GetIndexName());
  EXPECT_EQ(40, CurrentId(cursor));
  // The system record index is not one a cursor selects by name.
  EXPECT_EQ(STRATA_INVALIDINDEXNAME, CodeOf([&] { cursor.SetIndexName("Sys Deleted"); }));
}

// ---------------------------------------------------------------------------
// Record numbers

TEST_F(DataCursorTest, SetToRecNoAtTheEdgesAndInside) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  const struct {
    int32_t n;
    bool result;
    int32_t id;
    bool bof;
    bool eof;
    int32_t rec_no;
  } cases[] = {
      {-3, false, 10, true, false, 1}, {0, false, 10, true, false, 1},
      {1, true, 10, false, false, 1},  {3, true, 30, false, false, 3},
      {5, true, 50, false, false, 5},  {6, false, 50, false, true, 5},
      {99, false, 50, false, true, 5},
  };
  for (const char* index : {"", "ByName"}) {
    cursor.SetIndexName(index);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(index) + " n=" + std::to_string(c.n));
      EXPECT_EQ(c.result, cursor.SetToRecNo(c.n));
      EXPECT_EQ(c.bof, cursor.GetBOF());
      EXPECT_EQ(c.eof, cursor.GetEOF());
      EXPECT_EQ(c.rec_no, cursor.GetRecNo());
      // Ids are checked only on the primary index, where record number n is the n-th id in the
      // table; under ByName, record 3 is id 40, not 30.
      if (!c.bof && !c.eof && std::string(index).empty()) {
        EXPECT_EQ(c.id, CurrentId(cursor));
      }
    }
  }
  // After n = 0 the next record is the first; after n beyond, the prior is the last.
  cursor.SetIndexName("");
  // Leaves the begin crack, so Next returns the first record; SetToRecNo(6) leaves the end crack,
  // so Prior returns the last.
  cursor.SetToRecNo(0);
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  EXPECT_EQ(10, IdOf(cursor, buffer.data()));
  cursor.SetToRecNo(6);
  ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
  EXPECT_EQ(50, IdOf(cursor, buffer.data()));
}

TEST_F(DataCursorTest, RecordNumbersFollowReadsAcrossManyLeafPages) {
  CreateWell();
  TDataCursor& cursor = Open();
  constexpr int kRows = 700;  // several leaf pages and an interior level
  // Appending ids from 700 down makes every insert land before all existing keys. Id i ends up in
  // data slot 701 - i, so storage order is the reverse of key order.
  for (int i = kRows; i >= 1; --i) {
    Append(cursor.GetTable(), {i, i % 2 ? "odd" : "even", i % 7, i});
  }
  EXPECT_EQ(kRows, cursor.GetRecordCount());
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  cursor.SetToBegin();
  // For every read, the record number equals the id. This shows numbering stays right across leaf
  // pages and the interior level.
  for (int i = 1; i <= kRows; ++i) {
    ASSERT_EQ(0, cursor.GetNextRecord(buffer.data())) << i;
    ASSERT_EQ(i, IdOf(cursor, buffer.data()));
    ASSERT_EQ(i, cursor.GetRecNo());
  }
  EXPECT_EQ(STRATA_EOF, cursor.GetNextRecord(buffer.data()));
  // Jumps to both ends and to numbers inside, each of which must land on the id of the same value.
  for (int n : {1, 2, 255, 256, 400, 699, 700}) {
    ASSERT_TRUE(cursor.SetToRecNo(n)) << n;
    EXPECT_EQ(n, CurrentId(cursor));
  }
  // ZoneItem groups the ids by i % 7, so a full walk both ways must still visit all 700 records.
  cursor.SetIndexName("ZoneItem");
  EXPECT_EQ(kRows, static_cast<int>(Ids(cursor).size()));
  EXPECT_EQ(kRows, static_cast<int>(IdsBackward(cursor).size()));
}

TEST_F(DataCursorTest, IndexWithoutSubtreeCountsStillNumbersItsRecords) {
  CreateWell();
  {
    // Interior pages of the ByName index carry no subtree counts.
    std::fstream file(folder_ + "WELL.IDX", std::ios::in | std::ios::out | std::ios::binary);
    // Seeks to the no-count flag of the descriptor in slot 1, the ByName index, as the comment
    // above says.
    file.seekp(static_cast<std::streamoff>(TIndexFileHeader::DescriptorOffset(1) +
                                           TIndexDescriptor::kOffNoCount));
    file.put(1);
  }
  TDataCursor& cursor = Open();
  constexpr int kRows = 700;  // several leaves under an interior root
  std::vector<std::string> names;
  // Fixed-width names n10001 to n10700 make string order match numeric order, so ByName order is
  // also id order and is_sorted must hold.
  for (int i = 1; i <= kRows; ++i) names.push_back("n" + std::to_string(10000 + i));
  for (int i = kRows; i >= 1; --i) Append(cursor.GetTable(), {i, names[i - 1].c_str(), 0, i});
  cursor.SetIndexName("ByName");
  EXPECT_EQ(kRows, cursor.GetRecordCount());
  const std::vector<int32_t> ids = Ids(cursor);
  ASSERT_EQ(static_cast<size_t>(kRows), ids.size());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Record numbers must still match ids even though the interior pages carry no subtree counts.
  for (int n : {1, 300, 451, 699, 700}) {
    ASSERT_TRUE(cursor.SetToRecNo(n)) << n;
    EXPECT_EQ(n, CurrentId(cursor));
    EXPECT_EQ(n, cursor.GetRecNo());
  }
  // names[599] is "n10600", which belongs to id 600.
  const std::vector<uint8_t> key = KeyRecord(cursor, {0, names[599].c_str(), 0, 0});
  // Arguments: a record buffer rather than an image, no output buffer, no partial length, exact
  // match, one key field.
  EXPECT_TRUE(cursor.Find(false, key.data(), nullptr, 0, false, 1));
  EXPECT_EQ(600, CurrentId(cursor));
  EXPECT_EQ(600, cursor.GetRecNo());
  // From id 600's name with an open end, the range holds 700 - 599 = 101 records; its record 2 is
  // id 601.
  cursor.SetRange({.Data = key.data(), .IsImage = false, .FieldCount = 1}, {});
  EXPECT_EQ(kRows - 599, cursor.GetRecordCount());
  ASSERT_TRUE(cursor.SetToRecNo(2));
  EXPECT_EQ(601, CurrentId(cursor));
}

// ---------------------------------------------------------------------------
// Ranges

TEST_F(DataCursorTest, RangesCountNumberAndBoundTheRecords) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  // Key buffers that set only ID, the primary key field.
  auto key = [&](int32_t id) { return KeyRecord(cursor, {id, nullptr, 0, 0}); };
  const std::vector<uint8_t> k15 = key(15), k20 = key(20), k40 = key(40), k45 = key(45),
                             k99 = key(99);
  // IsImage false means Data is a record buffer, from which the cursor builds the key.
  auto bound = [](const std::vector<uint8_t>& k) {
    return TKeyBound{.Data = k.data(), .IsImage = false};
  };
  const struct {
    const char* name;
    TKeyBound start;
    TKeyBound end;
    std::vector<int32_t> ids;
  } cases[] = {
      {"inclusive bounds", bound(k20), bound(k40), {20, 30, 40}},
      {"bounds between keys", bound(k15), bound(k45), {20, 30, 40}},
      {"start above end", bound(k40), bound(k20), {}},
      {"above every key", bound(k99), {}, {}},
      {"open end", bound(k40), {}, {40, 50}},
      {"open start", {}, bound(k20), {10, 20}},
      {"both open", {}, {}, {10, 20, 30, 40, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cursor.SetRange(c.start, c.end);
    EXPECT_EQ(static_cast<int32_t>(c.ids.size()), cursor.GetRecordCount());
    EXPECT_EQ(c.ids, Ids(cursor));
    std::vector<int32_t> reversed(c.ids.rbegin(), c.ids.rend());
    EXPECT_EQ(reversed, IdsBackward(cursor));
    // An empty range puts the cursor on both cracks, and no record number is valid.
    if (c.ids.empty()) {
      cursor.SetToBegin();
      EXPECT_TRUE(cursor.GetBOF() && cursor.GetEOF());
      EXPECT_FALSE(cursor.SetToRecNo(1));
      continue;
    }
    // Record numbers count within the range.
    for (size_t i = 0; i < c.ids.size(); ++i) {
      ASSERT_TRUE(cursor.SetToRecNo(static_cast<int32_t>(i + 1)));
      EXPECT_EQ(c.ids[i], CurrentId(cursor));
      EXPECT_EQ(static_cast<int32_t>(i + 1), cursor.GetRecNo());
    }
    // One past the range's last record fails onto the end crack, from which Prior returns that
    // last record.
    EXPECT_FALSE(cursor.SetToRecNo(static_cast<int32_t>(c.ids.size() + 1)));
    EXPECT_TRUE(cursor.GetEOF());
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
    EXPECT_EQ(c.ids.back(), IdOf(cursor, buffer.data()));
  }
  // Resetting brings back all five records.
  cursor.ResetRange();
  EXPECT_FALSE(cursor.RangeIsActive());
  EXPECT_EQ(5, cursor.GetRecordCount());
}

TEST_F(DataCursorTest, PartialRangeOnLeadingFieldsOfACompositeIndex) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  cursor.SetIndexName("ZoneItem");
  // FieldCount 1 bounds only the leading ZID, so zone 1's entries 10, 30, 20 form the range in
  // ZoneItem order.
  const std::vector<uint8_t> zone = KeyRecord(cursor, {0, nullptr, 1, 0});
  const TKeyBound bound{.Data = zone.data(), .IsImage = false, .FieldCount = 1};
  cursor.SetRange(bound, bound);
  EXPECT_EQ((std::vector<int32_t>{10, 30, 20}), Ids(cursor));
  EXPECT_EQ(3, cursor.GetRecordCount());

  // On an index descending as a whole the start is filled high and the end
  // low: "c" to "a" holds charlie and alpha (bytes: uppercase sorts first).
  cursor.SetIndexName("ByNameDesc");
  const std::vector<uint8_t> c_name = KeyRecord(cursor, {0, "c", 0, 0});
  const std::vector<uint8_t> a_name = KeyRecord(cursor, {0, "a", 0, 0});
  // The descending order is echo, charlie, alpha, Delta, Bravo, so "c" down to "a" spans charlie
  // and alpha.
  cursor.SetRange({.Data = c_name.data(), .IsImage = false, .PartialLength = 1},
                  {.Data = a_name.data(), .IsImage = false, .PartialLength = 1});
  EXPECT_EQ((std::vector<int32_t>{40, 10}), Ids(cursor));
  EXPECT_EQ(2, cursor.GetRecordCount());

  // Full key images (with the row-id suffix of a non-unique index) as bounds.
  cursor.SetIndexName("ByName");
  ASSERT_TRUE(cursor.SetToRecNo(2));  // Bravo
  // On a keyed index the bookmark is the full key image, KeyLength bytes long.
  const std::vector<uint8_t> from = cursor.GetBookmark();
  ASSERT_TRUE(cursor.SetToRecNo(4));  // Delta
  const std::vector<uint8_t> to = cursor.GetBookmark();
  ASSERT_EQ(static_cast<size_t>(cursor.KeyLength()), from.size());
  // With IsImage left at its default, the bookmarks serve as key images. Bravo through Delta gives
  // 20, 40, 30.
  cursor.SetRange({.Data = from.data()}, {.Data = to.data()});
  EXPECT_EQ((std::vector<int32_t>{20, 40, 30}), Ids(cursor));
}

TEST_F(DataCursorTest, RangeBoundsOfTheLongestKeysCoverTheirRowIdSuffix) {
  // 252 + 252 + 18 bytes of fields: the longest key, plus the row id.
  CreateTable(folder_, "WIDE",
              {{.Name = "ID", .Type = TypeInteger},
               {.Name = "A", .Type = TypeString, .Size = 250},
               {.Name = "B", .Type = TypeString, .Size = 250},
               {.Name = "C", .Type = TypeString, .Size = 16}},
              {"ID"}, {{.Name = "Wide", .Fields = {"A", "B", "C"}}});
  TDataCursor& cursor = Open("WIDE");
  // Ids 2, 3, 4 and 6 share the tail "same"; id 1 sorts before them and id 5 after.
  const char* const tails[] = {"samd", "same", "same", "same", "samf", "same"};
  for (int32_t id = 1; id <= 6; ++id) {
    AppendRecord(cursor.GetTable(),
                 [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
                   image.SetInteger(f[0], id);
                   image.SetString(f[1], std::string(250, 'a'));
                   image.SetString(f[2], std::string(250, 'b'));
                   image.SetString(f[3], tails[id - 1]);
                 });
  }
  cursor.SetIndexName("Wide");
  // The Wide index has the longest key the engine allows, followed by the row-id suffix.
  ASSERT_EQ(kMaxKeyLength + kRowIdSuffixSize, cursor.KeyLength());
  // Bounds given as whole key images of an index that is not unique: the
  // row-id suffix is filled low at the start and high at the end, so every
  // record with the same values is inside, and nothing else.
  ASSERT_TRUE(cursor.SetToRecNo(3));
  // The bookmark of id 3, one of the four "same" records.
  const std::vector<uint8_t> same = cursor.GetBookmark();
  cursor.SetRange({.Data = same.data()}, {.Data = same.data()});
  EXPECT_EQ(4, cursor.GetRecordCount());
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 6}), Ids(cursor));
  // The same from record buffers.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  // The range from the bookmarks is still active, so record 1 is id 2. Its buffer then bounds the
  // same four records.
  ASSERT_TRUE(cursor.SetToRecNo(1));
  ASSERT_EQ(0, cursor.GetCurRecord(record.data()));
  cursor.SetRange({.Data = record.data(), .IsImage = false},
                  {.Data = record.data(), .IsImage = false});
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 6}), Ids(cursor));
}

// ---------------------------------------------------------------------------
// Natural order

TEST_F(DataCursorTest, NaturalOrderSkipsDeletedRecords) {
  // LOG has no primary key and no secondary index, so the cursor walks in natural record order.
  CreateTable(folder_, "LOG", WellFields(), {}, {});
  TDataCursor& cursor = Open("LOG");
  for (int32_t id = 1; id <= 6; ++id) Append(cursor.GetTable(), {id * 10, "x", 0, 0});
  // Removes slots 2 and 5, ids 20 and 50; natural order shows only the four left.
  DeleteRecord(cursor.GetTable(), 2);
  DeleteRecord(cursor.GetTable(), 5);
  EXPECT_TRUE(cursor.NaturalOrder());
  EXPECT_EQ((std::vector<int32_t>{10, 30, 40, 60}), Ids(cursor));
  EXPECT_EQ((std::vector<int32_t>{60, 40, 30, 10}), IdsBackward(cursor));
  EXPECT_EQ(4, cursor.GetRecordCount());
  // Visible records are counted: record 3 is slot 4, id 40.
  ASSERT_TRUE(cursor.SetToRecNo(3));
  EXPECT_EQ(40, CurrentId(cursor));
  EXPECT_EQ(3, cursor.GetRecNo());
  // 0 and 5 fall outside the four visible records, so they land on the begin and end cracks.
  EXPECT_FALSE(cursor.SetToRecNo(0));
  EXPECT_TRUE(cursor.GetBOF());
  EXPECT_FALSE(cursor.SetToRecNo(5));
  EXPECT_TRUE(cursor.GetEOF());

  // Bookmarks are record numbers; a deleted record's bookmark finds the next.
  ASSERT_EQ(TDataCursor::kRecordNumberBookmarkSize, cursor.BookmarkSize());
  // Record 2 is slot 3, id 30, whose bookmark is kept as "third".
  ASSERT_TRUE(cursor.SetToRecNo(2));
  const std::vector<uint8_t> third = cursor.GetBookmark();
  // A hand-made record-number bookmark of a deleted slot. The exact lookup fails and leaves the
  // cursor on the next visible record, id 60.
  const uint8_t deleted[4] = {5, 0, 0, 0};
  EXPECT_FALSE(cursor.SetToBookmark(deleted, false));
  EXPECT_EQ(60, CurrentId(cursor));
  EXPECT_TRUE(cursor.SetToBookmark(third.data(), false));
  EXPECT_EQ(30, CurrentId(cursor));
  // Record-number bookmarks compare by slot, so the earlier slot of "third" compares lower.
  EXPECT_EQ(-1, cursor.CompareBookmarks(third.data(), deleted));

  // Find answers false in natural order.
  const std::vector<uint8_t> key = KeyRecord(cursor, {30, "x", 0, 0});
  EXPECT_FALSE(cursor.Find(false, key.data(), nullptr, 0, false, 1));

  // Changes made through the table: the bitmaps are rebuilt, the cursor keeps
  // its record or, when that is deleted, takes the next visible one.
  ASSERT_TRUE(cursor.SetToRecNo(3));                         // id 40, record 4
  EXPECT_EQ(7, Append(cursor.GetTable(), {70, "x", 0, 0}));  // no key: slots are not reused
  EXPECT_EQ(40, CurrentId(cursor));
  EXPECT_EQ(5, cursor.GetRecordCount());
  // Deleting slot 4 removes the current record, id 40. The cursor moves to id 60, which is now
  // record 3 of 10, 30, 60, 70.
  DeleteRecord(cursor.GetTable(), 4);
  EXPECT_EQ(60, CurrentId(cursor));
  EXPECT_EQ(3, cursor.GetRecNo());
  EXPECT_EQ((std::vector<int32_t>{10, 30, 60, 70}), Ids(cursor));
}

TEST_F(DataCursorTest, RecreatedIndexFileRebuildsTheSystemRecordIndex) {
  CreateTable(folder_, "LOG", WellFields(), {}, {});
  {
    // The handle is closed before the index file is removed, so the next open finds it missing and
    // creates it anew.
    TTableHandle handle(folder_, "LOG");
    for (int32_t id = 1; id <= 5; ++id) Append(handle.Table(), {id, "x", 0, 0});
    DeleteRecord(handle.Table(), 4);
  }
  fs::remove(folder_ + "LOG.IDX");
  TDataCursor& cursor = Open("LOG");
  // The deleted slot 4 is left out: the rebuilt index counts four active records.
  EXPECT_TRUE(cursor.GetTable().IndexFileRecreated());
  EXPECT_EQ(4, cursor.GetTable().ActiveRecordCount());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 5}), Ids(cursor));
  // A second cursor on the same table object finds the index built.
  TDataCursor& second = Open("LOG");
  EXPECT_EQ(4, second.GetRecordCount());
  EXPECT_EQ(4, second.GetTable().ActiveRecordCount());
}

// The lost file held the definitions of the primary and secondary indexes:
// the new one defines none, and its header used to be refused (8961) by every
// open after the first, leaving the table lost to every program.
TEST_F(DataCursorTest, RecreatedIndexFileOfAKeyedTableOpensAgain) {
  CreateWell();
  {
    TTableHandle handle(folder_, "WELL");
    AppendAll(handle.Table(), kFiveWells);
    DeleteRecord(handle.Table(), 2);
  }
  fs::remove(folder_ + "WELL.IDX");
  {
    // The first cursor is destroyed at the end of this block, before the second open reads the
    // recreated index file.
    TDataCursor cursor(Directory());
    cursor.SetTableName("WELL");
    cursor.OpenCursor();
    EXPECT_TRUE(cursor.GetTable().IndexFileRecreated());
    EXPECT_EQ(4, cursor.GetRecordCount());
  }
  TDataCursor again(Directory());
  again.SetTableName("WELL");
  again.OpenCursor();
  // The second open reads the new file as it stands and recreates nothing.
  EXPECT_FALSE(again.GetTable().IndexFileRecreated());
  EXPECT_EQ(4, again.GetTable().ActiveRecordCount());
  EXPECT_EQ(4, static_cast<int>(Ids(again).size()));
}

// ---------------------------------------------------------------------------
// Bookmarks and other cursors

TEST_F(DataCursorTest, BookmarksReturnToTheRecordOrItsSuccessor) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  // Bookmarks must compare in the order of the current index and return to their record under each
  // of these indexes.
  for (const char* index : {"", "ByName", "ByNameDesc"}) {
    SCOPED_TRACE(index);
    cursor.SetIndexName(index);
    ASSERT_TRUE(cursor.SetToRecNo(2));
    const std::vector<uint8_t> second = cursor.GetBookmark();
    const int32_t second_id = CurrentId(cursor);
    ASSERT_TRUE(cursor.SetToRecNo(4));
    const std::vector<uint8_t> fourth = cursor.GetBookmark();
    const int32_t fourth_id = CurrentId(cursor);
    EXPECT_EQ(-1, cursor.CompareBookmarks(second.data(), fourth.data()));
    EXPECT_EQ(1, cursor.CompareBookmarks(fourth.data(), second.data()));
    EXPECT_EQ(0, cursor.CompareBookmarks(second.data(), second.data()));
    // The exact and the nearest lookup both land on a record that still exists.
    EXPECT_TRUE(cursor.SetToBookmark(second.data(), false));
    EXPECT_EQ(second_id, CurrentId(cursor));
    EXPECT_EQ(2, cursor.GetRecNo());
    EXPECT_TRUE(cursor.SetToBookmark(fourth.data(), true));
    EXPECT_EQ(fourth_id, CurrentId(cursor));
  }
  // The record of a bookmark is gone: exact fails, nearest takes the next.
  cursor.SetIndexName("");
  // In primary order, record 3 is id 30, which is data record 1.
  ASSERT_TRUE(cursor.SetToRecNo(3));
  const std::vector<uint8_t> thirty = cursor.GetBookmark();
  DeleteRecord(cursor.GetTable(), 1);  // id 30 is record 1
  // The exact lookup fails but still moves the cursor to the successor, 40. The nearest lookup
  // reports success on that same record.
  EXPECT_FALSE(cursor.SetToBookmark(thirty.data(), false));
  EXPECT_EQ(40, CurrentId(cursor));
  EXPECT_TRUE(cursor.SetToBookmark(thirty.data(), true));
  EXPECT_EQ(40, CurrentId(cursor));
}

TEST_F(DataCursorTest, SetToCursorAndCloneFollowAnotherCursor) {
  CreateWell();
  TDataCursor& first = Open();
  // Two cursors opened on WELL share the same table object.
  TDataCursor& second = Open();
  AppendAll(first.GetTable(), kFiveWells);
  first.SetIndexName("ByName");
  ASSERT_TRUE(first.SetToRecNo(3));  // charlie, id 40
  second.SetIndexName("ZoneItem");
  // The second cursor finds the same record in its own index: 40 is fifth in ZoneItem order.
  EXPECT_EQ(0, second.SetToCursor(first));
  EXPECT_EQ(40, CurrentId(second));
  EXPECT_EQ(5, second.GetRecNo());

  // Outside the other cursor's range the record is not found.
  const std::vector<uint8_t> zone = KeyRecord(second, {0, nullptr, 1, 0});
  const TKeyBound bound{.Data = zone.data(), .IsImage = false, .FieldCount = 1};
  second.SetRange(bound, bound);
  EXPECT_EQ(STRATA_RECNOTFOUND, second.SetToCursor(first));

  // A clone has the same index, range and record.
  ASSERT_TRUE(second.SetToRecNo(2));
  std::unique_ptr<TDataCursor> clone = second.CloneCursor();
  EXPECT_EQ("ZoneItem", clone->GetIndexName());
  EXPECT_TRUE(clone->RangeIsActive());
  EXPECT_EQ(3, clone->GetRecordCount());
  EXPECT_EQ(CurrentId(second), CurrentId(*clone));
  EXPECT_EQ(2, clone->GetRecNo());
  // The clone shares the table object rather than opening it again.
  EXPECT_EQ(&second.GetTable(), &clone->GetTable());
  clone.reset();
  // Destroying the clone released its open; first and second still hold theirs.
  EXPECT_EQ(2, second.GetTable().GetOpenCount());
}

TEST_F(DataCursorTest, AnExclusiveCursorSharesItsTableOnlyWithItsClones) {
  CreateWell();
  {
    // The rows are written through a handle that is closed before the exclusive open.
    TTableHandle handle(folder_, "WELL");
    AppendAll(handle.Table(), kFiveWells);
  }
  TDataCursor exclusive(Directory());
  exclusive.SetTableName("WELL");
  exclusive.SetExclusive(true);
  exclusive.OpenCursor();
  TDataCursor other(Directory());
  other.SetTableName("WELL");
  // While an exclusive cursor holds the table, another open is refused with the access error code.
  EXPECT_EQ(STRATA_OSEACCES, CodeOf([&] { other.OpenCursor(); }));
  EXPECT_FALSE(other.IsOpen());

  ASSERT_TRUE(exclusive.SetToRecNo(4));
  // Cloning is allowed and the clone is exclusive as well.
  std::unique_ptr<TDataCursor> clone = exclusive.CloneCursor();
  EXPECT_TRUE(clone->GetExclusive());
  EXPECT_EQ(&exclusive.GetTable(), &clone->GetTable());
  EXPECT_EQ(40, CurrentId(*clone));
  // The clone's view of changes made through the shared table object.
  Append(exclusive.GetTable(), {45, "Kilo", 4, 4});
  EXPECT_EQ(6, clone->GetRecordCount());
  EXPECT_EQ(40, CurrentId(*clone));
  EXPECT_EQ(6, exclusive.GetRecordCount());
  clone->CloseCursor();
  // The clone's close leaves only the exclusive cursor's open.
  EXPECT_EQ(1, exclusive.GetTable().GetOpenCount());
}

// ---------------------------------------------------------------------------
// Key search

TEST_F(DataCursorTest, FindExactNearestAndPrefix) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  // Together these sort in ByName order ABC, abcdef, abx, alpha, Bravo, charlie, Delta, echo, and
  // they form zone 3.
  Append(cursor.GetTable(), {60, "ABC", 3, 1});
  Append(cursor.GetTable(), {70, "abcdef", 3, 2});
  Append(cursor.GetTable(), {80, "abx", 3, 3});
  const struct {
    const char* name;
    const char* index;
    TRow key;
    int field_count;
    int partial;
    bool nearest;
    bool found;
    int32_t id;  // where the cursor stands afterwards
  } cases[] = {
      {"unique whole key", "", {30, nullptr, 0, 0}, 1, 0, false, true, 30},
      {"unique absent, exact", "", {35, nullptr, 0, 0}, 1, 0, false, false, 40},
      {"unique absent, nearest", "", {35, nullptr, 0, 0}, 1, 0, true, false, 40},
      {"above every key", "", {99, nullptr, 0, 0}, 1, 0, true, false, 80},
      {"leading field of two", "ZoneItem", {0, nullptr, 1, 0}, 1, 0, false, true, 10},
      {"second zone", "ZoneItem", {0, nullptr, 2, 0}, 1, 0, false, true, 50},
      {"zone above all", "ZoneItem", {0, nullptr, 7, 0}, 1, 0, false, false, 80},
      {"whole composite key", "ZoneItem", {0, nullptr, 2, 2}, 2, 0, false, true, 40},
      {"non-unique ignores row id", "ByName", {0, "charlie", 0, 0}, 0, 0, false, true, 40},
      {"case-insensitive", "ByName", {0, "abc", 0, 0}, 1, 0, false, true, 60},
      {"partial length 3", "ByName", {0, "abcZZZ", 0, 0}, 0, 3, false, true, 60},
      {"partial length beyond the field", "ByName", {0, "abcdef", 0, 0}, 0, 99, false, true, 70},
      {"partial length 3 misses", "ByName", {0, "abd", 0, 0}, 0, 3, false, false, 80},
      {"case-sensitive descending", "ByNameDesc", {0, "abc", 0, 0}, 1, 0, false, false, 30},
  };
  std::vector<uint8_t> output(static_cast<size_t>(cursor.RecordSize()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cursor.SetIndexName(c.index);
    const std::vector<uint8_t> key = KeyRecord(cursor, c.key);
    // Arguments: key image or record, key, output buffer, partial length, nearest, field count.
    // The output buffer receives the record the cursor stands on.
    EXPECT_EQ(c.found,
              cursor.Find(false, key.data(), output.data(), c.partial, c.nearest, c.field_count));
    EXPECT_EQ(c.id, IdOf(cursor, output.data()));
    EXPECT_EQ(c.id, CurrentId(cursor));
    // None of these searches leaves the cursor on a crack.
    EXPECT_FALSE(cursor.GetBOF() || cursor.GetEOF());
  }
}

TEST_F(DataCursorTest, FindWithKeyImagesAndKeyExists) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  cursor.SetIndexName("ZoneItem");
  const std::vector<uint8_t> record = KeyRecord(cursor, {0, nullptr, 2, 1});
  // BuildKey turns a record buffer into a key image of the current index, KeyLength bytes long.
  const std::vector<uint8_t> image = cursor.BuildKey(record.data());
  ASSERT_EQ(static_cast<size_t>(cursor.KeyLength()), image.size());
  EXPECT_TRUE(cursor.Find(true, image.data(), nullptr, 0, false, 2));
  EXPECT_EQ(50, CurrentId(cursor));
  // KeyExists answers on ZoneItem but not on ByName, the non-unique index below.
  EXPECT_TRUE(cursor.KeyExists(image.data()));
  // Zone 2 has no FID 9, so this key image names no record.
  const std::vector<uint8_t> absent = cursor.BuildKey(KeyRecord(cursor, {0, nullptr, 2, 9}).data());
  EXPECT_FALSE(cursor.KeyExists(absent.data()));

  // Filling: the low fill of a key is not above any key with that prefix,
  // the high fill not below any.
  std::vector<uint8_t> low = image;
  std::vector<uint8_t> high = image;
  // The width of the leading part that the padding keeps. Low and high must still agree on those
  // bytes.
  const size_t zid_width = 1 + 4;
  cursor.PadKeyLow(low, zid_width);
  cursor.PadKeyHigh(high, zid_width);
  EXPECT_LE(cursor.CompareKeys(low.data(), image.data(), image.size()), 0);
  EXPECT_GE(cursor.CompareKeys(high.data(), image.data(), image.size()), 0);
  EXPECT_EQ(0, cursor.CompareKeys(low.data(), high.data(), zid_width));

  // KeyExists only answers for unique indexes.
  cursor.SetIndexName("ByName");
  const std::vector<uint8_t> name = cursor.BuildKey(KeyRecord(cursor, {0, "echo", 0, 0}).data());
  // echo exists, yet ByName is not unique, so KeyExists answers false.
  EXPECT_FALSE(cursor.KeyExists(name.data()));
}

TEST_F(DataCursorTest, PrefixSearchOnALanguageTableFindsLowCollatingTails) {
  TTableOptions options;
  // A table created with a language id. Its name keys need not sort byte by byte, and the names
  // with punctuation after "ab" are the low-sorting tails the range must hold.
  options.LanguageId = 0x0409;
  CreateWell("LANGWELL", {"ID"}, options);
  TDataCursor& cursor = Open("LANGWELL");
  AppendAll(cursor.GetTable(), {{1, "ab", 0, 0},
                                {2, "ab-x", 0, 0},
                                {3, "ab!", 0, 0},
                                {4, "abc", 0, 0},
                                {5, "b", 0, 0},
                                {6, nullptr, 0, 0}});
  cursor.SetIndexName("ByName");
  const std::vector<int32_t> all = Ids(cursor);
  ASSERT_EQ(6u, all.size());
  // Every record whose name starts with "ab" is inside the partial range.
  const std::vector<uint8_t> prefix = KeyRecord(cursor, {0, "ab", 0, 0});
  // PartialLength 2 at both ends bounds the range to names starting with "ab".
  const TKeyBound bound{.Data = prefix.data(), .IsImage = false, .PartialLength = 2};
  cursor.SetRange(bound, bound);
  std::vector<int32_t> in_range = Ids(cursor);
  // Sorted by id because the test does not check the collated order of the four.
  std::sort(in_range.begin(), in_range.end());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), in_range);
  cursor.ResetRange();
  // The partial search for "ab" finds the first of them; a null name is
  // found by a search for the null key.
  EXPECT_TRUE(cursor.Find(false, prefix.data(), nullptr, 2, false, 0));
  const std::vector<uint8_t> null_name = KeyRecord(cursor, {0, nullptr, 0, 0});
  EXPECT_TRUE(cursor.Find(false, null_name.data(), nullptr, 0, false, 0));
  EXPECT_EQ(6, CurrentId(cursor));
}

TEST_F(DataCursorTest, PrefixSearchOnALanguageTableStartsAtANullTrailingField) {
  TTableOptions options;
  options.LanguageId = 0x0409;
  CreateTable(folder_, "ZONES",
              {{.Name = "ID", .Type = TypeInteger},
               {.Name = "NAME", .Type = TypeString, .Size = 20},
               {.Name = "ZID", .Type = TypeInteger}},
              {"ID"}, {{.Name = "ZoneName", .Fields = {"ZID", "NAME"}}}, options);
  TDataCursor& cursor = Open("ZONES");
  const struct {
    int32_t id;
    const char* name;
    int32_t zid;
  } rows[] = {{1, "b", 1}, {2, nullptr, 1}, {3, "a", 2}, {4, "\x01", 1}};
  for (const auto& row : rows) {
    AppendRecord(cursor.GetTable(),
                 [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
                   // ZONES has its own three fields, so the descriptors are indexed directly
                   // rather than by the WELL constants.
                   image.SetInteger(f[0], row.id);
                   if (row.name != nullptr) image.SetString(f[1], row.name);
                   image.SetInteger(f[2], row.zid);
                 });
  }
  cursor.SetIndexName("ZoneName");
  std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordSize()), 0);
  // Only ZID, descriptor 2, is set to 1; NAME stays as the zero fill.
  TRecordImage(key.data(), cursor.RecordSize()).SetInteger(cursor.Fields()[2], 1);
  // The zone's first entry is the one without a name.
  EXPECT_TRUE(cursor.Find(false, key.data(), nullptr, 0, false, 1));
  EXPECT_EQ(2, CurrentId(cursor));
  EXPECT_EQ(1, cursor.GetRecNo());
  const TKeyBound zone{.Data = key.data(), .IsImage = false, .FieldCount = 1};
  cursor.SetRange(zone, zone);
  // The zone-1 range holds the three names b, null and "\x01".
  EXPECT_EQ(3, cursor.GetRecordCount());
}

// ---------------------------------------------------------------------------
// Changes made elsewhere

TEST_F(DataCursorTest, AnotherCursorsAppendIsNoticedAndThePositionKept) {
  CreateWell();
  TDataCursor& cursor = Open();
  TDataCursor& other = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  // Primary record 3 is id 30; the other cursor stands on Bravo, record 2 of ByName.
  ASSERT_TRUE(cursor.SetToRecNo(3));  // id 30
  other.SetIndexName("ByName");
  ASSERT_TRUE(other.SetToRecNo(2));  // Bravo, id 20
  // Ids 25 and 5 both sort below 30, so cursor's record number rises from 3 to 5 and its Prior
  // becomes 25.
  Append(cursor.GetTable(), {25, "Able", 1, 9});
  Append(cursor.GetTable(), {5, "Zulu", 1, 8});

  EXPECT_EQ(30, CurrentId(cursor));
  EXPECT_EQ(5, cursor.GetRecNo());
  EXPECT_EQ(7, cursor.GetRecordCount());
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
  EXPECT_EQ(25, IdOf(cursor, buffer.data()));

  EXPECT_EQ(20, CurrentId(other));
  // Under ByName, Able sorts before Bravo and Zulu after it, so the other cursor moves from record
  // 2 to 3.
  EXPECT_EQ(3, other.GetRecNo());

  // The crack is kept too: a cursor at the end still is after the change.
  cursor.SetToEnd();
  Append(cursor.GetTable(), {90, "Omega", 5, 5});
  // The cursor stays on the end crack, so Prior returns the newly appended last key, 90.
  ASSERT_EQ(0, cursor.GetPriorRecord(buffer.data()));
  EXPECT_EQ(90, IdOf(cursor, buffer.data()));

  // A cursor that had no records finds the first one appended.
  CreateTable(folder_, "EMPTY", WellFields(), {"ID"}, {});
  TDataCursor& empty = Open("EMPTY");
  empty.SetToBegin();
  Append(empty.GetTable(), {1, "one", 0, 0});
  ASSERT_EQ(0, empty.GetNextRecord(buffer.data()));
  EXPECT_EQ(1, IdOf(empty, buffer.data()));
}

TEST_F(DataCursorTest, AppendsOfAnotherProcessAreNoticedAndThePositionKept) {
  CreateWell();
  {
    TTableHandle handle(folder_, "WELL");
    AppendAll(handle.Table(), kFiveWells);
  }
  // Fork before this process opens the files.
  TForkedChild child(ChildAppending({{15, "Foxtrot", 3, 3}, {35, "Golf", 3, 4}}));
  ASSERT_TRUE(child.Started());

  // With strict detection on, the child's appends are seen even though every page is cached. The
  // cache-miss test runs without it.
  session_.SetStrictChangeDetection(true);
  TDataCursor& cursor = Open();
  ASSERT_TRUE(cursor.SetToRecNo(3));  // id 30
  EXPECT_EQ(30, CurrentId(cursor));
  // No read lock is held between operations.
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());

  ASSERT_NO_FATAL_FAILURE(LetChildAppend(child));

  EXPECT_EQ(30, CurrentId(cursor));
  // The new id 15 lies below 30, so the record number rises from 3 to 4; 35 lies above 30 and
  // becomes the next record.
  EXPECT_EQ(4, cursor.GetRecNo());
  EXPECT_EQ(7, cursor.GetRecordCount());
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  EXPECT_EQ(35, IdOf(cursor, buffer.data()));
  EXPECT_EQ((std::vector<int32_t>{10, 15, 20, 30, 35, 40, 50}), Ids(cursor));
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
}

TEST_F(DataCursorTest, AnotherProcessesChangeIsNoticedAtAnIndexPageCacheMiss) {
  CreateWell();
  constexpr int kRows = 700;  // more leaf pages than the page cache keeps
  {
    TTableHandle handle(folder_, "WELL");
    for (int i = 1; i <= kRows; ++i) Append(handle.Table(), {i, "w", 0, i});
  }
  // Id 0 sorts before every existing key and shifts every record number by one.
  TForkedChild child(ChildAppending({{0, "first", 0, 0}}));
  ASSERT_TRUE(child.Started());

  // Without strict change detection the cursor compares no file header
  // until it must read an index page that is not cached.
  TDataCursor& cursor = Open();
  // Only the first leaf is read here, so the later jump must read a page that is not cached.
  ASSERT_TRUE(cursor.SetToRecNo(1));
  EXPECT_EQ(1, CurrentId(cursor));
  ASSERT_NO_FATAL_FAILURE(LetChildAppend(child));

  ASSERT_TRUE(cursor.SetToRecNo(600));
  // Record 600 now holds id 599, showing the change was noticed before the count was used.
  EXPECT_EQ(599, CurrentId(cursor));  // the new record 0 is counted
  EXPECT_EQ(kRows + 1, cursor.GetRecordCount());
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
  cursor.SetToBegin();
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  EXPECT_EQ(0, IdOf(cursor, buffer.data()));
}

TEST_F(DataCursorTest, RefreshShowsAnotherProcessesChangesWithWarmCaches) {
  CreateWell();
  {
    TTableHandle handle(folder_, "WELL");
    AppendAll(handle.Table(), kFiveWells);
  }
  TForkedChild child(ChildAppending({{25, "Hotel", 1, 7}}));
  ASSERT_TRUE(child.Started());
  TDataCursor& cursor = Open();
  ASSERT_TRUE(cursor.SetToRecNo(3));  // id 30
  ASSERT_NO_FATAL_FAILURE(LetChildAppend(child));

  // Refresh brings in the child's id 25, which lies below 30, so record 3 becomes 4 and the count
  // becomes 6.
  cursor.Refresh();
  EXPECT_EQ(6, cursor.GetRecordCount());
  EXPECT_EQ(30, CurrentId(cursor));
  EXPECT_EQ(4, cursor.GetRecNo());
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
}

TEST_F(DataCursorTest, IndexEntryNamingNoRecordIsReportedAsIndexCorruption) {
  CreateWell();
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  {
    // A primary key entry that points past the last record slot.
    TDataTable& table = cursor.GetTable();
    // Direct index edits are bracketed by the write lock, and the index header is flushed so the
    // cursor sees the change.
    table.WriteLockTable();
    TIndexFile& index = table.GetIndexFile();
    const std::vector<uint8_t> record = KeyRecord(cursor, {60, nullptr, 0, 0});
    // KeyOf builds the primary index's key for id 60, higher than every stored key.
    const std::vector<uint8_t> key = index.KeyOf(0, record.data(), record.size());
    // The entry is tied to record 999, past the five record slots.
    TIndexTree(index, 0).Insert(key.data(), 999);
    table.MarkTableDirty({.Index = true});
    table.FlushTable({.WriteIndexHeader = true});
    table.WriteUnlockTable();
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  // SetToEnd reaches the bad entry because it holds the highest key; the error is raised and the
  // read lock is still released.
  EXPECT_EQ(STRATA_INDEXCORRUPT, CodeOf([&] { cursor.SetToEnd(); }));
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
  // The sound part of the index stays readable.
  cursor.SetToBegin();
  ASSERT_EQ(0, cursor.GetNextRecord(buffer.data()));
  EXPECT_EQ(10, IdOf(cursor, buffer.data()));
}

TEST_F(DataCursorTest, ReadLockIsReleasedAfterEveryOperationAlsoOnFailure) {
  CreateWell();
  session_.SetStrictChangeDetection(true);
  TDataCursor& cursor = Open();
  AppendAll(cursor.GetTable(), kFiveWells);
  // The list includes a failing SetIndexName and a Refresh, so lock release is checked on both the
  // error path and the normal path.
  const std::vector<std::function<void()>> operations = {
      [&] { cursor.SetToBegin(); },
      [&] { cursor.GetNextRecord(nullptr); },
      [&] { cursor.SetToRecNo(3); },
      [&] { cursor.GetRecordCount(); },
      [&] { cursor.Refresh(); },
      [&] { cursor.SetIndexName("NoSuchIndex"); },
      [&] { cursor.SetIndexName("ByName"); },
      [&] {
        const std::vector<uint8_t> key = KeyRecord(cursor, {0, "echo", 0, 0});
        cursor.Find(false, key.data(), nullptr, 0, false, 1);
      },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    // Only engine errors are swallowed; any other exception escapes and fails the test.
    try {
      operations[i]();
    } catch (const EStrataEngineError&) {
    }
    EXPECT_FALSE(cursor.GetTable().IsReadLocked()) << "operation " << i;
  }
}

TEST_F(DataCursorTest, WarmCachesAreReadWithoutTouchingAFile) {
  CreateWell();
  {
    TTableHandle handle(folder_, "WELL");
    AppendAll(handle.Table(), kFiveWells);
  }
  TDataCursor& cursor = Open();
  // Walks the primary and ByName indexes once so that their pages and records are cached.
  const std::vector<int32_t> first_pass = Ids(cursor);
  cursor.SetIndexName("ByName");
  Ids(cursor);
  cursor.SetIndexName("");

  const TDataFile& data = cursor.GetTable().GetDataFile();
  const TIndexFile& index = cursor.GetTable().GetIndexFile();
  // Baselines of the data file's read counters and of the index file's page reads.
  const int64_t data_reads = data.CacheStats().ReadCalls + data.CacheStats().BatchReads;
  const uint64_t page_reads = index.PageReads;
  // A measurement costs one read of its own.
  const int64_t calibration = ReadSystemCalls();
  // The difference from the calibration is what one measurement itself costs.
  const int64_t system_reads = ReadSystemCalls();

  // A walk both ways, a positioning, a count, a search, a bookmark round trip and an index switch,
  // all on warm caches.
  EXPECT_EQ(first_pass, Ids(cursor));
  EXPECT_EQ(first_pass.size(), IdsBackward(cursor).size());
  EXPECT_TRUE(cursor.SetToRecNo(4));
  EXPECT_EQ(5, cursor.GetRecordCount());
  const std::vector<uint8_t> key = KeyRecord(cursor, {20, nullptr, 0, 0});
  EXPECT_TRUE(cursor.Find(false, key.data(), nullptr, 0, false, 1));
  const std::vector<uint8_t> bookmark = cursor.GetBookmark();
  EXPECT_TRUE(cursor.SetToBookmark(bookmark.data(), false));
  // The switch keeps id 20, found above, which is Bravo, record 2 in ByName.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(2, cursor.GetRecNo());  // Bravo, id 20, kept

  const int64_t system_reads_after = ReadSystemCalls();
  EXPECT_EQ(data_reads, data.CacheStats().ReadCalls + data.CacheStats().BatchReads);
  EXPECT_EQ(page_reads, index.PageReads);
  // The system-call check is made only when the kernel provided the counters all three times.
  if (calibration >= 0 && system_reads >= 0 && system_reads_after >= 0) {
    // Between the two measurements, the only reads allowed are those of one measurement.
    EXPECT_EQ(system_reads - calibration, system_reads_after - system_reads)
        << "file reads while the caches were warm";
  }
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
}

}  // namespace
}  // namespace strata
