#include "engine/files/Record.h"

#include <cstring>

#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/Scramble.h"

namespace strata {

namespace {

size_t RoundedCapacity(int record_size) {
  const size_t size = record_size > 0 ? static_cast<size_t>(record_size) : 0;
  const size_t granule = TRecord::kCapacityGranule;
  return (size + granule - 1) / granule * granule;
}

}  // namespace

TRecord::TRecord(TDataFile* owner, int record_size) : owner_(owner) {
  Reset(owner, record_size);
}

void TRecord::Reset(TDataFile* owner, int record_size) {
  owner_ = owner;
  SetDirty(false);
  pin_count_ = 0;
  record_number_ = 0;
  size_ = record_size;
  image_.assign(RoundedCapacity(record_size), 0);
  Next = nullptr;
  Prev = nullptr;
}

void TRecord::InitImage(bool new_row_id) {
  std::memset(image_.data(), 0, image_.size());
  if (new_row_id && owner_) EncodeI32LE(image_.data() + kRecordOffRowId, owner_->NextRowId());
  EncodeI32LE(image_.data() + kRecordOffLink, record_number_);
  SetDirty(false);
}

void TRecord::LoadImage(const uint8_t* slot) {
  std::memcpy(image_.data(), slot, static_cast<size_t>(size_));
  if (owner_ && owner_->Encrypted()) {
    ScrambleBytes(image_.data(), static_cast<size_t>(size_), kDataScrambleSeed);
  }
  if (Status() == RecordLive) EncodeI32LE(image_.data() + kRecordOffLink, record_number_);
  SetDirty(false);
}

void TRecord::StoreImage(uint8_t* slot) const {
  std::memcpy(slot, image_.data(), static_cast<size_t>(size_));
  if (owner_ && owner_->Encrypted()) {
    ScrambleBytes(slot, static_cast<size_t>(size_), kDataScrambleSeed);
  }
}

int32_t TRecord::ChainLink() const {
  return DecodeI32LE(image_.data() + kRecordOffLink);
}

int32_t TRecord::RowId() const {
  return DecodeI32LE(image_.data() + kRecordOffRowId);
}

void TRecord::SetStatus(uint8_t status) {
  image_[kRecordOffStatus] = status;
  SetDirty(true);
}

void TRecord::SetChainLink(int32_t link) {
  EncodeI32LE(image_.data() + kRecordOffLink, link);
  SetDirty(true);
}

void TRecord::SetRowId(int32_t row_id) {
  EncodeI32LE(image_.data() + kRecordOffRowId, row_id);
  SetDirty(true);
}

void TRecord::SetRecordNumber(int32_t number) {
  record_number_ = number;
  if (Status() == RecordLive) EncodeI32LE(image_.data() + kRecordOffLink, number);
}

void TRecord::CopyFieldArea(const uint8_t* other) {
  TRecordImage(image_.data(), size_).CopyFieldArea(other);
  SetDirty(true);
}

bool TRecord::SameImage(const uint8_t* buffer) const {
  return std::memcmp(image_.data(), buffer, static_cast<size_t>(size_)) == 0;
}

}  // namespace strata
