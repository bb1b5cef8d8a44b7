// Tests of the table component: opening, navigation, key search, bookmarks,
// field access and its failures, editing with record locks, BLOB streams,
// and what other components and processes see of the posts.
#include "components/StrataTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/ComponentFixture.h"
#include "components/StrataBlobStream.h"
#include "engine/base/EngineError.h"
#include "support/ForkedChild.h"

namespace strata {
namespace {

using strata_test::ReadFile;
using strata_test::TForkedChild;

class StrataTableTest : public strata_test::TComponentTest {
 protected:
  // WELL with wells 10 "W-10" "ten", 20 "W-20" "twenty", 30 "W-30" "thirty",
  // appended in the order 20, 10, 30.
  TStrataTable& SeededWell() {
    // The rows are appended out of key order, so Walk returning 10, 20, 30 shows that navigation
    // follows the index and not the order of appending. The table is returned open.
    strata_test::CreateWellTable(temp_.Path());
    TStrataTable& table = Table();
    table.Open();
    AddWell(table, 20, "W-20", "twenty");
    AddWell(table, 10, "W-10", "ten");
    AddWell(table, 30, "W-30", "thirty");
    return table;
  }

  // Walk runs from First to EOF and leaves the table at EOF on the last record, which the test at
  // 275-276 relies on.
  std::vector<int32_t> Walk(TStrataTable& table) {
    std::vector<int32_t> seen;
    for (table.First(); !table.GetEOF(); table.Next()) {
      seen.push_back(table.FieldByName("WSN").AsInteger());
    }
    return seen;
  }

