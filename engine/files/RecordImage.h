// Record images of the data file and the stored forms of field values.
//
// A record image is RecordSize bytes:
//   0  1  status: 0 live record, 1 deleted slot
//   1  4  live: the slot's own record number; deleted: next deleted slot, 0 = end
//   5  4  row id (the auto-increment value)
//   9  .. the stored fields, each at its descriptor's Offset: a null-flag byte
//         (1 = value present, 0 = null, value bytes then zero) and PhysicalSize
//         value bytes. The auto-increment field has no area: its value is the
//         row id. Computed fields occupy nothing.
//
// TRecordImage is a view over such a buffer. Every field access checks that
// the field's area lies inside the image and raises STRATA_FILECORRUPT when a
// descriptor points outside it, so a corrupt descriptor never reads or writes
// out of bounds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/files/FieldDescriptor.h"

namespace strata {

inline constexpr int kRecordOffStatus = 0;
inline constexpr int kRecordOffLink = 1;
inline constexpr int kRecordOffRowId = 5;
inline constexpr int kRecordOffFields = 9;
// The record header: status, number or link, row id.
inline constexpr int kRecordHeaderSize = kRecordOffFields;
// The auto-increment field's descriptor gives the row id's offset as its own.
inline constexpr int kAutoIncFieldOffset = kRecordOffRowId;
// Each stored field starts with its null-flag byte; the value follows it.
inline constexpr int kFieldFlagSize = 1;

enum TRecordStatus : uint8_t { RecordLive = 0, RecordDeleted = 1 };

inline constexpr uint8_t kFieldPresent = 1;
inline constexpr uint8_t kFieldNull = 0;
inline constexpr int32_t kMillisecondsPerDay = 86400000;

// Day numbers: days since 0001-01-01 plus 1 (0001-01-01 is 1, 1899-12-30 is
// 693594), proleptic Gregorian calendar.
int32_t DayNumberFromDate(int year, int month, int day);
void DateFromDayNumber(int32_t day_number, int& year, int& month, int& day);

// Timestamps: day number * 86,400,000 + milliseconds since midnight.
inline double TimestampValue(int32_t day_number, int32_t milliseconds) {
  return static_cast<double>(day_number) * kMillisecondsPerDay + milliseconds;
}

// A BLOB field's value: first block in the BLOB file (0 = no data) and owner id.
struct TBlobReference {
  int32_t FirstBlock = 0;
  int32_t OwnerId = 0;
  static constexpr int kOffFirstBlock = 0;
  static constexpr int kOffOwnerId = 4;
};

// Packed decimal as the component layer supplies it: byte 0 precision, byte 1
// sign (bit 7) and decimal places (bits 0-5), then 32 digit bytes, two digits
// per byte, most significant first. Stored unchanged.
using TBcdImage = std::array<uint8_t, kBcdStoredSize>;
inline constexpr size_t kBcdPrecisionOffset = 0;
inline constexpr size_t kBcdSignPlacesOffset = 1;
inline constexpr size_t kBcdDigitsOffset = 2;
inline constexpr uint8_t kBcdSignBit = 0x80;
inline constexpr uint8_t kBcdPlacesMask = 0x3F;
inline constexpr int kBcdMaxDigits = (kBcdStoredSize - static_cast<int>(kBcdDigitsOffset)) * 2;

// Offset in the record image of a field's value bytes, just after its flag.
inline size_t FieldValueOffset(const TFieldDescriptor& field) {
  return static_cast<size_t>(field.Offset) + kFieldFlagSize;
}

// Whether a field's flag byte and value bytes end inside record_size bytes.
inline bool FieldAreaEndsWithin(const TFieldDescriptor& field, size_t record_size) {
  return FieldValueOffset(field) + static_cast<size_t>(field.PhysicalSize) <= record_size;
}

// Maps a text to upper (true) or lower case with the table language.
using TCaseMapper = std::function<std::string(std::string_view text, bool upper)>;

class TRecordImage {
 public:
  TRecordImage(uint8_t* data, int size) : data_(data), size_(size) {}

