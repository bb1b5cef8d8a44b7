/*
 * Gives a cached record access to its image and keeps its dirty flag in step with the owner's
 * dirty list. The image is read from or written to a file slot through LoadImage and StoreImage,
 * which unscramble or scramble it for encrypted tables. Every setter of a header field goes
 * through SetDirty, which calls ChangeDirty only when the flag really changes.
 */
#include "engine/files/Record.h"

#include <cstring>

#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/RecordArena.h"
#include "engine/files/Scramble.h"

namespace strata {

TDataFile* TRecord::Owner() const {
  return Arena()->Owner();
}

int TRecord::Size() const {
  return Arena()->RecordSize();
}

void TRecord::ChangeDirty(bool dirty) {
  dirty_ = dirty ? 1 : 0;
  // Only a record attached to its data file (cached_ set) follows the flag on the dirty list; a
  // record fresh from the arena just flips the flag.
  if (cached_ == 0) return;
  if (TDataFile* owner = Owner()) owner->FollowDirty(this);
}

void TRecord::InitImage(bool new_row_id) {
  // Zeroing makes the status byte 0, a live record. The header writes stay inside the slot even
  // for a record size below 9 bytes, because the arena gives every image at least
  // kRecordHeaderSize bytes.
  std::memset(Data(), 0, static_cast<size_t>(Size()));
  TDataFile* owner = Owner();
  if (new_row_id && owner) EncodeI32LE(Data() + kRecordOffRowId, owner->NextRowId());
  EncodeI32LE(Data() + kRecordOffLink, record_number_);
  SetDirty(false);
}

void TRecord::LoadImage(const uint8_t* slot) {
  const size_t size = static_cast<size_t>(Size());
  std::memcpy(Data(), slot, size);
  const TDataFile* owner = Owner();
  // Unscrambling comes before the status check below, so Status reads the plain byte and not the
  // scrambled one.
  if (owner && owner->Encrypted()) ScrambleBytes(Data(), size, kDataScrambleSeed);
  // A deleted slot keeps its stored link, the next deleted slot; only a live image gets the cached
  // number.
  if (Status() == RecordLive) EncodeI32LE(Data() + kRecordOffLink, record_number_);
  SetDirty(false);
}

void TRecord::StoreImage(uint8_t* slot) const {
  std::memcpy(slot, Data(), static_cast<size_t>(Size()));
  const TDataFile* owner = Owner();
  // Only the slot copy is scrambled; the cached image stays plain.
  if (owner && owner->Encrypted()) {
    ScrambleBytes(slot, static_cast<size_t>(Size()), kDataScrambleSeed);
  }
}

int32_t TRecord::ChainLink() const {
  return DecodeI32LE(Data() + kRecordOffLink);
}

int32_t TRecord::RowId() const {
  return DecodeI32LE(Data() + kRecordOffRowId);
}

void TRecord::SetStatus(uint8_t status) {
  Data()[kRecordOffStatus] = status;
  SetDirty(true);
}

void TRecord::SetChainLink(int32_t link) {
  EncodeI32LE(Data() + kRecordOffLink, link);
  SetDirty(true);
}

void TRecord::SetRowId(int32_t row_id) {
  EncodeI32LE(Data() + kRecordOffRowId, row_id);
  SetDirty(true);
}

void TRecord::SetRecordNumber(int32_t number) {
  record_number_ = number;
  if (Status() == RecordLive) EncodeI32LE(Data() + kRecordOffLink, number);
}

void TRecord::CopyFieldArea(const uint8_t* other) {
  TRecordImage(Data(), Size()).CopyFieldArea(other);
  SetDirty(true);
}

bool TRecord::SameImage(const uint8_t* buffer) const {
  return std::memcmp(Data(), buffer, static_cast<size_t>(Size())) == 0;
}

}  // namespace strata