  // The bytes of the data, index and BLOB files are joined, so two equal results mean none of the
  // three files was written in between.
  std::string Files() {
    return ReadFile(temp_ / "WELL.DAT") + ReadFile(temp_ / "WELL.IDX") +
           ReadFile(temp_ / "WELL.BLB");
  }
};

TEST_F(StrataTableTest, OpensByNameInAnyCaseAndWalksInIndexOrder) {
  // The table is closed so that opening it again as "well" in lower case shows that table names
  // ignore case.
  SeededWell().Close();
  TStrataTable& table = Table("well");
  table.Open();
  EXPECT_EQ((std::vector<int32_t>{10, 20, 30}), Walk(table));
  EXPECT_EQ(3, table.RecordCount());
  // Past the last record the last one stays current.
  EXPECT_TRUE(table.GetEOF());
  EXPECT_EQ(30, table.FieldByName("WSN").AsInteger());
  // Prior from EOF goes to the record before the last one, 20.
  table.Prior();
  EXPECT_EQ(20, table.FieldByName("WSN").AsInteger());
  table.Last();
  EXPECT_EQ(30, table.FieldByName("WSN").AsInteger());
  table.Prior();
  table.Prior();
  // From 30, two Priors reach 10; the third hits the start, sets BOF, and leaves 10 current.
  table.Prior();
  EXPECT_TRUE(table.GetBOF());
  EXPECT_EQ(10, table.FieldByName("WSN").AsInteger());
}

TEST_F(StrataTableTest, EmptyTableAndMissingNames) {
  strata_test::CreateWellTable(temp_.Path());
  TStrataTable& table = Table();
  table.Open();
  // An empty table is both EOF and BOF. Its fields read as null, or as "" when read as text.
  EXPECT_TRUE(table.GetEOF());
  EXPECT_TRUE(table.GetBOF());
  EXPECT_EQ(0, table.RecordCount());
  EXPECT_TRUE(table.FieldByName("WSN").IsNull());
  EXPECT_EQ("", table.FieldByName("NAME").AsString());
  table.Close();

  TStrataTable& unnamed = Table("");
  // An empty name fails before any file is touched. A name with no table behind it raises an
  // engine error, and in both cases the table stays inactive.
  EXPECT_EQ("Missing table name.", ErrorOf([&] { unnamed.Open(); }));
  EXPECT_FALSE(unnamed.GetActive());
  TStrataTable& missing = Table("NOSUCH");
  EXPECT_THROW(missing.Open(), EStrataEngineError);
  EXPECT_FALSE(missing.GetActive());
  // The comma expression reopens the table first; renaming it while open is refused.
  EXPECT_EQ("Cannot perform this operation on an open dataset",
            ErrorOf([&] { table.Open(), table.SetTableName("LOCAT"); }));
}

TEST_F(StrataTableTest, FieldByNameOnAMissingFieldNamesTheComponent) {
  // LOCAT has no CHGDATE field. FieldByName raises an error prefixed with the component name,
  // while FindField returns nullptr. "wsn" is found, so field lookup ignores case.
  strata::CreateTable(temp_.Path(), "LOCAT",
                      {{.Name = "WSN", .Type = TypeInteger}, {.Name = "X", .Type = TypeFloat}},
                      {"WSN"}, {});
  TStrataTable& table = Table("LOCAT");
  table.SetName("LocatTable");
  table.Open();
  EXPECT_EQ("LocatTable: Field 'CHGDATE' not found",
            ErrorOf([&] { table.FieldByName("CHGDATE"); }));
  EXPECT_EQ(nullptr, table.FindField("CHGDATE"));
  EXPECT_NE(nullptr, table.FindField("wsn"));
}

TEST_F(StrataTableTest, FindKeyOnPrimaryAndSecondaryIndexes) {
  TStrataTable& table = SeededWell();
  EXPECT_TRUE(table.FindKey({20}));
  EXPECT_EQ("twenty", table.FieldByName("NAME").AsString());
  // A key not found leaves the table where it was.
  EXPECT_FALSE(table.FindKey({5}));
  EXPECT_EQ("twenty", table.FieldByName("NAME").AsString());
  // Next goes from 20 to 30, which shows that the failed search at 327 kept the position.
  table.Next();
  EXPECT_EQ(30, table.FieldByName("WSN").AsInteger());
  EXPECT_FALSE(table.FindKey({25}));
  table.SetIndexName("UwiKey");
  EXPECT_TRUE(table.FindKey({"W-30"}));
  EXPECT_EQ(30, table.FieldByName("WSN").AsInteger());
  EXPECT_FALSE(table.FindKey({"W-99"}));
  // Two values for the one-field UwiKey index are refused with "Field index out of range."
  EXPECT_EQ("Field index out of range.", ErrorOf([&] { table.FindKey({"W-10", 1}); }));
  // "W-15" falls between "W-10" and "W-20", and FindNearest lands on the next key above it, W-20,
  // which is well 20.
  table.FindNearest({"W-15"});
  EXPECT_EQ(20, table.FieldByName("WSN").AsInteger());

  // Back to the primary index: the current record stays.
  table.SetIndexName("");
  EXPECT_EQ(20, table.FieldByName("WSN").AsInteger());
  table.Next();
  EXPECT_EQ(30, table.FieldByName("WSN").AsInteger());
  // The index is chosen by its fields just as well.
  table.SetIndexFieldNames("uwi");
  EXPECT_EQ("", table.GetIndexName());
  EXPECT_TRUE(table.FindKey({"W-10"}));
  EXPECT_EQ(10, table.FieldByName("WSN").AsInteger());
  EXPECT_EQ("No index for fields 'NAME'", ErrorOf([&] { table.SetIndexFieldNames("NAME"); }));
}

TEST_F(StrataTableTest, FindKeyWithOneValueOnATwoFieldIndex) {
  // LCKFLDS has no primary key fields and a single unique index WsnFid. With no index selected,
  // FindKey has no key fields to search on.
  strata::CreateTable(temp_.Path(), "LCKFLDS",
                      {{.Name = "WSN", .Type = TypeInteger},
                       {.Name = "FID", .Type = TypeInteger},
                       {.Name = "NOTE", .Type = TypeString, .Size = 10}},
                      {}, {{.Name = "WsnFid", .Fields = {"WSN", "FID"}, .Unique = true}});
  TStrataTable& table = Table("LCKFLDS");
  table.Open();
  EXPECT_EQ("No fields defined for the current index.", ErrorOf([&] { table.FindKey({1}); }));
  table.SetIndexName("WsnFid");
  // Rows are appended as (2,7), (1,9), (2,3).
  for (const auto& [wsn, fid] : {std::pair{2, 7}, std::pair{1, 9}, std::pair{2, 3}}) {
    table.Append();
    table.FieldByName("WSN").SetAsInteger(wsn);
    table.FieldByName("FID").SetAsInteger(fid);
    table.Post();
  }
  // A single value on the two-field index matches on WSN alone. Of the two WSN 2 rows it lands on
  // FID 3, which comes first in index order, not on the first appended (FID 7).
  EXPECT_TRUE(table.FindKey({2}));
  EXPECT_EQ(3, table.FieldByName("FID").AsInteger());
  EXPECT_TRUE(table.FindKey({2, 7}));
  EXPECT_FALSE(table.FindKey({3}));
}

TEST_F(StrataTableTest, BookmarksReturnToTheirRecord) {
  TStrataTable& table = SeededWell();
  ASSERT_TRUE(table.FindKey({20}));
  const TBookmark mark = table.GetBookmark();
  table.First();
  // Record 10 comes before 20 in index order, so comparing the first record's bookmark with the
  // mark gives a negative result.
  EXPECT_LT(table.CompareBookmarks(table.GetBookmark(), mark), 0);
  EXPECT_TRUE(table.BookmarkValid(mark));
  table.GotoBookmark(mark);
  EXPECT_EQ(20, table.FieldByName("WSN").AsInteger());
}

TEST_F(StrataTableTest, FieldWritesThatAreRefused) {
  TStrataTable& table = SeededWell();
  table.First();
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    std::string Message;
  };
  // Each case must raise its error. The Cancel after each one returns the table to browse state,
  // which the next case needs.
  const std::vector<TCase> cases = {
      {"browse state", [&] { table.FieldByName("NAME").SetAsString("x"); },
       "Table is not in edit or insert mode."},
      {"BLOB for writing in browse state",
       [&] { TStrataBlobStream stream(table.FieldByName("REMARKS"), bmWrite); },
       "Table is not in edit or insert mode."},
      {"auto-increment field", [&] { table.Edit(), table.FieldByName("ID").SetAsInteger(5); },
       "Field ID cannot be modified."},
      {"text for an integer", [&] { table.Edit(), table.FieldByName("WSN").SetAsString("abc"); },
       "'abc' is not a valid value for field 'WSN'"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Message, ErrorOf(c.Action)) << c.Name;
    table.Cancel();
  }
  // None of the refused writes moved or changed the current record: it is still well 10.
  EXPECT_EQ(10, table.FieldByName("WSN").AsInteger());
}

TEST_F(StrataTableTest, EditPostAndDelete) {
  TStrataTable& table = SeededWell();
  ASSERT_TRUE(table.FindKey({20}));
  table.Edit();
  EXPECT_EQ(dsEdit, table.GetState());
  table.FieldByName("NAME").SetAsString("changed");
  // The date-time must read back exactly as written, including the fraction.
  table.FieldByName("CHGDATE").SetAsDateTime(45000.5);
  table.Post();
  EXPECT_EQ(dsBrowse, table.GetState());
  ASSERT_TRUE(table.FindKey({20}));
  EXPECT_EQ("changed", table.FieldByName("NAME").AsString());
  EXPECT_DOUBLE_EQ(45000.5, table.FieldByName("CHGDATE").AsDateTime());

  // A key violation leaves the table in insert state.
  table.Append();
  // 30 already exists as a key, so Post must fail and leave the new record in insert state for
  // Cancel.
  table.FieldByName("WSN").SetAsInteger(30);
  EXPECT_THROW(table.Post(), EStrataEngineError);
  EXPECT_EQ(dsInsert, table.GetState());
  table.Cancel();

  ASSERT_TRUE(table.FindKey({20}));
  // After Delete, the following record in index order, 30, becomes current.
  table.Delete();
  EXPECT_EQ(30, table.FieldByName("WSN").AsInteger());
  EXPECT_EQ((std::vector<int32_t>{10, 30}), Walk(table));
}

TEST_F(StrataTableTest, EditThenCancelChangesNothingAndReleasesTheLock) {
  SeededWell().Close();
  TStrataTable& table = Table();
  table.Open();
  ASSERT_TRUE(table.FindKey({20}));
  // This snapshot is compared after the Cancel and again after the child process finishes.
  const std::string before = Files();
  table.Edit();
  table.FieldByName("NAME").SetAsString("never written");
  {
    // The stream writes into the record being edited. Cancel must drop both these bytes and the
    // NAME change without touching any file.
    TStrataBlobStream stream(table.FieldByName("REMARKS"), bmWrite);
    stream.Write("dropped", 7);
  }
  table.Cancel();
  EXPECT_EQ("twenty", table.FieldByName("NAME").AsString());
  EXPECT_EQ(before, Files());

  // Another process locks the record at once.
  const std::string folder = temp_.Path();
  // The child opens its own session with LockRetryCount 0, so Edit fails at once if the parent
  // still holds the record lock. Return codes 2 and 3 tell its failures apart, and 'd' is sent
  // only after Edit and Cancel have succeeded.
  TForkedChild child([folder](TForkedChild::TChannel& channel) -> int {
    try {
      TStrataSession session;
      session.SetSessionName("child");
      session.SetLockRetryCount(0);
      TStrataTable other;
      other.SetSessionName("child");
      other.SetDatabaseName(folder);
      other.SetTableName("WELL");
      other.Open();
      if (!other.FindKey({20})) return 2;
      other.Edit();
      other.Cancel();
    } catch (...) {
      return 3;
    }
    channel.Send('d');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ('d', child.Receive());
  EXPECT_EQ(0, child.Wait());
  EXPECT_EQ(before, Files());
}

TEST_F(StrataTableTest, BlobStreams) {
  TStrataTable& table = SeededWell();
  ASSERT_TRUE(table.FindKey({10}));
  table.Edit();
  table.FieldByName("REMARKS").SetAsString("0123456789");
  table.Post();

  {
    TStrataBlobStream stream(table.FieldByName("REMARKS"), bmRead);
    std::vector<char> bytes(4097);
    // Asking for 4097 bytes of a 10-byte BLOB returns 10. A second read at the end returns 0.
    EXPECT_EQ(10, stream.Read(bytes.data(), 4097));
    EXPECT_EQ("0123456789", std::string(bytes.data(), 10));
    EXPECT_EQ(0, stream.Read(bytes.data(), 4097));
    // Seeking -6 from the end of 10 bytes gives position 4, so reading two bytes gives "45".
    EXPECT_EQ(4, stream.Seek(-6, soEnd));
    EXPECT_EQ(2, stream.Read(bytes.data(), 2));
    EXPECT_EQ("45", std::string(bytes.data(), 2));
  }

  // A shorter value written over a longer one leaves nothing of it.
  table.Edit();
  table.FieldByName("REMARKS").SetAsString("abc");
  EXPECT_EQ("abc", table.FieldByName("REMARKS").AsString());
  {
    // bmReadWrite keeps the current "abc". Seeking to the end and writing "de" appends to it,
    // giving "abcde" after Post.
    TStrataBlobStream stream(table.FieldByName("REMARKS"), bmReadWrite);
    stream.Seek(0, soEnd);
    stream.Write("de", 2);
  }
  table.Post();
  EXPECT_EQ("abcde", table.FieldByName("REMARKS").AsString());

  // Written with 0 bytes, the BLOB is empty once posted.
  table.Edit();
  { TStrataBlobStream stream(table.FieldByName("REMARKS"), bmWrite); }
  table.Post();
  ASSERT_TRUE(table.FindKey({10}));
  // A BLOB written with no bytes reads as null after Post, and as "" when read as text.
  EXPECT_TRUE(table.FieldByName("REMARKS").IsNull());
  EXPECT_EQ("", table.FieldByName("REMARKS").AsString());
}

// A cursor holds at most 128 open BLOB values; those of a posted record
// are released with the post, as a cancel releases them, so a long run of
// updates keeps working.
TEST_F(StrataTableTest, PostedBlobWritesDoNotPileUpAsOpenBlobs) {
  TStrataTable& table = SeededWell();
  // 300 posts is well over the 128 open BLOB values allowed, so if posted BLOBs were never
  // released, the posts would fail before the loop ends.
  constexpr int kPosts = 300;
  for (int i = 0; i < kPosts; ++i) {
    // Even i edits 10 and odd i edits 20. The last odd i, 299, leaves "remark 299" on 20, and the
    // last even i, 298, leaves "remark 298" on 10.
    ASSERT_TRUE(table.FindKey({i % 2 == 0 ? 10 : 20}));
    table.Edit();
    {
      TStrataBlobStream stream(table.FieldByName("REMARKS"), bmWrite);
      const std::string value = "remark " + std::to_string(i);
      stream.Write(value.data(), static_cast<int64_t>(value.size()));
    }
    ASSERT_NO_THROW(table.Post()) << "post " << i;
  }
  ASSERT_TRUE(table.FindKey({20}));
  EXPECT_EQ("remark " + std::to_string(kPosts - 1), table.FieldByName("REMARKS").AsString());
  ASSERT_TRUE(table.FindKey({10}));
  EXPECT_EQ("remark " + std::to_string(kPosts - 2), table.FieldByName("REMARKS").AsString());
}

TEST_F(StrataTableTest, ABlobWrittenAloneIsPostedByTheNextMove) {
  TStrataTable& table = SeededWell();
  table.Append();
  table.FieldByName("WSN").SetAsInteger(40);
  table.FieldByName("REMARKS").SetAsString("new well");
  table.Post();
  ASSERT_TRUE(table.FindKey({40}));
  EXPECT_EQ("new well", table.FieldByName("REMARKS").AsString());

  // Only the BLOB changes; moving on posts it instead of dropping it.
  ASSERT_TRUE(table.FindKey({10}));
  table.Edit();
  {
    TStrataBlobStream stream(table.FieldByName("REMARKS"), bmWrite);
    stream.Write("kept", 4);
  }
  // A BLOB write alone marks the record as modified, so Next posts it and the table returns to
  // browse.
  EXPECT_TRUE(table.GetModified());
  table.Next();
  EXPECT_EQ(dsBrowse, table.GetState());
  ASSERT_TRUE(table.FindKey({10}));
  EXPECT_EQ("kept", table.FieldByName("REMARKS").AsString());
}

TEST_F(StrataTableTest, FieldObjectsOutliveClosingAndOpeningAgain) {
  TStrataTable& table = SeededWell();
  // The field reference is taken before Close. Closed, the field reads null; reopened, the same
  // object is handed back and reads the first record's "ten".
  TField& name = table.FieldByName("NAME");
  table.Close();
  EXPECT_TRUE(name.IsNull());
  table.Open();
  EXPECT_EQ(&name, &table.FieldByName("NAME"));
  EXPECT_EQ("ten", name.AsString());
}

TEST_F(StrataTableTest, TwoComponentsOfOneSessionSeeEachOthersPosts) {
  TStrataTable& first = SeededWell();
  TStrataTable& second = Table();
  second.Open();
  // Well 5 sorts before 10, so first sees the row posted by second at First without a refresh. The
  // edit made through first is likewise seen by second.
  AddWell(second, 5, "W-5", "five");
  first.First();
  EXPECT_EQ(5, first.FieldByName("WSN").AsInteger());
  ASSERT_TRUE(first.FindKey({30}));
  first.Edit();
  first.FieldByName("NAME").SetAsString("by first");
  first.Post();
  ASSERT_TRUE(second.FindKey({30}));
  EXPECT_EQ("by first", second.FieldByName("NAME").AsString());
}

// With strict change detection every navigation looks at the files; without
// it a component reads its warm caches until it refreshes (or misses them).
TEST_F(StrataTableTest, AComponentInAnotherProcessSeesPostsAfterItsNextNavigation) {
  // The table is closed so the child opens the files fresh. After that, the parent's only write is
  // the append at 630.
  SeededWell().Close();
  const std::string folder = temp_.Path();
  // The child opens a strict session and a relaxed one and sends 'o' once both see three records.
  // It then waits for 'p', which the parent sends after appending well 1. Each failing step
  // returns its own code from 2 to 7.
  TForkedChild child([folder](TForkedChild::TChannel& channel) -> int {
    try {
      auto open = [&](TStrataTable& table, const char* session_name) {
        table.SetSessionName(session_name);
        table.SetDatabaseName(folder);
        table.SetTableName("WELL");
        table.Open();
      };
      TStrataSession strict;
      strict.SetSessionName("strict");
      strict.SetStrictChangeDetection(true);
      TStrataSession relaxed;
      relaxed.SetSessionName("relaxed");
      TStrataTable watching;
      open(watching, "strict");
      TStrataTable cached;
      open(cached, "relaxed");
      if (watching.RecordCount() != 3 || cached.RecordCount() != 3) return 2;
      channel.Send('o');
      if (channel.Receive() != 'p') return 3;
      watching.First();
      // Well 1 sorts before 10, so the strict table shows it on First with no refresh.
      if (watching.FieldByName("WSN").AsInteger() != 1) return 4;
      if (watching.RecordCount() != 4) return 5;
      // The relaxed table needs Refresh before its navigation shows the new record.
      cached.Refresh();
      cached.First();
      if (cached.FieldByName("WSN").AsInteger() != 1) return 6;
    } catch (...) {
      return 7;
    }
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ('o', child.Receive());
  TStrataTable& table = Table();
  table.Open();
  AddWell(table, 1, "W-1", "one");
  ASSERT_TRUE(child.Send('p'));
  // Exit code 0 means the child passed every check after the handshake.
  EXPECT_EQ(0, child.Wait());
}

// The record under a BLOB stream is changed or deleted by another user
// after it was read: a changed record gives its new BLOB, a deleted one
// raises 8708 instead of handing out the BLOB of the record now current.
TEST_F(StrataTableTest, BlobOfARecordChangedOrDeletedElsewhere) {
  TStrataTable& table = SeededWell();
  for (int32_t wsn : {10, 20}) {
    ASSERT_TRUE(table.FindKey({wsn}));
    table.Edit();
    table.FieldByName("REMARKS").SetAsString("remarks of " + std::to_string(wsn));
    table.Post();
  }
  // Strict detection lets table's reads see posts made through the other session.
  session_.SetStrictChangeDetection(true);

  // A second session in the same process, with its own table on the same files.
  TStrataSession other_session;
  other_session.SetSessionName("other");
  TStrataTable other;
  other.SetSessionName("other");
  other.SetDatabaseName(temp_.Path());
  other.SetTableName("WELL");
  other.Open();

  ASSERT_TRUE(table.FindKey({10}));
  ASSERT_TRUE(other.FindKey({10}));
  other.Edit();
  // table is not moved after other's post. Reading the field still gives the new 2000-byte value
  // and well 10.
  other.FieldByName("REMARKS").SetAsString(std::string(2000, 'n'));
  other.Post();
  EXPECT_EQ(std::string(2000, 'n'), table.FieldByName("REMARKS").AsString());
  EXPECT_EQ(10, table.FieldByName("WSN").AsInteger());

  ASSERT_TRUE(table.FindKey({10}));
  ASSERT_TRUE(other.FindKey({10}));
  // other deletes well 10 while table is still positioned on it.
  other.Delete();
  // Fill the freed BLOB blocks with another record's value.
  ASSERT_TRUE(other.FindKey({30}));
  other.Edit();
  other.FieldByName("REMARKS").SetAsString(std::string(2000, 't'));
  other.Post();
  try {
    // Reading the BLOB of the deleted record must raise STRATA_KEYORRECDELETED rather than return
    // the 't' bytes now in the reused blocks. ADD_FAILURE shows the first 20 characters of any
    // value read.
    const std::string remarks = table.FieldByName("REMARKS").AsString();
    ADD_FAILURE() << "read " << remarks.substr(0, 20);
  } catch (const EStrataEngineError& error) {
    EXPECT_EQ(STRATA_KEYORRECDELETED, error.ErrorCode);
  }
  other.Close();
}

}  // namespace
}  // namespace strata
