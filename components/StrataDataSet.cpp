/*
 * Carries each record operation of the generic dataset to the engine cursor, entering the
 * dataset's session around the calls that reach the engine. InternalOpen creates the cursor,
 * builds the field definitions and fields from it, sizes the BLOB change flags and attaches the
 * filters. InternalClose drops the filters, closes the cursor and then releases what CreateCursor
 * obtained. The BLOB change flags are cleared when a record is read, initialised, taken into edit,
 * posted or cancelled, so they only mark writes made to the record now in the buffer.
 */
#include "components/StrataDataSet.h"

#include <algorithm>

#include "components/DatabaseError.h"
#include "components/StrataBlobStream.h"
#include "engine/DataDirectory.h"
#include "engine/DataTable.h"
#include "engine/files/IndexFile.h"

namespace strata {

TDataCursor& TStrataDataSet::Cursor() const {
  if (!cursor_) DatabaseError(texts::kDataSetClosed, this);
  return *cursor_;
}

// This also works once the cursor is gone; the error then names no table.
void TStrataDataSet::RaiseCursorCode(uint16_t code) const {
  const std::string table = cursor_ ? cursor_->GetTableName() : std::string();
  RaiseEngineError(code, {.TableName = table});
}

void TStrataDataSet::InternalOpen() {
  TSessionEntry entry(DataSetSession());
  cursor_ = CreateCursor();
  field_defs_ = BuildFieldDefs(cursor_->Fields());
  CreateFields(field_defs_);
  // There is one flag more than the field count, so a field number equal to the count still
  // indexes inside the vector.
  blob_changed_.assign(cursor_->Fields().size() + 1, false);
  // Filters are attached last because they are made on the cursor just opened.
  AttachFilters();
}

void TStrataDataSet::InternalClose() {
  if (cursor_) {
    TSessionEntry entry(DataSetSession());
    cursor_->ReleaseEditState();
    DropFilters();
    cursor_->CloseCursor();
    cursor_.reset();
  }
  // This runs whether or not a cursor existed, so what CreateCursor's source obtained is always
  // given back.
  ReleaseCursorSource();
}

int TStrataDataSet::RecordSize() const {
  return Cursor().RecordSize();
}

void TStrataDataSet::InternalFirst() {
  TSessionEntry entry(DataSetSession());
  Cursor().SetToBegin();
}

void TStrataDataSet::InternalLast() {
  TSessionEntry entry(DataSetSession());
  Cursor().SetToEnd();
}

TDataSet::TGetResult TStrataDataSet::GetRecord(uint8_t* buffer, TGetMode mode) {
  TSessionEntry entry(DataSetSession());
  // The flags are cleared before the move, even when the read then fails.
  ClearBlobChanges();
  uint16_t code = 0;
  switch (mode) {
    case gmCurrent:
      code = Cursor().GetCurRecord(buffer);
      break;
    case gmNext:
      code = Cursor().GetNextRecord(buffer);
      break;
    case gmPrior:
      code = Cursor().GetPriorRecord(buffer);
      break;
  }
  // No current record counts as the end of the data. Any other nonzero code raises, and
  // RaiseCursorCode never returns, so nothing follows the switch.
  switch (code) {
    case 0:
      return grOK;
    case STRATA_BOF:
      return grBOF;
    case STRATA_EOF:
    case STRATA_NOCURRREC:
      return grEOF;
    default:
      RaiseCursorCode(code);
  }
}

TBookmark TStrataDataSet::CurrentBookmark() {
  TSessionEntry entry(DataSetSession());
  return Cursor().GetBookmark();
}

bool TStrataDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  TSessionEntry entry(DataSetSession());
  // A bookmark of another size cannot belong to this cursor, so false is returned and the bookmark
  // never reaches the engine.
  if (static_cast<int>(bookmark.size()) != Cursor().BookmarkSize()) return false;
  return Cursor().SetToBookmark(bookmark.data(), false);
}

int TStrataDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  TSessionEntry entry(DataSetSession());
  const auto size = static_cast<size_t>(Cursor().BookmarkSize());
  // Bookmarks of the wrong size are ordered with the bookmark type's own < comparison instead of
  // being passed to the engine.
  if (a.size() != size || b.size() != size) return a < b ? -1 : (b < a ? 1 : 0);
  return Cursor().CompareBookmarks(a.data(), b.data());
}

int32_t TStrataDataSet::InternalRecordCount() {
  TSessionEntry entry(DataSetSession());
  return Cursor().GetRecordCount();
}

