/*
 * Opens a table through the engine's cursor layer in the default session. The session's cache
 * limits are raised to fit the table's files plus any bytes about to be written, then the
 * code-page converters are built and every field name is converted to UTF-8 once. Release undoes
 * construction in reverse order: cursor, then data directory, then the password if this cursor
 * added it. Release runs on a failed construction, from Close and from the destructor; it clears
 * what it released, so a second call does nothing.
 */
#include "tools/lib/ToolCursor.h"

#include <strings.h>

#include <functional>

#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/Engine.h"
#include "engine/TableCacheSizes.h"
#include "engine/base/EngineError.h"

namespace strata::tool {

TToolCursor::TToolCursor(const TTablePath& path, const std::string& password, bool exclusive)
    : TToolCursor(path, password, TToolCursorOptions{.Exclusive = exclusive}) {}

TToolCursor::TToolCursor(const TTablePath& path, const std::string& password,
                         const TToolCursorOptions& options) {
  InitializeEngine();
  RegisterDataTableFactory();
  session_ = &DefaultEngineSession();
  // The password is added, and remembered in password_, only when the session lacks it. Release
  // therefore removes only a password this cursor added, and one that was already there stays.
  if (!password.empty() && !session_->HasPassword(password)) {
    session_->AddPassword(password);
    password_ = password;
  }
  try {
    directory_ = &session_->OpenDataDirectory("", path.Directory);
    TTableFileSizes sizes = MeasureTableFiles(directory_->GetDirectoryPath(), path.TableName);
    // The incoming size is added to each file. For example, a 10 MB data file and a 5 MB load
    // count as 15 MB of data, and likewise for the index and BLOB files.
    sizes.Data += options.IncomingBytes;
    sizes.Index += options.IncomingBytes;
    sizes.Blob += options.IncomingBytes;
    RaiseSessionCacheLimits(*session_, CacheLimitsForFiles(sizes));
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName(path.TableName);
    cursor_->SetExclusive(options.Exclusive);
    cursor_->OpenCursor();
  } catch (const EStrataEngineError& e) {
    // A constructor that throws never runs the destructor, so the partly opened state is released
    // here before rethrowing.
    Release();
    // The session knew no password that opens the table: a password given
    // was the wrong one, as info and verify report it.
    if (e.ErrorCode == STRATA_NOTSUFFTABLERIGHTS && !password.empty()) {
      RaiseEngineError(STRATA_INVALIDPASSWORD,
                       {.DatabaseName = e.DatabaseName, .TableName = e.TableName});
    }
    throw;
  } catch (...) {
    Release();
    throw;
  }
  // Built only after the cursor is open, because both need the table's language and sort ids.
  values_ = std::make_unique<TRecordJson>(cursor_->LanguageId(), cursor_->SortId());
  names_ = std::make_unique<TCodePageText>(cursor_->LanguageId(), cursor_->SortId());
  for (const TFieldDescriptor& field : cursor_->Fields()) {
    field_names_.push_back(names_->ToUtf8(field.Name));
  }
}

TToolCursor::~TToolCursor() {
  Release();
}

// std::less gives a total order over pointers, so this safely tells whether field is an element of
// Fields(). If it is, its cached name is found by offset; a descriptor from anywhere else is
// converted anew.
std::string TToolCursor::FieldName(const TFieldDescriptor& field) const {
  const auto& fields = cursor_->Fields();
  const std::less<const TFieldDescriptor*> before;
  if (!fields.empty() && !before(&field, &fields.front()) && !before(&fields.back(), &field)) {
    return field_names_[static_cast<size_t>(&field - &fields.front())];
  }
  return names_->ToUtf8(field.Name);
}

// The exact pass runs first, so an exact match beats an earlier match that differs only in case.
// For example, with fields "Name" and "NAME", looking up "NAME" answers 2.
int TToolCursor::FindField(const std::string& utf8_name) const {
  for (size_t i = 0; i < field_names_.size(); ++i) {
    if (field_names_[i] == utf8_name) return static_cast<int>(i + 1);
  }
  for (size_t i = 0; i < field_names_.size(); ++i) {
    if (strcasecmp(field_names_[i].c_str(), utf8_name.c_str()) == 0) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

// The cursor is closed explicitly, so errors of the final write reach the caller; if closing
// throws, Release is left to the destructor.
void TToolCursor::Close() {
  if (cursor_ && cursor_->IsOpen()) cursor_->CloseCursor();
  Release();
}

void TToolCursor::Release() noexcept {
  // The cursor's destructor closes it and swallows what closing raises.
  cursor_.reset();
  if (directory_ != nullptr) session_->CloseDataDirectory(directory_);
  directory_ = nullptr;
  if (!password_.empty()) session_->RemovePassword(password_);
  password_.clear();
}

}  // namespace strata::tool
