// The fixture base of the cursor tests: a fresh folder for the tables of one
// test, one session whose data directory on that folder opens on first use,
// and the cursors a test opens there. Cursors close before the directory,
// the directory before the session, and the folder goes last with its
// content.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "support/TempFolder.h"

namespace strata_test {

// The well table most cursor tests work on: integer ID (the primary key),
// a 20-character NAME, and the zone item pair ZID, FID.
inline std::vector<strata::TFieldDef> WellFields() {
  return {{.Name = "ID", .Type = strata::TypeInteger},
          {.Name = "NAME", .Type = strata::TypeString, .Size = 20},
          {.Name = "ZID", .Type = strata::TypeInteger},
          {.Name = "FID", .Type = strata::TypeInteger}};
}

// Positions of those fields (1-based, as the data file numbers them).
enum TWellField : int { kWellId = 1, kWellName, kWellZid, kWellFid };

// Its secondary indexes: names case-insensitive ascending, the unique zone
// item pair, and names descending.
inline std::vector<strata::TIndexDef> WellIndexes() {
  return {{.Name = "ByName", .Fields = {"NAME"}, .CaseInsensitive = true},
          {.Name = "ZoneItem", .Fields = {"ZID", "FID"}, .Unique = true},
          {.Name = "ByNameDesc", .Fields = {"NAME"}, .Descending = true}};
}

class TCursorTestBase : public ::testing::Test {
 protected:
  // prefix starts the name of the test's folder.
  explicit TCursorTestBase(const std::string& prefix)
      : temp_(prefix), folder_(temp_.Created() ? temp_.Path() + "/" : std::string()) {}

  static void SetUpTestSuite() { strata::RegisterDataTableFactory(); }

  // A fixture that sets up more calls this first and returns when
  // HasFatalFailure().
  void SetUp() override { ASSERT_TRUE(temp_.Created()) << "no temporary folder"; }

  void TearDown() override {
    cursors_.clear();
    if (directory_ != nullptr) session_.CloseDataDirectory(directory_);
    directory_ = nullptr;
  }

  // The well table under this name, with these primary key fields (none:
  // natural order) and options.
  void CreateWell(const std::string& name = "WELL",
                  const std::vector<std::string>& primary = {"ID"},
                  const strata::TTableOptions& options = {}) {
    strata::CreateTable(folder_, name, WellFields(), primary, WellIndexes(), options);
  }

  strata::TDataDirectory& Directory() {
    if (directory_ == nullptr) directory_ = &session_.OpenDataDirectory("", folder_);
    return *directory_;
  }

  // A cursor of this fixture open on the named table.
  strata::TDataCursor& Open(const std::string& name = "WELL") {
    cursors_.push_back(std::make_unique<strata::TDataCursor>(Directory()));
    strata::TDataCursor& cursor = *cursors_.back();
    cursor.SetTableName(name);
    cursor.OpenCursor();
    return cursor;
  }

  // The ID (the first field) of a record buffer of the cursor's table.
  static int32_t IdOf(const strata::TDataCursor& cursor, const uint8_t* record) {
    std::vector<uint8_t> copy(record, record + cursor.RecordSize());
    strata::TRecordImage image(copy.data(), cursor.RecordSize());
    return image.GetInteger(cursor.Fields()[kWellId - 1]);
  }

  // The ID of the current record, -1 when there is none.
  static int32_t CurrentId(strata::TDataCursor& cursor) {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    if (cursor.GetCurRecord(buffer.data()) != 0) return -1;
    return IdOf(cursor, buffer.data());
  }

  // Every record from the beginning, as ids in cursor order.
  static std::vector<int32_t> Ids(strata::TDataCursor& cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) ids.push_back(IdOf(cursor, buffer.data()));
    return ids;
  }

  TTempFolder temp_;    // declared first: removed after everything below
  std::string folder_;  // temp_'s path with a closing '/'
  strata::TDataSession session_;
  strata::TDataDirectory* directory_ = nullptr;
  std::vector<std::unique_ptr<strata::TDataCursor>> cursors_;
};

}  // namespace strata_test
