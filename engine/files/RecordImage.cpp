/*
 * Reads and writes field values in a record image and converts day numbers to and from calendar
 * dates. Every field accessor first gets its value pointer from Value, which checks the descriptor
 * against the image size and the width the accessor decodes. Setters mark the field present,
 * except where an empty string or a BLOB reference with no data stores null. The auto-increment
 * field is read and written through the row id in the header rather than through a field area.
 */
#include "engine/files/RecordImage.h"

#include <algorithm>
#include <cstring>

#include "engine/base/CivilDate.h"
#include "engine/base/EngineError.h"
#include "engine/files/Codec.h"

namespace strata {

namespace {

// Only ASCII letters are mapped; every other byte, including bytes of 0x80 and above, passes
// through unchanged.
std::string AsciiCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

int32_t DayNumberFromDate(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) + kDayNumberOfUnixEpoch);
}

void DateFromDayNumber(int32_t day_number, int& year, int& month, int& day) {
  int64_t y = 0;
  // The day number is widened to 64 bits before the subtraction, so an extreme day number does not
  // overflow 32 bits.
  CivilFromDays(static_cast<int64_t>(day_number) - kDayNumberOfUnixEpoch, y, month, day);
  year = static_cast<int>(y);
}

int32_t TRecordImage::Link() const {
  return DecodeI32LE(data_ + kRecordOffLink);
}

int32_t TRecordImage::RowId() const {
  return DecodeI32LE(data_ + kRecordOffRowId);
}

int32_t TRecordImage::LiveRecordNumber() const {
  // The link of a deleted slot points to the next deleted slot, not to the record itself, so 0 is
  // returned for it.
  return Status() == RecordLive ? Link() : 0;
}

void TRecordImage::SetRowId(int32_t row_id) {
  EncodeI32LE(data_ + kRecordOffRowId, row_id);
}

void TRecordImage::MakeLive(int32_t record_number, int32_t row_id) {
  SetStatus(RecordLive);
  EncodeI32LE(data_ + kRecordOffLink, record_number);
  SetRowId(row_id);
}

void TRecordImage::CopyFieldArea(const uint8_t* other) {
  // An image no longer than the 9-byte header has no field area, and nothing is copied.
  if (size_ > kRecordOffFields) {
    std::memcpy(data_ + kRecordOffFields, other + kRecordOffFields,
                static_cast<size_t>(size_ - kRecordOffFields));
  }
}

bool TRecordImage::FieldFits(const TFieldDescriptor& field) const {
  if (!field.OccupiesRecord()) return true;
  // An offset below 9 would overlap the header, so it counts as not fitting.
  return field.Offset >= kRecordOffFields && FieldAreaEndsWithin(field, static_cast<size_t>(size_));
}

uint8_t* TRecordImage::Value(const TFieldDescriptor& field, int width) const {
  // width is the fixed size the caller decodes, 0 for accessors that use PhysicalSize. Example:
  // GetInteger asks for 4 bytes, so a field with PhysicalSize 2 raises STRATA_FILECORRUPT instead
  // of reading past it.
  if (!field.OccupiesRecord() || !FieldFits(field) || width > field.PhysicalSize) {
    RaiseEngineError(STRATA_FILECORRUPT, {.FieldName = field.Name});
  }
  return data_ + FieldValueOffset(field);
}

void TRecordImage::MarkPresent(const TFieldDescriptor& field) const {
  // No bounds check here: every caller has already passed the field through Value.
  data_[field.Offset] = kFieldPresent;
}

bool TRecordImage::IsNull(const TFieldDescriptor& field) const {
  if (field.IsAutoIncField()) return false;
  if (field.IsComputed) return true;
  // Called only for its check, so a bad descriptor raises before its flag byte is read.
  Value(field, 0);
  return data_[field.Offset] == kFieldNull;
}

void TRecordImage::SetNull(const TFieldDescriptor& field) {
  if (!field.OccupiesRecord()) return;
  uint8_t* value = Value(field, 0);
  data_[field.Offset] = kFieldNull;
  std::memset(value, 0, field.PhysicalSize);
}

std::string TRecordImage::GetString(const TFieldDescriptor& field) const {
  const uint8_t* value = Value(field, 0);
  if (data_[field.Offset] == kFieldNull) return std::string();
  // At most PhysicalSize - 1 characters: the terminator is not trusted.
  const size_t limit = field.PhysicalSize > 0 ? field.PhysicalSize - 1u : 0u;
  const auto* end = static_cast<const uint8_t*>(std::memchr(value, 0, limit));
  const size_t length = end ? static_cast<size_t>(end - value) : limit;
  return std::string(reinterpret_cast<const char*>(value), length);
}

void TRecordImage::SetString(const TFieldDescriptor& field, std::string_view text,
                             const TCaseMapper& mapper) {
  uint8_t* value = Value(field, 0);
  // A zero byte ends the stored text.
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string stored(text);
  if (field.CharCase == CharCaseLower || field.CharCase == CharCaseUpper) {
    const bool upper = field.CharCase == CharCaseUpper;
    // The mapper may change the length, so the text is cut only after mapping.
    stored = mapper ? mapper(stored, upper) : AsciiCase(stored, upper);
  }
  const size_t limit = field.PhysicalSize > 0 ? field.PhysicalSize - 1u : 0u;
  // This keeps one byte for the terminator: with PhysicalSize 5, at most 4 bytes are stored.
  if (stored.size() > limit) stored.resize(limit);
  // Zeroing the whole value first leaves no bytes of an older, longer string and ensures a
  // terminator.
  std::memset(value, 0, field.PhysicalSize);
  if (stored.empty()) {
    // Empty or all-blank text is stored as null, with the value bytes already zero.
    data_[field.Offset] = kFieldNull;
    return;
  }
  std::memcpy(value, stored.data(), stored.size());
  MarkPresent(field);
}

