// Test helpers that fill and empty tables through the file level, the way
// record modification does it: under the table's write lock a record slot is
// taken or freed, every index and the system record index follow, the
// header counters move and the table is flushed, so that cursors of this and
// other processes see the change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/RecordImage.h"

namespace strata_test {

// Sets the fields of a new record image; fields[i] is field i + 1.
using TRecordFiller =
    std::function<void(strata::TRecordImage& image, const std::vector<strata::TFieldDescriptor>&)>;

// Appends a live record; returns its record number.
int32_t AppendRecord(strata::TDataTable& table, const TRecordFiller& fill);
// Deletes the live record with this number: its keys leave every index, the
// system record index marks it deleted and the slot is freed.
void DeleteRecord(strata::TDataTable& table, int32_t record_number);

// One session with one data directory and one table object open on it, for
// writing through the file level from a test or a child process. configure,
// when given, sets the session up before the directory opens; exclusive
// opens the table for this handle alone.
class TTableHandle {
 public:
  TTableHandle(const std::string& folder, const std::string& table, bool exclusive = false,
               const std::function<void(strata::TDataSession&)>& configure = {});
  ~TTableHandle();
  TTableHandle(const TTableHandle&) = delete;
  TTableHandle& operator=(const TTableHandle&) = delete;

  strata::TDataTable& Table() const { return *table_; }
  strata::TDataSession& Session() { return session_; }
  strata::TDataDirectory& Directory() const { return *directory_; }

 private:
  strata::TDataSession session_;
  strata::TDataDirectory* directory_ = nullptr;
  strata::TDataTable* table_ = nullptr;
};

}  // namespace strata_test
