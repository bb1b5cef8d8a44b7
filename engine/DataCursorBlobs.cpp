// TDataCursor's open BLOB values: a record image whose BLOB field is open
// holds the negated handle of one of the cursor's BLOB buffers in the field's
// first-block word; reads, writes and truncation work on that buffer, and a
// post writes it into the BLOB file (DataCursorModify.cpp).
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/DataCursor.h"
#include "engine/DataCursorInternal.h"
#include "engine/files/BlobBuffer.h"
#include "engine/files/BlobFile.h"
#include "engine/files/RecordImage.h"

namespace strata {

// Yields the descriptor only when the number lies in 1..FieldCount(), the field is a BLOB field
// and it fits in a record image of record_size_ bytes, checked on a zeroed probe of that size;
// callers treat a null result as STRATA_NOTABLOB.
const TFieldDescriptor* TDataCursor::BlobField(int field_number) const {
  if (field_number < 1 || field_number > FieldCount()) return nullptr;
  const TFieldDescriptor& field = fields_[static_cast<size_t>(field_number - 1)];
  if (!field.IsBlobField()) return nullptr;
  std::vector<uint8_t> probe(static_cast<size_t>(record_size_));
  if (!TRecordImage(probe.data(), record_size_).FieldFits(field)) return nullptr;
  return &field;
}

// Maps a record's open BLOB to its buffer: a first-block word of -3 gives handle 3 and so
// blobs_[2]. A zero or positive word is a stored reference, not a handle, and yields
// STRATA_INVALIDBLOBHANDLE, as does a handle past the list or at a freed position.
TBlobBuffer* TDataCursor::BlobOfField(int field_number, const uint8_t* record, uint16_t& code) {
  const TFieldDescriptor* field = BlobField(field_number);
  if (field == nullptr) {
    code = STRATA_NOTABLOB;
    return nullptr;
  }
  const int32_t word = BlobValueWord(record, *field);
  const int64_t handle = -static_cast<int64_t>(word);
  // The sign test comes first, so handle - 1 is never negative when the list is indexed.
  if (word >= 0 || handle > static_cast<int64_t>(blobs_.size()) || !blobs_[handle - 1]) {
    code = STRATA_INVALIDBLOBHANDLE;
    return nullptr;
  }
  code = 0;
  return blobs_[handle - 1].get();
}

// An already open value (negative word) just gains one more open and takes the new mode. Otherwise
// a new buffer is made, filled from the BLOB file when the stored reference names a first block,
// and its handle replaces the reference in the record image.
uint16_t TDataCursor::OpenBlob(int field_number, uint8_t* record, int mode, int64_t& size) {
  RequireOpen();
  size = 0;
  const TFieldDescriptor* field = BlobField(field_number);
  if (field == nullptr) return STRATA_NOTABLOB;
  const int32_t word = BlobValueWord(record, *field);
  if (word < 0) {
    const int64_t handle = -static_cast<int64_t>(word);
    if (handle > static_cast<int64_t>(blobs_.size()) || !blobs_[handle - 1]) {
      return STRATA_INVALIDBLOBOFFSET;
    }
    TBlobBuffer& buffer = *blobs_[handle - 1];
    buffer.AddOpen();
    buffer.OpenMode = static_cast<uint8_t>(mode);
    size = buffer.Length();
    return 0;
  }
  // Freed positions stay in blobs_ as null, so the limit counts occupied positions, not the list's
  // size.
  const auto open = static_cast<int>(
      std::count_if(blobs_.begin(), blobs_.end(), [](const auto& b) { return b != nullptr; }));
  if (open >= kMaxOpenBlobs) return STRATA_OPENBLOBLIMIT;
  auto buffer = std::make_unique<TBlobBuffer>();
  buffer->Cursor = this;
  buffer->FieldNumber = field->FieldNo;
  buffer->OpenMode = static_cast<uint8_t>(mode);
  // The record number and field number let FreeBlob find this buffer again after a post has put a
  // stored reference back in the image.
  buffer->RecordNumber = TRecordImage(record, record_size_).LiveRecordNumber();
  const TBlobReference reference = TRecordImage(record, record_size_).GetBlobReference(*field);
  buffer->FirstBlock = reference.FirstBlock;
  buffer->OwnerId = reference.OwnerId;
  // A first block of 0 means no stored value; the buffer then starts empty and size is 0.
  if (buffer->FirstBlock != 0) {
    TBlobBuffer& loading = *buffer;
    Run([&] { loading.LoadBlob(table_->GetBlobFile()); });
  }
  buffer->Modified = false;
  buffer->AddOpen();
  size = buffer->Length();
  StoreBlobHandle(record, *field, AddBlobBuffer(std::move(buffer)), size != 0);
  return 0;
}

// Reuses the first freed position, so handles start at 1 and a word of 0 is never a handle; with
// [A, null, B] the new buffer takes position 1 and handle 2. engine_blobs_ grows in step with
// blobs_, and a new buffer is never marked in it.
int32_t TDataCursor::AddBlobBuffer(std::unique_ptr<TBlobBuffer> buffer) {
  // The first free position of the list becomes the handle.
  size_t position = 0;
  while (position < blobs_.size() && blobs_[position]) ++position;
  if (position == blobs_.size()) {
    blobs_.emplace_back();
    engine_blobs_.push_back(false);
  }
  blobs_[position] = std::move(buffer);
  engine_blobs_[position] = false;
  return static_cast<int32_t>(position + 1);
}

// Example: with size 10, offset 6 and length 8, four bytes are copied and STRATA_ENDOFBLOB is
// returned; an offset of 12 copies nothing and returns the same code.
uint16_t TDataCursor::GetBlob(int field_number, const uint8_t* record, int64_t offset,
                              int64_t length, void* destination, int64_t& copied) {
  RequireOpen();
  copied = 0;
  uint16_t code = 0;
  TBlobBuffer* buffer = BlobOfField(field_number, record, code);
  if (buffer == nullptr) return code;
  const int64_t size = buffer->Length();
  // The handle is checked before the range, so a bad handle is reported ahead of a bad offset.
  if (offset < 0 || length < 0) return STRATA_INVALIDBLOBOFFSET;
  if (offset + length <= size) {
    if (length > 0) std::memcpy(destination, buffer->Value.data() + offset, length);
    copied = length;
    return 0;
  }
  if (offset < size) {
    copied = size - offset;
    std::memcpy(destination, buffer->Value.data() + offset, static_cast<size_t>(copied));
  }
  return STRATA_ENDOFBLOB;
}

uint16_t TDataCursor::PutBlob(int field_number, uint8_t* record, int64_t offset, int64_t length,
                              const void* source) {
  RequireOpen();
  uint16_t code = 0;
  TBlobBuffer* buffer = BlobOfField(field_number, record, code);
  if (buffer == nullptr) return code;
  if (offset < 0 || length < 0) return STRATA_INVALIDBLOBOFFSET;
  buffer->WriteBytes(static_cast<size_t>(offset), source, static_cast<size_t>(length));
  // The field number is known to be valid here because BlobOfField succeeded.
  const TFieldDescriptor& field = fields_[static_cast<size_t>(field_number - 1)];
  // The field's first byte marks the value present or null by the buffer's length after the write.
  record[field.Offset] = buffer->Length() != 0 ? kFieldPresent : kFieldNull;
  return 0;
}

uint16_t TDataCursor::TruncateBlob(int field_number, uint8_t* record, int64_t length) {
  RequireOpen();
  uint16_t code = 0;
  TBlobBuffer* buffer = BlobOfField(field_number, record, code);
  if (buffer == nullptr) return code;
  if (length < 0) return STRATA_INVALIDBLOBOFFSET;
  buffer->Resize(static_cast<size_t>(length));
  // An empty value is null; the handle stays so that the post frees the
  // old value's blocks.
  const TFieldDescriptor& field = fields_[static_cast<size_t>(field_number - 1)];
  record[field.Offset] = length != 0 ? kFieldPresent : kFieldNull;
  return 0;
}

// On any error the size stays 0.
uint16_t TDataCursor::GetBlobSize(int field_number, const uint8_t* record, int64_t& size) {
  RequireOpen();
  size = 0;
  uint16_t code = 0;
  TBlobBuffer* buffer = BlobOfField(field_number, record, code);
  if (buffer == nullptr) return code;
  size = buffer->Length();
  return 0;
}

// The buffer is found by its handle or, once the image holds a stored reference, by record number
// and field. It is released only when its last open is removed.
uint16_t TDataCursor::FreeBlob(int field_number, uint8_t* record) {
  RequireOpen();
  const TFieldDescriptor* field = BlobField(field_number);
  if (field == nullptr) return STRATA_NOTABLOB;
  const int32_t word = BlobValueWord(record, *field);
  size_t position = blobs_.size();
  if (word < 0) {
    const auto handle = static_cast<size_t>(-static_cast<int64_t>(word));
    if (handle > blobs_.size() || !blobs_[handle - 1]) return STRATA_INVALIDBLOBHANDLE;
    position = handle - 1;
  } else {
    // After a post the image holds the stored reference; the buffer is
    // found by its record and field.
    const int32_t number = TRecordImage(record, record_size_).LiveRecordNumber();
    for (size_t i = 0; i < blobs_.size(); ++i) {
      if (blobs_[i] && blobs_[i]->FieldNumber == field->FieldNo &&
          blobs_[i]->RecordNumber == number) {
        position = i;
        break;
      }
    }
    // No buffer for this record and field: nothing to free, so success.
    if (position == blobs_.size()) return 0;
  }
  TBlobBuffer& buffer = *blobs_[position];
  if (!buffer.RemoveOpen()) return 0;
  if (word < 0) {
    TBlobReference reference;
    reference.FirstBlock = buffer.FirstBlock;
    reference.OwnerId = buffer.OwnerId;
    // The buffer's stored reference replaces the handle, so the image no longer points at a
    // position that is about to be freed.
    TRecordImage(record, record_size_).SetBlobReference(*field, reference);
  }
  blobs_[position].reset();
  engine_blobs_[position] = false;
  return 0;
}

// With all set, every buffer is dropped; otherwise only those marked in engine_blobs_. Positions
// stay in the list as null, so other buffers keep their handles.
void TDataCursor::FreeAllBlobs(bool all) {
  for (size_t i = 0; i < blobs_.size(); ++i) {
    if (blobs_[i] && (all || engine_blobs_[i])) {
      blobs_[i].reset();
      engine_blobs_[i] = false;
    }
  }
}

}  // namespace strata
