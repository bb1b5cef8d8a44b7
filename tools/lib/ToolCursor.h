// TToolCursor: a table opened by the command-line tool through the engine's
// cursor layer, for reading records in index order and for changing them.
//
// The engine is initialised on first use; the cursor lives in the default
// engine session, on a data directory opened for the table's folder. A
// password given is added to the session while the cursor lives. Every
// modification of the cursor takes the table's write lock for its own
// duration, so other processes keep reading and writing between them.
//
// Invariants: Cursor() is open from construction until Close(); Close (or the
// destructor) closes the cursor, which writes what it changed, then releases
// the data directory and the password.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "tools/lib/RecordJson.h"
#include "tools/lib/TablePath.h"

namespace strata {
class TDataSession;
}

namespace strata::tool {

struct TToolCursorOptions {
  bool Exclusive = false;
  // Bytes about to be written (the size of a file being loaded): the caches
  // grow for them as for files of that size.
  int64_t IncomingBytes = 0;
};

class TToolCursor {
 public:
  // Opens the table (engine errors pass).
  TToolCursor(const TTablePath& path, const std::string& password, bool exclusive);
  TToolCursor(const TTablePath& path, const std::string& password,
              const TToolCursorOptions& options);
  ~TToolCursor();
  TToolCursor(const TToolCursor&) = delete;
  TToolCursor& operator=(const TToolCursor&) = delete;

  TDataCursor& Cursor() { return *cursor_; }
  // The value forms of this table's code page.
  const TRecordJson& Values() const { return *values_; }
  // A field's name in UTF-8 (converted once per field of the table).
  std::string FieldName(const TFieldDescriptor& field) const;
  // The field position (1-based) whose name matches, exactly or else without
  // regard to letter case; 0 when none does.
  int FindField(const std::string& utf8_name) const;

  // Closes the cursor; engine errors of the final write pass.
  void Close();

 private:
  void Release() noexcept;

  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  std::string password_;
  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TRecordJson> values_;
  std::unique_ptr<TCodePageText> names_;
  // The UTF-8 names of Cursor().Fields(), in field order.
  std::vector<std::string> field_names_;
};

}  // namespace strata::tool
