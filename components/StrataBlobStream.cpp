#include "components/StrataBlobStream.h"

#include <algorithm>
#include <vector>

#include "components/DatabaseError.h"
#include "components/Field.h"
#include "components/StrataDataSet.h"
#include "engine/base/EngineError.h"
#include "engine/files/Codec.h"
#include "engine/files/RecordImage.h"

namespace strata {

namespace {

TStrataDataSet& StrataDataSetOf(TField& field) {
  auto* dataset = dynamic_cast<TStrataDataSet*>(&field.DataSet());
  if (dataset == nullptr) {
    DatabaseError(FormatText(texts::kNotStrataField, {field.FieldName()}));
  }
  return *dataset;
}

int32_t RowIdOf(const uint8_t* record) {
  return DecodeI32LE(record + kRecordOffRowId);
}

}  // namespace

TStrataBlobStream::TStrataBlobStream(TField& field, TBlobStreamMode mode)
    : dataset_(StrataDataSetOf(field)), field_(field) {
  TSessionEntry entry(dataset_.DataSetSession());
  const bool writing = mode != bmRead;
  if (writing && !dataset_.BlobChanged(field)) {
    if (field.ReadOnly) DatabaseError(FormatText(texts::kFieldReadOnly, {field.FieldName()}));
    if (dataset_.GetState() != dsEdit && dataset_.GetState() != dsInsert) {
      DatabaseError(texts::kNotEditing);
    }
  }
  buffer_ = dataset_.StateBuffer();
  if (buffer_ == nullptr) DatabaseError(texts::kDataSetEmpty, &dataset_);
  OpenBlob(mode);
  // Writing replaces the whole value, so an earlier longer value leaves
  // nothing behind.
  if (mode == bmWrite) Truncate();
}

void TStrataBlobStream::OpenBlob(TBlobStreamMode mode) {
  TDataCursor& cursor = dataset_.Cursor();
  const int engine_mode = mode == bmRead ? kOpenReadOnly : kOpenReadWrite;
  int64_t size = 0;
  try {
    const uint16_t code = cursor.OpenBlob(field_.FieldNo(), buffer_, engine_mode, size);
    if (code != 0) RaiseCode(code);
  } catch (const EStrataEngineError& error) {
    if (error.ErrorCode != STRATA_KEYORRECDELETED || mode != bmRead) throw;
    RefreshAndReopen();
  }
  opened_ = true;
}

// The record changed under the buffer since it was read. The current
// record is read afresh; only when it is still the same record (same row
// id) is the BLOB opened again, so a record deleted by another user never
// hands out the BLOB of the record that took its place.
void TStrataBlobStream::RefreshAndReopen() {
  TDataCursor& cursor = dataset_.Cursor();
  const int32_t row_id = RowIdOf(buffer_);
  cursor.Refresh();
  std::vector<uint8_t> fresh(static_cast<size_t>(cursor.RecordSize()));
  if (cursor.GetCurRecord(fresh.data()) != 0 || RowIdOf(fresh.data()) != row_id) {
    RaiseCode(STRATA_KEYORRECDELETED);
  }
  if (dataset_.GetState() == dsBrowse) {
    std::copy(fresh.begin(), fresh.end(), buffer_);
  } else {
    // Edits of other fields stay; only this field's stored value is new.
    const TFieldDescriptor& field = field_.Def().Descriptor;
    const size_t begin = field.Offset;
    const size_t end = begin + 1 + field.PhysicalSize;
    if (end > fresh.size()) RaiseCode(STRATA_FILECORRUPT);
    std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(begin),
              fresh.begin() + static_cast<std::ptrdiff_t>(end), buffer_ + begin);
  }
  int64_t size = 0;
  const uint16_t code = cursor.OpenBlob(field_.FieldNo(), buffer_, kOpenReadOnly, size);
  if (code != 0) RaiseCode(code);
}

void TStrataBlobStream::RaiseCode(uint16_t code) const {
  RaiseEngineError(
      code, {.TableName = dataset_.Cursor().GetTableName(), .FieldName = field_.FieldName()});
}

TStrataBlobStream::~TStrataBlobStream() {
  if (!opened_) return;
  try {
    TSessionEntry entry(dataset_.DataSetSession());
    if (modified_) {
      dataset_.SetBlobChanged(field_);
      if (field_.OnChange) field_.OnChange(field_);
    } else if (!dataset_.BlobChanged(field_)) {
      dataset_.Cursor().FreeBlob(field_.FieldNo(), buffer_);
    }
  } catch (...) {
    // Nothing can be reported from a destructor; the cursor frees its BLOB
    // buffers when the record is posted, cancelled or the table closed.
  }
}

int64_t TStrataBlobStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  TSessionEntry entry(dataset_.DataSetSession());
  int64_t copied = 0;
  const uint16_t code =
      dataset_.Cursor().GetBlob(field_.FieldNo(), buffer_, position_, count, buffer, copied);
  if (code == STRATA_INVALIDBLOBOFFSET) return 0;
  if (code != 0 && code != STRATA_ENDOFBLOB) RaiseCode(code);
  position_ += copied;
  return copied;
}

int64_t TStrataBlobStream::Write(const void* buffer, int64_t count) {
  if (count < 0) return 0;
  TSessionEntry entry(dataset_.DataSetSession());
  const uint16_t code =
      dataset_.Cursor().PutBlob(field_.FieldNo(), buffer_, position_, count, buffer);
  if (code != 0) RaiseCode(code);
  position_ += count;
  modified_ = true;
  return count;
}

int64_t TStrataBlobStream::Size() {
  TSessionEntry entry(dataset_.DataSetSession());
  int64_t size = 0;
  const uint16_t code = dataset_.Cursor().GetBlobSize(field_.FieldNo(), buffer_, size);
  if (code != 0) RaiseCode(code);
  return size;
}

int64_t TStrataBlobStream::Seek(int64_t offset, TBlobSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = Size();
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TStrataBlobStream::Truncate() {
  TSessionEntry entry(dataset_.DataSetSession());
  const uint16_t code = dataset_.Cursor().TruncateBlob(field_.FieldNo(), buffer_, position_);
  if (code != 0) RaiseCode(code);
  modified_ = true;
}

std::string TStrataBlobStream::ReadAll() {
  std::string bytes(static_cast<size_t>(std::max<int64_t>(0, Size() - position_)), '\0');
  bytes.resize(static_cast<size_t>(Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
  return bytes;
}

}  // namespace strata
