// Failures of the host file layer during every way a table is changed: for
// each kind of fault and each N up to the number of calls an operation makes,
// the Nth call fails. The operation must either complete or raise the
// engine's error; afterwards the table reads back as before or as after the
// operation and the verifier finds nothing wrong; and an operation that
// reported success must have written everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "platform/FaultInjection.h"
#include "support/TableProblems.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

namespace fs = std::filesystem;

constexpr int kId = 1;
constexpr int kName = 2;
constexpr int kRemarks = 3;
const char* const kTable = "NOTES";
const char* const kNewTable = "FRESH";

std::vector<TFieldDef> NoteFields() {
  return {{.Name = "ID", .Type = TypeInteger},
          {.Name = "NAME", .Type = TypeString, .Size = 20},
          {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}};
}

void CreateNotes(const std::string& folder, const std::string& name) {
  CreateTable(folder, name, NoteFields(), {"ID"},
              {{.Name = "ByName", .Fields = {"NAME"}, .CaseInsensitive = true}},
              {.BlobBlockSize = 512});
}

// A table's content: one line per record in key order, "id|name|remarks".
using TContent = std::vector<std::string>;

// One session on the folder, closed again (and its errors raised) at the end.
void WithCursor(const std::string& folder, const std::string& table,
                const std::function<void(TDataCursor&)>& body) {
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder);
  {
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    body(cursor);
    cursor.CloseCursor();
  }
  session.CloseDataDirectory(&directory);
}

std::string RemarksOf(TDataCursor& cursor, std::vector<uint8_t>& record) {
  int64_t size = 0;
  if (cursor.OpenBlob(kRemarks, record.data(), 0, size) != 0) return "<no blob>";
  std::string text(static_cast<size_t>(size), '\0');
  int64_t copied = 0;
  cursor.GetBlob(kRemarks, record.data(), 0, size, text.data(), copied);
  cursor.FreeBlob(kRemarks, record.data());
  text.resize(static_cast<size_t>(copied));
  return text;
}

// The content, or nothing when the table's data file does not exist.
std::optional<TContent> ReadContent(const std::string& folder, const std::string& table) {
  if (!fs::exists(TableFilePath(folder, table, kDataFileExtension))) return std::nullopt;
  TContent content;
  WithCursor(folder, table, [&](TDataCursor& cursor) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      const TRecordImage image(record.data(), cursor.RecordSize());
      const auto& f = cursor.Fields();
      content.push_back(std::to_string(image.GetInteger(f[kId - 1])) + "|" +
                        image.GetString(f[kName - 1]) + "|" + RemarksOf(cursor, record));
    }
  });
  return content;
}

std::vector<uint8_t> Find(TDataCursor& cursor, int32_t id) {
  cursor.SetIndexName("");
  std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordSize()), 0);
  TRecordImage(key.data(), cursor.RecordSize()).SetInteger(cursor.Fields()[kId - 1], id);
  std::vector<uint8_t> found(static_cast<size_t>(cursor.RecordSize()));
  if (!cursor.Find(false, key.data(), found.data(), 0, false, 0)) {
    throw std::logic_error("record " + std::to_string(id) + " not found");
  }
  return found;
}

// Finds the record and starts its edit; raises when either fails.
std::vector<uint8_t> StartEdit(TDataCursor& cursor, int32_t id) {
  std::vector<uint8_t> record = Find(cursor, id);
  if (const uint16_t code = cursor.GetCurRecordForEdit(record.data())) RaiseEngineError(code);
  return record;
}

// Sets the open value of the record's REMARKS to text; raises on a failure.
void PutRemarks(TDataCursor& cursor, std::vector<uint8_t>& record, const std::string& text) {
  int64_t size = 0;
  uint16_t code = cursor.OpenBlob(kRemarks, record.data(), 1, size);
  if (code == 0) code = cursor.TruncateBlob(kRemarks, record.data(), 0);
  if (code == 0) {
    code =
        cursor.PutBlob(kRemarks, record.data(), 0, static_cast<int64_t>(text.size()), text.data());
  }
  if (code != 0) RaiseEngineError(code);
}

