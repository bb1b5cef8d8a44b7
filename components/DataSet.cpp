/*
 * Implements the state machine shared by data sets: opening and closing, navigation, bookmarks and
 * editing are driven here, while the record source is reached only through GetRecord and the
 * Internal* hooks. Three buffers of RecordSize bytes, sized on each open, hold the current record
 * (active_), its copy taken before an edit or insert (old_) and the key being set (key_).
 * StateBuffer chooses the buffer that field reads and writes use, according to state_. First,
 * Last, Next, Prior and GotoBookmark go through RunScroll, which first posts or cancels a pending
 * edit. Each successful read stores the current bookmark, so the source can be brought back to
 * that record after a failed move.
 */
#include "components/DataSet.h"

#include <algorithm>
#include <utility>

#include "components/DatabaseError.h"
#include "engine/base/PathText.h"
#include "engine/base/ScopeGuard.h"

namespace strata {

TDataSet::TDataSet(const void* owner) : TComponent(owner) {}

TDataSet::~TDataSet() = default;

void TDataSet::Notify(const TDataSetNotifyEvent& event) {
  if (event) event(*this);
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(texts::kDataSetClosed, this);
}

// Asking for the state the data set is already in does nothing, so open and close events fire only
// on a real change.
void TDataSet::SetActive(bool value) {
  if (value == GetActive()) return;
  if (value) {
    DoOpen();
  } else {
    DoClose();
  }
}

void TDataSet::DoOpen() {
  Notify(BeforeOpen);
  try {
    InternalOpen();
    // The buffers are sized only after InternalOpen, because RecordSize is read from the opened
    // source.
    const auto size = static_cast<size_t>(RecordSize());
    active_.assign(size, 0);
    old_.assign(size, 0);
    key_.assign(size, 0);
    state_ = dsBrowse;
    modified_ = false;
    InternalFirst();
    ReadActive(gmNext);
    // On success ReadActive clears both flags, and bof_ is set again because the first record is
    // current. An empty table keeps both flags set by ReadActive.
    if (!eof_) bof_ = true;
  } catch (...) {
    // A table that fails to open stays closed.
    state_ = dsInactive;
    try {
      InternalClose();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  Notify(AfterOpen);
}

void TDataSet::DoClose() {
  Notify(BeforeClose);
  // A pending edit is cancelled, not posted, so unsaved changes are lost on close.
  if (state_ == dsEdit || state_ == dsInsert) Cancel();
  state_ = dsInactive;
  bof_ = eof_ = true;
  modified_ = false;
  active_bookmark_.clear();
  InternalClose();
  Notify(AfterClose);
}

void TDataSet::CreateFields(const std::vector<TDataFieldDef>& defs) {
  // The field objects of a table opened again with the same fields stay, so
  // a field found before closing still works after opening.
  const bool same = defs.size() == fields_.size() &&
                    std::equal(defs.begin(), defs.end(), fields_.begin(),
                               [](const TDataFieldDef& def, const std::unique_ptr<TField>& field) {
                                 return def.SameShape(field->Def());
                               });
  // If any definition differs, every field object is replaced, and pointers from FindField taken
  // before no longer refer to live fields.
  if (same) return;
  fields_.clear();
  for (const TDataFieldDef& def : defs) fields_.push_back(std::make_unique<TField>(*this, def));
}

TField* TDataSet::FindField(std::string_view name) const {
  // The names are compared ignoring case, and the first match wins.
  for (const auto& field : fields_) {
    if (SameTextIgnoringCase(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(FormatText(texts::kFieldNotFound, {name}), this);
  return *field;
}

// ---------------------------------------------------------------------------
// Buffers

uint8_t* TDataSet::StateBuffer() {
  return const_cast<uint8_t*>(std::as_const(*this).StateBuffer());
}

const uint8_t* TDataSet::StateBuffer() const {
  switch (state_) {
    case dsInactive:
      return nullptr;
    case dsSetKey:
      return key_.data();
    case dsFilter:
      return filter_record_;
    case dsBrowse:
      // A browsing data set with no records has no buffer, so GetFieldData reports no value.
      return IsEmpty() ? nullptr : active_.data();
    default:
      return active_.data();
  }
}

bool TDataSet::GetFieldData(const TField& field, uint8_t* value) const {
  const uint8_t* buffer = StateBuffer();
  return buffer != nullptr && ReadFieldValue(field, buffer, value);
}

void TDataSet::SetFieldData(TField& field, const uint8_t* value) {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
    DatabaseError(texts::kNotEditing);
  }
  // In set-key state only key fields may be written, and read-only fields are allowed there, so
  // keys can still be searched on.
  if (state_ == dsSetKey && !IsKeyField(field)) {
    DatabaseError(FormatText(texts::kFieldNotInIndex, {field.FieldName()}));
  }
  if (field.ReadOnly && state_ != dsSetKey) {
    DatabaseError(FormatText(texts::kFieldReadOnly, {field.FieldName()}));
  }
  // OnValidate runs before the store, so a validator that throws leaves the buffer unchanged.
  if (field.OnValidate) field.OnValidate(field);
  StoreFieldValue(field, StateBuffer(), value);
  // Writing a key does not set modified_, so CheckBrowseMode never posts because of a key.
  if (state_ != dsSetKey) modified_ = true;
  if (field.OnChange) field.OnChange(field);
}

void TDataSet::WithFilterRecord(const uint8_t* record, const std::function<void()>& body) {
  const TDataSetState state = state_;
  const uint8_t* previous = filter_record_;
  state_ = dsFilter;
  filter_record_ = record;
  // The guard restores the previous state and record only if body throws. The normal path restores
  // them below, so nested calls unwind in order.
  TOnFailure restore([&] {
    state_ = state;
    filter_record_ = previous;
  });
  body();
  state_ = state;
  filter_record_ = previous;
}

void TDataSet::ClearActive() {
  std::fill(active_.begin(), active_.end(), 0);
  active_bookmark_.clear();
}

void TDataSet::CalcFields() {
  if (AutoCalcFields && OnCalcFields) OnCalcFields(*this);
}

// Reads into the active buffer; on failure the flags tell why and the active
// buffer is emptied.
void TDataSet::ReadActive(TGetMode mode) {
  const TGetResult result = GetRecord(active_.data(), mode);
  if (result == grOK) {
    active_bookmark_ = CurrentBookmark();
    bof_ = eof_ = false;
    CalcFields();
    return;
  }
  // A failed read leaves a zeroed buffer and no bookmark, which callers such as Delete test
  // through IsEmpty.
  ClearActive();
  bof_ = eof_ = true;
}

void TDataSet::Resync() {
  ReadActive(gmCurrent);
}

void TDataSet::ReturnToActive() {
  if (!active_bookmark_.empty()) InternalGotoBookmark(active_bookmark_);
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::RunScroll(const std::function<void()>& move) {
  CheckActive();
  CheckBrowseMode();
  Notify(BeforeScroll);
  move();
  Notify(AfterScroll);
}

void TDataSet::First() {
  RunScroll([&] {
    InternalFirst();
    ReadActive(gmNext);
    bof_ = true;
    if (IsEmpty()) eof_ = true;
  });
}

void TDataSet::Last() {
  RunScroll([&] {
    InternalLast();
    ReadActive(gmPrior);
    eof_ = true;
  });
}

void TDataSet::Next() {
  CheckActive();
  if (!eof_) Step(gmNext);
}

void TDataSet::Prior() {
  CheckActive();
  if (!bof_) Step(gmPrior);
}

// One record forward or back. Past the end the record that was current stays
// current and the flag of that end is set.
void TDataSet::Step(TGetMode mode) {
  RunScroll([&] {
    // The record is read into a scratch buffer, so a failed move leaves active_ intact.
    std::vector<uint8_t> record(active_.size());
    if (GetRecord(record.data(), mode) == grOK) {
      // Copied, not swapped: a BLOB stream may hold the active buffer.
      std::copy(record.begin(), record.end(), active_.begin());
      active_bookmark_ = CurrentBookmark();
      (mode == gmNext ? bof_ : eof_) = false;
      CalcFields();
      return;
    }
    (mode == gmNext ? eof_ : bof_) = true;
    // After a failed move the source goes back to the current record's bookmark. If there is none,
    // or it can no longer be reached, the current position is reread.
    if (active_bookmark_.empty() || !InternalGotoBookmark(active_bookmark_)) Resync();
  });
}

int32_t TDataSet::RecordCount() {
  CheckActive();
  return InternalRecordCount();
}

void TDataSet::Refresh() {
  CheckActive();
  CheckBrowseMode();
  Notify(BeforeRefresh);
  InternalRefresh();
  Resync();
  Notify(AfterRefresh);
}

// ---------------------------------------------------------------------------
// Bookmarks

TBookmark TDataSet::GetBookmark() const {
  // An inactive or empty data set gives an empty bookmark.
  if (state_ == dsInactive || IsEmpty()) return {};
  return active_bookmark_;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  RunScroll([&] {
    if (!InternalGotoBookmark(bookmark)) {
      // The record is gone: stay where we were.
      if (!active_bookmark_.empty()) InternalGotoBookmark(active_bookmark_);
      return;
    }
    ReadActive(gmCurrent);
  });
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  CheckActive();
  if (bookmark.empty()) return false;
  // Testing a bookmark moves the source, so the source is brought back to the active record
  // afterwards.
  const bool valid = InternalGotoBookmark(bookmark);
  if (!active_bookmark_.empty()) InternalGotoBookmark(active_bookmark_);
  return valid;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks sort first without touching the source: two empty bookmarks give 0, and an
  // empty one against a non-empty one gives -1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  CheckActive();
  return InternalCompareBookmarks(a, b);
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::WithErrorEvent(const TDataSetErrorEvent& event, const std::function<void()>& body) {
  for (;;) {
    try {
      body();
      return;
    } catch (const std::exception& error) {
      // EAbort always passes through. Only std::exception types reach the event.
      if (!event || dynamic_cast<const EAbort*>(&error) != nullptr) throw;
      TDataAction action = daFail;
      event(*this, error, action);
      // Any action other than daFail and daAbort runs body again, so the event can ask for a retry
      // after fixing the cause.
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) {
    // An unmodified edit is cancelled rather than posted, so no write reaches the source.
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == dsSetKey) {
    RestoreBrowseState();
  }
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing an empty data set starts an append instead.
  if (IsEmpty()) {
    Append();
    return;
  }
  CheckBrowseMode();
  if (!InternalCanModify()) DatabaseError(texts::kDataSetReadOnly, this);
  Notify(BeforeEdit);
  WithErrorEvent(OnEditError, [&] { InternalEdit(active_.data()); });
  // old_ is copied after InternalEdit, so Cancel restores the record as it was read for editing.
  old_ = active_;
  state_ = dsEdit;
  modified_ = false;
  Notify(AfterEdit);
}

void TDataSet::Append() {
  CheckActive();
  CheckBrowseMode();
  if (!InternalCanModify()) DatabaseError(texts::kDataSetReadOnly, this);
  Notify(BeforeInsert);
  old_ = active_;
  old_bookmark_ = active_bookmark_;
  InternalInitRecord(active_.data());
  // With CopyOnAppend and a previous current record, each writable non-BLOB field takes its value
  // from that record. A field with no value is stored as null.
  if (CopyOnAppend && !old_bookmark_.empty()) {
    for (const auto& field : fields_) {
      if (field->ReadOnly || field->IsBlob()) continue;
      uint8_t value[kMaxStoredValueSize];
      const bool present = ReadFieldValue(*field, old_.data(), value);
      StoreFieldValue(*field, active_.data(), present ? value : nullptr);
    }
  }
  state_ = dsInsert;
  modified_ = false;
  Notify(OnNewRecord);
  Notify(AfterInsert);
}

void TDataSet::Insert() {
  // The table orders its records itself: a new record goes where its keys
  // put it, wherever it was started.
  Append();
}

void TDataSet::Post() {
  CheckActive();
  if (state_ == dsSetKey) {
    RestoreBrowseState();
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  Notify(BeforePost);
  const bool inserting = state_ == dsInsert;
  // If InternalPost throws, state_ stays in edit or insert, so the values can be corrected and
  // posted again.
  WithErrorEvent(OnPostError, [&] { InternalPost(inserting); });
  state_ = dsBrowse;
  modified_ = false;
  ReadActive(gmCurrent);
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  CheckActive();
  if (state_ == dsSetKey) {
    RestoreBrowseState();
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  Notify(BeforeCancel);
  const bool inserting = state_ == dsInsert;
  InternalCancel(inserting);
  // Cancel restores the buffer saved by Edit or Append. After an insert, the bookmark saved by
  // Append comes back too.
  active_ = old_;
  if (inserting) active_bookmark_ = old_bookmark_;
  state_ = dsBrowse;
  modified_ = false;
  Notify(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting a record that is being inserted only discards it.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (state_ == dsEdit) Cancel();
  if (IsEmpty()) DatabaseError(texts::kDataSetEmpty, this);
  if (!InternalCanModify()) DatabaseError(texts::kDataSetReadOnly, this);
  Notify(BeforeDelete);
  WithErrorEvent(OnDeleteError, [&] { InternalDelete(); });
  // The record after the deleted one becomes current, else the one before.
  ReadActive(gmCurrent);
  // If no record is current after the delete, the next record is tried first and then the prior
  // one.
  if (IsEmpty()) ReadActive(gmNext);
  if (IsEmpty()) ReadActive(gmPrior);
  Notify(AfterDelete);
}

void TDataSet::SetKeyState() {
  CheckBrowseMode();
  // Each key entry starts from a zeroed buffer, so no value from an earlier search carries over.
  std::fill(key_.begin(), key_.end(), 0);
  state_ = dsSetKey;
}

void TDataSet::RestoreBrowseState() {
  if (state_ == dsSetKey) state_ = dsBrowse;
}

}  // namespace strata