  uint8_t* Data() const { return data_; }
  int Size() const { return size_; }

  uint8_t Status() const { return data_[kRecordOffStatus]; }
  int32_t Link() const;
  int32_t RowId() const;
  // The record's own number while it is live, 0 for a deleted slot.
  int32_t LiveRecordNumber() const;

  void SetStatus(TRecordStatus status) { data_[kRecordOffStatus] = status; }
  void SetRowId(int32_t row_id);
  // The header of live record `record_number` with the given row id.
  void MakeLive(int32_t record_number, int32_t row_id);
  // Copies every byte after the record header from an image of the same size.
  void CopyFieldArea(const uint8_t* other);

  // Whether the field's flag byte and value lie inside the image.
  bool FieldFits(const TFieldDescriptor& field) const;

  // The auto-increment field is never null; computed fields always are.
  bool IsNull(const TFieldDescriptor& field) const;
  // Clears the flag and zeroes the value bytes.
  void SetNull(const TFieldDescriptor& field);

  // Strings: at most Size characters, zero-terminated. Setting removes
  // trailing blanks, applies CharCase (ASCII letters when no mapper is given)
  // and stores an empty result as null.
  std::string GetString(const TFieldDescriptor& field) const;
  void SetString(const TFieldDescriptor& field, std::string_view text,
                 const TCaseMapper& mapper = nullptr);

  bool GetBoolean(const TFieldDescriptor& field) const;
  void SetBoolean(const TFieldDescriptor& field, int value);  // nonzero stored as 1

  int16_t GetSmallInt(const TFieldDescriptor& field) const;
  void SetSmallInt(const TFieldDescriptor& field, int16_t value);
  uint16_t GetWord(const TFieldDescriptor& field) const;
  void SetWord(const TFieldDescriptor& field, uint16_t value);
  // Integer fields; the auto-increment field reads the row id.
  int32_t GetInteger(const TFieldDescriptor& field) const;
  void SetInteger(const TFieldDescriptor& field, int32_t value);
  uint32_t GetLongWord(const TFieldDescriptor& field) const;
  void SetLongWord(const TFieldDescriptor& field, uint32_t value);
  int64_t GetLargeInt(const TFieldDescriptor& field) const;
  void SetLargeInt(const TFieldDescriptor& field, int64_t value);
  // Float and timestamp fields.
  double GetDouble(const TFieldDescriptor& field) const;
  void SetDouble(const TFieldDescriptor& field, double value);
  // Date fields (day number) and time fields (milliseconds since midnight).
  int32_t GetDate(const TFieldDescriptor& field) const { return GetInteger(field); }
  void SetDate(const TFieldDescriptor& field, int32_t day_number) { SetInteger(field, day_number); }
  int32_t GetTime(const TFieldDescriptor& field) const { return GetInteger(field); }
  void SetTime(const TFieldDescriptor& field, int32_t ms) { SetInteger(field, ms); }

  TBcdImage GetBcd(const TFieldDescriptor& field) const;
  void SetBcd(const TFieldDescriptor& field, const TBcdImage& value);

  // The flag byte is 0 while the BLOB is empty (FirstBlock 0).
  TBlobReference GetBlobReference(const TFieldDescriptor& field) const;
  void SetBlobReference(const TFieldDescriptor& field, const TBlobReference& value);

  // Raw value bytes (bytes, varbytes, extended and unknown types): exactly
  // PhysicalSize bytes; a shorter input is zero-padded, a longer one cut.
  std::string GetRaw(const TFieldDescriptor& field) const;
  void SetRaw(const TFieldDescriptor& field, std::string_view bytes);

 private:
  // Pointer to the value bytes after the flag; raises STRATA_FILECORRUPT when
  // the field's area, or a value of the given width, does not fit the image.
  uint8_t* Value(const TFieldDescriptor& field, int width) const;
  void MarkPresent(const TFieldDescriptor& field) const;

  uint8_t* data_;
  int size_;
};

}  // namespace strata