void AppendNote(TDataCursor& cursor, int32_t id, const std::string& name,
                const std::string& remarks) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(record.data());
  TRecordImage image(record.data(), cursor.RecordSize());
  image.SetInteger(cursor.Fields()[kId - 1], id);
  image.SetString(cursor.Fields()[kName - 1], name);
  if (!remarks.empty()) PutRemarks(cursor, record, remarks);
  cursor.AppendRecord(record.data(), true);
}

// Several BLOB blocks' worth of text.
std::string LongText(char letter) {
  return std::string(1300, letter);
}

// The changes every modification path makes, on an open cursor.
void AppendZeta(TDataCursor& cursor) {
  AppendNote(cursor, 50, "Zeta", LongText('z'));
}

void RenameBravo(TDataCursor& cursor) {
  std::vector<uint8_t> record = StartEdit(cursor, 2);
  TRecordImage(record.data(), cursor.RecordSize()).SetString(cursor.Fields()[kName - 1], "Renamed");
  cursor.ModifyRecord(record.data(), true, true);
}

void DeleteCharlie(TDataCursor& cursor) {
  const std::vector<uint8_t> record = Find(cursor, 3);
  cursor.DeleteRecord(record.data(), true);
}

void RewriteAlphaRemarks(TDataCursor& cursor) {
  std::vector<uint8_t> record = StartEdit(cursor, 1);
  PutRemarks(cursor, record, LongText('b') + LongText('c'));
  cursor.ModifyRecord(record.data(), true, true);
}

struct TCursorChange {
  const char* Name;
  void (*Run)(TDataCursor& cursor);
};

const TCursorChange kCursorChanges[] = {
    {"append", AppendZeta},
    {"modify", RenameBravo},
    {"delete", DeleteCharlie},
    {"BLOB write", RewriteAlphaRemarks},
};

struct TOperation {
  const char* Name;
  const char* Table;
  std::function<void(const std::string& folder)> Run;
};

// Every cursor change on a shared cursor of its own session, and the
// creation of a table.
std::vector<TOperation> Operations() {
  std::vector<TOperation> operations;
  for (const TCursorChange& change : kCursorChanges) {
    operations.push_back({change.Name, kTable, [&change](const std::string& folder) {
                            WithCursor(folder, kTable, change.Run);
                          }});
  }
  operations.push_back({"table creation", kNewTable,
                        [](const std::string& folder) { CreateNotes(folder, kNewTable); }});
  return operations;
}

// Cache sizes of the session that holds a table exclusively; the smallest
// make evictions (and with them write-backs) happen inside a modification.
struct TCacheSizes {
  const char* Name;
  int32_t DataBytes;
  int32_t IndexBytes;
  int32_t BlobBytes;
};

const TCacheSizes kCacheSizes[] = {
    {"default caches", TDataFile::kDefaultMaxDataBufferSize, kDefaultMaxIndexBufferSize,
     kDefaultMaxBlobBufferSize},
    {"smallest caches", 1, 1, 1},
};

// Records appended exclusively before the change, still (at least partly)
// waiting in the caches when it runs.
void AppendEarlierNotes(TDataCursor& cursor) {
  AppendNote(cursor, 10, "Earlier one", "");
  AppendNote(cursor, 11, "Earlier two", LongText('e'));
  AppendNote(cursor, 12, "Earlier three", "brief");
}

class TableFaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDataTableFactory(); }

  void SetUp() override {
    if (!kFaultInjectionBuilt) GTEST_SKIP() << "built without the fault-injection hook";
    ASSERT_TRUE(temp_.Created());
    fs::create_directories(Pristine());
    CreateNotes(Pristine(), kTable);
    WithCursor(Pristine(), kTable, [](TDataCursor& cursor) {
      AppendNote(cursor, 1, "Alpha", LongText('a'));
      AppendNote(cursor, 2, "Bravo", "");
      AppendNote(cursor, 3, "Charlie", LongText('c'));
      AppendNote(cursor, 4, "Delta", "short");
    });
  }

  void TearDown() override { DisarmFault(); }

  std::string Pristine() const { return temp_ / "pristine/"; }
  std::string Work() const { return temp_ / "work/"; }

  // A fresh copy of the pristine folder.
  void Reset() {
    fs::remove_all(Work());
    fs::copy(Pristine(), Work());
  }

  // Runs the operation with the hook armed; true when it completed.
  bool RunArmed(const TOperation& operation, TFaultKind kind, int64_t nth) {
    Reset();
    ArmFault(kind, nth);
    bool completed = true;
    try {
      operation.Run(Work());
    } catch (const EStrataEngineError&) {
      completed = false;
    }
    DisarmFault();
    return completed;
  }

  // The table after a run that met the fault. Failed writes may leave the
  // files disagreeing (a change goes to several places of several files and
  // there is no journal to undo half of it): then the verifier must name the
  // damage (unless the caller knows the write can be recovered from). Every
  // other fault must leave the table as before or as after.
  void CheckAfterFault(const TOperation& operation, TFaultKind kind, bool completed,
                       const std::optional<TContent>& before, const std::optional<TContent>& after,
                       const std::string& label, bool damage_allowed = true) {
    const bool may_damage = damage_allowed && !completed &&
                            (kind == TFaultKind::FailedWrite || kind == TFaultKind::NoSpace);
    std::optional<TContent> now;
    std::string unreadable;
    try {
      now = ReadContent(Work(), operation.Table);
    } catch (const EStrataEngineError& error) {
      unreadable = error.what();
    }
    std::vector<std::string> problems;
    if (unreadable.empty() && !now.has_value()) {
      EXPECT_FALSE(completed) << label << ": reported success, but the table is missing";
      EXPECT_EQ(before, now) << label;
      return;
    }
    try {
      problems = strata_test::TableProblems(Work(), operation.Table);
    } catch (const EStrataEngineError& error) {
      problems.push_back(error.what());
    }
    if (may_damage) {
      const bool intact = unreadable.empty() && (now == before || now == after);
      if (!intact) {
        EXPECT_FALSE(problems.empty()) << label << ": damage the verifier does not name";
      }
      return;
    }
    EXPECT_EQ("", unreadable) << label << ": the table no longer opens";
    if (completed) {
      EXPECT_EQ(after, now) << label << ": reported success, but not all was written";
    } else {
      EXPECT_TRUE(now == before || now == after) << label << ": the table changed halfway";
    }
    EXPECT_EQ(std::vector<std::string>{}, problems) << label;
  }

  // The content, or nothing when the table does not open.
  static std::optional<TContent> ReadableContent(const std::string& folder) {
    try {
      return ReadContent(folder, kTable);
    } catch (const EStrataEngineError&) {
      return std::nullopt;
    }
  }

  // How an exclusive session ended: whether the change completed, whether
  // the fault fired inside it, and whether closing raised.
  struct TExclusiveRun {
    bool Completed = true;
    bool FiredInChange = false;
    bool CloseFailed = false;
    bool Fired = false;
  };

  // Opens the work table exclusively with the given caches, appends the
  // earlier records, then runs the change (when given) with the hook armed
  // until the session is closed: the Nth call fails inside the change or
  // while closing writes everything back.
  TExclusiveRun RunExclusive(const TCacheSizes& sizes, void (*change)(TDataCursor&),
                             TFaultKind kind, int64_t nth) {
    Reset();
    TExclusiveRun run;
    try {
      TDataSession session;
      session.SetMaxDataBufferSize(sizes.DataBytes);
      session.SetMaxIndexBufferSize(sizes.IndexBytes);
      session.SetMaxBlobBufferSize(sizes.BlobBytes);
      TDataDirectory& directory = session.OpenDataDirectory("", Work());
      {
        TDataCursor cursor(directory);
        cursor.SetTableName(kTable);
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        AppendEarlierNotes(cursor);
        ArmFault(kind, nth);
        if (change != nullptr) {
          try {
            change(cursor);
          } catch (const EStrataEngineError&) {
            run.Completed = false;
          }
        }
        run.FiredInChange = FaultFired();
        cursor.CloseCursor();
      }
      session.CloseDataDirectory(&directory);
    } catch (const EStrataEngineError&) {
      run.CloseFailed = true;
    }
    run.Fired = FaultFired();
    DisarmFault();
    return run;
  }

  strata_test::TTempFolder temp_{"strata_faults_"};
};