void TStrataDataSet::InternalRefresh() {
  TSessionEntry entry(DataSetSession());
  Cursor().Refresh();
}

void TStrataDataSet::InternalEdit(uint8_t* buffer) {
  TSessionEntry entry(DataSetSession());
  // The cursor empties the buffer it is given when it answers with a code;
  // the record shown must survive that.
  std::vector<uint8_t> copy(buffer, buffer + RecordSize());
  const uint16_t code = Cursor().GetCurRecordForEdit(copy.data());
  if (code != 0) RaiseCursorCode(code);
  // The shown record is overwritten only after the cursor succeeded.
  std::copy(copy.begin(), copy.end(), buffer);
  ClearBlobChanges();
}

void TStrataDataSet::InternalInitRecord(uint8_t* buffer) {
  TSessionEntry entry(DataSetSession());
  Cursor().InitRecord(buffer);
  ClearBlobChanges();
}

void TStrataDataSet::InternalPost(bool inserting) {
  TSessionEntry entry(DataSetSession());
  if (inserting) {
    Cursor().AppendRecord(ActiveBuffer(), true);
  } else {
    Cursor().ModifyRecord(ActiveBuffer(), true, true);
  }
  ClearBlobChanges();
}

void TStrataDataSet::InternalCancel(bool inserting) {
  TSessionEntry entry(DataSetSession());
  // An inserted record is not yet in the table, so there is nothing to cancel in the cursor; only
  // its BLOB values are freed.
  if (!inserting) Cursor().CancelRecord();
  // The BLOB values opened for the record are dropped with it.
  Cursor().FreeAllBlobs(true);
  ClearBlobChanges();
}

void TStrataDataSet::InternalDelete() {
  TSessionEntry entry(DataSetSession());
  Cursor().DeleteRecord(ActiveBuffer(), true);
}

bool TStrataDataSet::InternalCanModify() const {
  return !Cursor().GetReadOnly();
}

std::vector<int> TStrataDataSet::IndexFieldNumbers() const {
  const TDataCursor& cursor = Cursor();
  if (cursor.NaturalOrder()) return {};
  const TIndexDescriptor& index =
      cursor.GetTable().GetIndexFile().Descriptor(cursor.GetIndexNumber());
  // The engine's field count is capped at kMaxIndexFields before the numbers are copied.
  const int count = std::min<int>(index.FieldCount, kMaxIndexFields);
  return std::vector<int>(index.FieldNumbers.begin(), index.FieldNumbers.begin() + count);
}

bool TStrataDataSet::IsKeyField(const TField& field) const {
  // The list is rebuilt on each call, so it follows any change of the current index.
  const std::vector<int> numbers = IndexFieldNumbers();
  return std::find(numbers.begin(), numbers.end(), field.FieldNo()) != numbers.end();
}

bool TStrataDataSet::ReadFieldValue(const TField& field, const uint8_t* buffer,
                                    uint8_t* value) const {
  return Cursor().GetFieldValue(field.FieldNo(), buffer, value);
}

void TStrataDataSet::StoreFieldValue(const TField& field, uint8_t* buffer, const uint8_t* value) {
  Cursor().SetFieldValue(field.FieldNo(), buffer, value);
}

void TStrataDataSet::ClearBlobChanges() {
  std::fill(blob_changed_.begin(), blob_changed_.end(), false);
}

// A field number outside the flags, as on a closed dataset where the vector is empty, reads as
// unchanged.
bool TStrataDataSet::BlobChanged(const TField& field) const {
  const auto n = static_cast<size_t>(field.FieldNo());
  return n < blob_changed_.size() && blob_changed_[n];
}

void TStrataDataSet::SetBlobChanged(const TField& field) {
  const auto n = static_cast<size_t>(field.FieldNo());
  if (n < blob_changed_.size()) blob_changed_[n] = true;
  // The dataset is marked modified even when the field number has no flag.
  SetModified();
}

std::string TStrataDataSet::GetBlobData(const TField& field) {
  // Read mode skips the stream's read-only and edit-state checks, and the stream frees the opened
  // value again when it goes out of scope.
  TStrataBlobStream stream(const_cast<TField&>(field), bmRead);
  return stream.ReadAll();
}

void TStrataDataSet::SetBlobData(TField& field, std::string_view bytes) {
  // Write mode truncates first, so the bytes replace the whole value; because Write marks the
  // stream modified, the field is flagged changed when the stream is destroyed, even for zero
  // bytes.
  TStrataBlobStream stream(field, bmWrite);
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace strata
