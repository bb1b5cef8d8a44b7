// The fixture of the component tests: a fresh folder holding the tables of
// one test, a session component named after the test and a database
// component on that folder. Tables made by a test close before the
// database, the database before the session.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/DatabaseError.h"
#include "components/StrataDatabase.h"
#include "components/StrataSession.h"
#include "components/StrataTable.h"
#include "engine/files/TableCreator.h"
#include "support/TempFolder.h"

namespace strata_test {

// A well table: WSN (primary key), UWI (unique index "UwiKey"), NAME,
// auto-increment ID, the BLOB field REMARKS and the time stamp CHGDATE.
inline void CreateWellTable(const std::string& folder, const std::string& name = "WELL") {
  using namespace strata;
  CreateTable(folder, name,
              {{.Name = "WSN", .Type = TypeInteger},
               {.Name = "UWI", .Type = TypeString, .Size = 20},
               {.Name = "NAME", .Type = TypeString, .Size = 30},
               {.Name = "ID", .Type = TypeInteger, .SubType = SubAutoInc},
               {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo},
               {.Name = "CHGDATE", .Type = TypeTimestamp}},
              {"WSN"}, {{.Name = "UwiKey", .Fields = {"UWI"}, .Unique = true}});
}

class TComponentTest : public ::testing::Test {
 protected:
  TComponentTest() : temp_("strata-components"), session_(&owner_), database_(&owner_) {}

  void SetUp() override {
    ASSERT_TRUE(temp_.Created());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    session_.SetSessionName(name);
    database_.SetSessionName(name);
    database_.SetDatabaseName("Project");
    database_.SetDirectory(temp_.Path());
  }

  void TearDown() override {
    tables_.clear();
    database_.Close();
    session_.Close();
  }

  // A table component of this test's database, not yet open.
  strata::TStrataTable& Table(const std::string& table_name = "WELL") {
    tables_.push_back(std::make_unique<strata::TStrataTable>(&owner_));
    strata::TStrataTable& table = *tables_.back();
    table.SetSessionName(session_.GetSessionName());
    table.SetDatabaseName("Project");
    table.SetTableName(table_name);
    return table;
  }

  // Appends one well through the component.
  static void AddWell(strata::TStrataTable& table, int32_t wsn, const std::string& uwi,
                      const std::string& name) {
    table.Append();
    table.FieldByName("WSN").SetAsInteger(wsn);
    table.FieldByName("UWI").SetAsString(uwi);
    table.FieldByName("NAME").SetAsString(name);
    table.Post();
  }

  // The message of the component error the action raises, or empty text.
  static std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const strata::EDatabaseError& error) {
      return error.what();
    }
    return {};
  }

  TTempFolder temp_;
  int owner_ = 0;  // stands in for the window that owns the components
  strata::TStrataSession session_;
  strata::TStrataDatabase database_;
  std::vector<std::unique_ptr<strata::TStrataTable>> tables_;
};

}  // namespace strata_test