TEST_F(TableFaultsTest, EveryFailedFileCallLeavesTheTableAsBeforeOrAsAfter) {
  for (const TOperation& operation : Operations()) {
    Reset();
    const std::optional<TContent> before = ReadContent(Pristine(), operation.Table);
    operation.Run(Work());
    const std::optional<TContent> after = ReadContent(Work(), operation.Table);
    ASSERT_TRUE(after.has_value()) << operation.Name;
    ASSERT_NE(before, after) << operation.Name << " changes nothing";

    for (const TFaultKind kind : kAllFaultKinds) {
      ASSERT_TRUE(RunArmed(operation, kind, 0)) << operation.Name;
      const int64_t calls = FaultSiteCalls();
      for (int64_t nth = 1; nth <= calls; ++nth) {
        const std::string label = std::string(operation.Name) + ", " + FaultKindName(kind) +
                                  " at call " + std::to_string(nth) + " of " +
                                  std::to_string(calls);
        const bool completed = RunArmed(operation, kind, nth);
        ASSERT_TRUE(FaultFired()) << label;
        CheckAfterFault(operation, kind, completed, before, after, label);
      }
    }
  }
}

// An exclusive table keeps earlier changes in its caches until it is closed.
// A change that fails (also where an eviction's write-back inside it failed)
// must take back only its own part: once closed and reopened the table holds
// the earlier records and reads as before or as after the change. A fault while closing writes
// everything back may damage the table (no journal), but then the verifier must name the damage;
// when it failed before writing anything, the table is as before the session.
TEST_F(TableFaultsTest, FailedExclusiveChangeKeepsEarlierChangesWaitingInTheCaches) {
  const TExclusiveRun plain = RunExclusive(kCacheSizes[0], nullptr, TFaultKind::FailedWrite, 0);
  ASSERT_FALSE(plain.CloseFailed);
  const std::optional<TContent> before = ReadContent(Work(), kTable);
  const std::optional<TContent> pristine = ReadContent(Pristine(), kTable);
  const TOperation as_table{"exclusive", kTable, nullptr};
  for (const TCacheSizes& sizes : kCacheSizes) {
    for (const TCursorChange& change : kCursorChanges) {
      const std::string name = std::string(change.Name) + ", " + sizes.Name;
      ASSERT_FALSE(RunExclusive(sizes, change.Run, TFaultKind::FailedWrite, 0).CloseFailed) << name;
      const std::optional<TContent> after = ReadContent(Work(), kTable);
      ASSERT_NE(before, after) << name << " changes nothing";
      for (const TFaultKind kind : kAllFaultKinds) {
        RunExclusive(sizes, change.Run, kind, 0);
        const int64_t calls = FaultSiteCalls();
        for (int64_t nth = 1; nth <= calls; ++nth) {
          const std::string label = name + ", " + FaultKindName(kind) + " at call " +
                                    std::to_string(nth) + " of " + std::to_string(calls);
          const TExclusiveRun run = RunExclusive(sizes, change.Run, kind, nth);
          ASSERT_TRUE(run.Fired) << label;
          if (run.FiredInChange) {
            EXPECT_FALSE(run.CloseFailed) << label << ": closing failed after the change";
          }
          // Closing that failed before it wrote anything leaves the table as
          // it was before the session.
          if (run.CloseFailed && ReadableContent(Work()) == pristine &&
              strata_test::TableProblems(Work(), kTable).empty()) {
            continue;
          }
          // A failure while closing counts as a failure of the whole run. A
          // write that failed inside the change (an eviction's write-back)
          // leaves its records, pages and blocks waiting: nothing is lost.
          CheckAfterFault(as_table, kind, run.Completed && !run.CloseFailed, before, after, label,
                          !run.FiredInChange);
        }
      }
    }
  }
}

}  // namespace
}  // namespace strata