bool TRecordImage::GetBoolean(const TFieldDescriptor& field) const {
  // Any nonzero 16-bit value reads as true.
  return DecodeU16LE(Value(field, 2)) != 0;
}

void TRecordImage::SetBoolean(const TFieldDescriptor& field, int value) {
  EncodeU16LE(Value(field, 2), value != 0 ? 1 : 0);
  MarkPresent(field);
}

int16_t TRecordImage::GetSmallInt(const TFieldDescriptor& field) const {
  return DecodeI16LE(Value(field, 2));
}

void TRecordImage::SetSmallInt(const TFieldDescriptor& field, int16_t value) {
  EncodeI16LE(Value(field, 2), value);
  MarkPresent(field);
}

uint16_t TRecordImage::GetWord(const TFieldDescriptor& field) const {
  return DecodeU16LE(Value(field, 2));
}

void TRecordImage::SetWord(const TFieldDescriptor& field, uint16_t value) {
  EncodeU16LE(Value(field, 2), value);
  MarkPresent(field);
}

int32_t TRecordImage::GetInteger(const TFieldDescriptor& field) const {
  // The auto-increment field never reaches Value: its value is the row id in the header.
  if (field.IsAutoIncField()) return RowId();
  return DecodeI32LE(Value(field, 4));
}

void TRecordImage::SetInteger(const TFieldDescriptor& field, int32_t value) {
  if (field.IsAutoIncField()) {
    // No flag byte is set, because the row id lives in the header.
    SetRowId(value);
    return;
  }
  EncodeI32LE(Value(field, 4), value);
  MarkPresent(field);
}

uint32_t TRecordImage::GetLongWord(const TFieldDescriptor& field) const {
  return DecodeU32LE(Value(field, 4));
}

void TRecordImage::SetLongWord(const TFieldDescriptor& field, uint32_t value) {
  EncodeU32LE(Value(field, 4), value);
  MarkPresent(field);
}

int64_t TRecordImage::GetLargeInt(const TFieldDescriptor& field) const {
  return DecodeI64LE(Value(field, 8));
}

void TRecordImage::SetLargeInt(const TFieldDescriptor& field, int64_t value) {
  EncodeI64LE(Value(field, 8), value);
  MarkPresent(field);
}

double TRecordImage::GetDouble(const TFieldDescriptor& field) const {
  return DecodeF64LE(Value(field, 8));
}

void TRecordImage::SetDouble(const TFieldDescriptor& field, double value) {
  EncodeF64LE(Value(field, 8), value);
  MarkPresent(field);
}

TBcdImage TRecordImage::GetBcd(const TFieldDescriptor& field) const {
  TBcdImage bcd{};
  std::memcpy(bcd.data(), Value(field, kBcdStoredSize), kBcdStoredSize);
  return bcd;
}

void TRecordImage::SetBcd(const TFieldDescriptor& field, const TBcdImage& value) {
  std::memcpy(Value(field, kBcdStoredSize), value.data(), kBcdStoredSize);
  MarkPresent(field);
}

TBlobReference TRecordImage::GetBlobReference(const TFieldDescriptor& field) const {
  const uint8_t* value = Value(field, kBlobReferenceSize);
  return {DecodeI32LE(value + TBlobReference::kOffFirstBlock),
          DecodeI32LE(value + TBlobReference::kOffOwnerId)};
}

void TRecordImage::SetBlobReference(const TFieldDescriptor& field, const TBlobReference& value) {
  uint8_t* stored = Value(field, kBlobReferenceSize);
  EncodeI32LE(stored + TBlobReference::kOffFirstBlock, value.FirstBlock);
  EncodeI32LE(stored + TBlobReference::kOffOwnerId, value.OwnerId);
  // The flag follows FirstBlock, so a reference with block 0 reads as null even though its owner
  // id is still stored.
  data_[field.Offset] = value.FirstBlock != 0 ? kFieldPresent : kFieldNull;
}

std::string TRecordImage::GetRaw(const TFieldDescriptor& field) const {
  const uint8_t* value = Value(field, 0);
  // The flag is not checked: a null field returns its PhysicalSize value bytes, which SetNull
  // leaves zero.
  return std::string(reinterpret_cast<const char*>(value), field.PhysicalSize);
}

void TRecordImage::SetRaw(const TFieldDescriptor& field, std::string_view bytes) {
  uint8_t* value = Value(field, 0);
  std::memset(value, 0, field.PhysicalSize);
  // Example: 3 bytes into a field of PhysicalSize 8 store those 3 bytes followed by 5 zeros.
  std::memcpy(value, bytes.data(), std::min<size_t>(bytes.size(), field.PhysicalSize));
  MarkPresent(field);
}

}  // namespace strata
