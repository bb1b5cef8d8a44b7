/*
 * Reads, checks, writes and creates the header and field descriptors of a table's data file, and
 * supplies row-id counters, field lookup and header text helpers. Open reads the header, checks
 * its version and bounds, reads the descriptors and then sets up the record cache; if any step
 * raises, the file is closed again. Header changes are made to the cached header_ and marked
 * pending, and WriteHeader later stores them with a new change count. HeaderChanged compares the
 * stored change count with the cached one to notice writes by others. When the table is encrypted,
 * descriptor images are scrambled on disk.
 */
#include "engine/files/DataFile.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

#include "engine/base/EngineError.h"
#include "engine/base/PathText.h"
#include "engine/files/ChangeCount.h"
#include "engine/files/RecordImage.h"
#include "engine/files/Scramble.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"
#include "platform/HostEnvironment.h"

namespace strata {

namespace {

// Value texts that stand for the current date or time when a record is posted.
constexpr std::string_view kCurrentDate = "CURRENT_DATE";
constexpr std::string_view kCurrentTime = "CURRENT_TIME";
constexpr std::string_view kCurrentTimestamp = "CURRENT_TIMESTAMP";

// Only ASCII a..z are changed; bytes of 128 and above stay as they are, so such names compare byte
// for byte.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Strips spaces only, not tabs; "  ID " gives "ID". The result views the caller's text and must
// not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// First character of a field or index name: a letter, "_" or a byte 128..254.
bool ValidNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// Whether a min, max or default text may be stored for the field.
bool ValueTextAllowed(const TFieldDescriptor& field, std::string_view text,
                      const TValueTextValidator& validator) {
  // An empty text means no value and is always accepted.
  if (text.empty()) return true;
  const uint8_t type = field.DataType;
  if (type == TypeString || type == TypeBytes || type == TypeVarBytes) return true;
  // Trimmed and uppercased, so " current_date " matches the keyword.
  const std::string upper = UpperAscii(Trimmed(text));
  if (type == TypeDate && upper == kCurrentDate) return true;
  if (type == TypeTime && upper == kCurrentTime) return true;
  // A timestamp field accepts any of the three keywords.
  if (type == TypeTimestamp &&
      (upper == kCurrentTimestamp || upper == kCurrentDate || upper == kCurrentTime)) {
    return true;
  }
  // Otherwise the caller's validator decides, or ValidateValueText when none is set.
  return validator ? validator(field, text) : ValidateValueText(text, type);
}

}  // namespace

// A null owner falls back to the default owner, so owner() is dereferenced without a check.
TDataFile::TDataFile(TTableFileOwner* owner) : owner_(owner ? owner : &DefaultTableFileOwner()) {}

TDataFile::~TDataFile() {
  // Records still cached go back to the arena; nothing is written back here.
  ClearRecordCache();
}

void TDataFile::SetOwner(TTableFileOwner* owner) {
  owner_ = owner ? owner : &DefaultTableFileOwner();
}

void TDataFile::Raise(uint16_t code, std::string_view detail) const {
  const std::string database = owner().OwnerDatabaseName();
  std::string table = owner().OwnerTableName();
  // When the owner reports no table name, the file name is reported instead.
  if (table.empty()) table = FileName;
  RaiseEngineError(code, {.DatabaseName = database, .TableName = table, .DetailText = detail});
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataFile::Open() {
  // Every step after the base open can raise; the catch closes the file so that a failed open
  // leaves no half-built state.
  TFileHandler::Open();
  try {
    ReadHeader();
    CheckVersion();
    CheckOpenHeader(header_);
    descriptors_.assign(header_.FieldCount, TFieldDescriptor());
    ReadFieldDescriptors();
    // Sets layout_fixed_, after which a header read again must keep this field count and record
    // size.
    SetUpRecordCache();
  } catch (...) {
    Close();
    throw;
  }
}

void TDataFile::Close() {
  // Cleared first, so that a header read after a reopen is not checked against this file's old
  // layout.
  layout_fixed_ = false;
  ClearRecordCache();
  descriptors_.clear();
  descriptors_pending_ = false;
  TFileHandler::Close();
}

// Checks that keep every later computation on this header in bounds.
void TDataFile::CheckOpenHeader(const TTableHeader& header) const {
  if (header.FieldCount > kMaxFieldCount) Raise(STRATA_HEADERCORRUPT, "field count");
  if (header.RecordSize < kRecordHeaderSize) Raise(STRATA_HEADERCORRUPT, "record size");
  // NextRecordNumber - 1 is the slot count; NextRecordNumber 1 means an empty table, and then only
  // FirstFreeRecord 0 passes the next check.
  if (header.NextRecordNumber < 1 || header.NextRecordNumber - 1 > kMaxRecordSlots) {
    Raise(STRATA_HEADERCORRUPT, "next record number");
  }
  if (header.FirstFreeRecord < 0 || header.FirstFreeRecord >= header.NextRecordNumber) {
    Raise(STRATA_HEADERCORRUPT, "first free record");
  }
}

void TDataFile::ReadHeader() {
  uint8_t image[TTableHeader::kSize];
  int64_t got = 0;
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    got = ReadBytes(image, TTableHeader::kSize, true);
  }
  // A file too short to hold a header is a damaged table, not a passing
  // read failure.
  if (got != TTableHeader::kSize) Raise(STRATA_HEADERCORRUPT, "header truncated");
  TTableHeader header;
  if (!header.Decode(image)) Raise(STRATA_HEADERCORRUPT, "header text length");
  // Re-read while open (after a table's buffers were discarded): the header
  // must still fit the descriptors and the record cache set up from it.
  if (layout_fixed_) CheckRereadHeader(header);
  // header_ changes only after every check has passed, so a failed read leaves the previous header
  // in use.
  header_ = header;
}

void TDataFile::CheckRereadHeader(const TTableHeader& header) const {
  // Open checks the version separately, but a header read again while open gets this check here.
  if (header.FormatVersion != kDataFormatVersion) Raise(STRATA_OLDVERSION);
  CheckOpenHeader(header);
  // The descriptors and the record layout are fixed while the file is open.
  if (header.FieldCount != header_.FieldCount || header.RecordSize != header_.RecordSize) {
    Raise(STRATA_HEADERCORRUPT, "table structure changed");
  }
}

bool TDataFile::HeaderChanged() {
  static_assert(TTableHeader::kOffChangeCount == 0, "the change counter leads the header");
  int32_t stored = 0;
  // When the stored count equals the cached one, nothing is read or decoded.
  if (ReadStoredChangeCount(stored, false) && stored == header_.ChangeCount) return false;
  uint8_t image[TTableHeader::kSize];
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    ReadBytes(image, TTableHeader::kSize);
  }
  // The leading counter is compared before decoding, so an unchanged header is never decoded.
  if (DecodeI32LE(image + TTableHeader::kOffChangeCount) == header_.ChangeCount) return false;
  TTableHeader header;
  if (!header.Decode(image)) Raise(STRATA_HEADERCORRUPT, "header text length");
  // A changed header must still fit the open layout, or this raises.
  CheckRereadHeader(header);
  header_ = header;
  return true;
}

bool TDataFile::WriteHeader(bool force) {
  // Returns false without writing when nothing is pending and force is false.
  if (!force && !header_.PendingFlag) return false;
  TTableHeader header = header_;
  // The stored count is the next after the cached one, so readers comparing counts see the write.
  header.ChangeCount = NextChangeCount(header_.ChangeCount);
  header.EngineVersionStamp = kEngineVersionStamp;
  // Stored as the local date-time (days since 1899-12-30) less the day number
  // of 1899-12-30, the form every writer of these files uses.
  header.LastUpdated = NowAsDateTime() - kDayNumber18991230;
  uint8_t image[TTableHeader::kSize];
  header.Encode(image);
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    WriteBytes(image, TTableHeader::kSize);
  }
  // Only a header that reached the file replaces the cached one.
  header.PendingFlag = false;
  header_ = header;
  // The owner is told of the write only after WriteBytes has returned.
  owner().SetWritten();
  return true;
}

void TDataFile::TouchHeader() {
  // The count is advanced here in memory, and WriteHeader advances it once more when it stores the
  // header.
  header_.ChangeCount = NextChangeCount(header_.ChangeCount);
  header_.PendingFlag = true;
  owner().SetWritten();
}

void TDataFile::ReadFieldDescriptors() {
  const size_t count = header_.FieldCount;
  // FieldCount was capped by CheckOpenHeader, which bounds this buffer.
  std::vector<uint8_t> buffer(count * TFieldDescriptor::kSize);
  // With zero fields nothing is read and the descriptors become empty.
  if (count > 0) {
    int64_t got = 0;
    {
      TFileGuard guard(*this);
      SeekTo(SEEK_FROM_START, TTableHeader::kSize);
      got = ReadBytes(buffer.data(), static_cast<int64_t>(buffer.size()), true);
    }
    if (got != static_cast<int64_t>(buffer.size())) {
      Raise(STRATA_HEADERCORRUPT, "field descriptors truncated");
    }
  }
  std::vector<TFieldDescriptor> descriptors(count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* image = buffer.data() + i * TFieldDescriptor::kSize;
    // Each image is unscrambled in place before decoding.
    if (header_.Encrypted) ScrambleBytes(image, TFieldDescriptor::kSize, kDataScrambleSeed);
    if (!descriptors[i].Decode(image)) Raise(STRATA_HEADERCORRUPT, "field descriptor text");
  }
  // Replaced only once every descriptor has decoded.
  descriptors_ = std::move(descriptors);
  descriptors_pending_ = false;
}

bool TDataFile::WriteFieldDescriptors() {
  // Returns false when no descriptor change is pending.
  if (!descriptors_pending_) return false;
  std::vector<uint8_t> buffer(descriptors_.size() * TFieldDescriptor::kSize);
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    uint8_t* image = buffer.data() + i * TFieldDescriptor::kSize;
    descriptors_[i].Encode(image);
    // Scrambled after encoding, the reverse of the order used when reading.
    if (header_.Encrypted) ScrambleBytes(image, TFieldDescriptor::kSize, kDataScrambleSeed);
  }
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, TTableHeader::kSize);
    if (!buffer.empty()) WriteBytes(buffer.data(), static_cast<int64_t>(buffer.size()));
  }
  // Flushed only when the owner's setting asks for it.
  if (owner().ForceBufferFlush()) FlushToDisk();
  descriptors_pending_ = false;
  return true;
}

// ---------------------------------------------------------------------------
// Creating

int64_t TDataFile::LayOutFields(std::vector<TFieldDescriptor>& fields) {
  // Example: fields A (PhysicalSize 4), an auto-increment field, and B (PhysicalSize 10) give A
  // offset 9, the auto-increment field its fixed offset without advancing, and B offset 14; the
  // function returns 25. Each stored field takes its PhysicalSize plus one byte.
  int64_t offset = kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    field.FieldNo = static_cast<uint16_t>(i + 1);
    field.DerivePhysical();
    if (field.IsAutoIncField()) {
      field.Offset = kAutoIncFieldOffset;
    } else if (field.IsComputed) {
      field.Offset = 0;
    } else {
      // Clamped so that the 16-bit cast cannot wrap; CreateHeader rejects a record that big
      // anyway.
      field.Offset = static_cast<uint16_t>(std::min<int64_t>(offset, UINT16_MAX));
      offset += field.PhysicalSize + 1;
    }
  }
  return offset;
}

void TDataFile::CreateHeader(uint16_t language_id, uint16_t sort_id,
                             const std::vector<TFieldDescriptor>& fields, uint32_t blob_block_size,
                             std::string_view description, std::string_view password,
                             bool encrypted, uint16_t user_major_version,
                             uint16_t user_minor_version) {
  // Every limit is checked before anything changes.
  if (fields.size() > static_cast<size_t>(kMaxFieldCount)) Raise(STRATA_FLDLIMIT);
  int blob_fields = 0;
  int64_t record_size = kRecordHeaderSize;
  for (const TFieldDescriptor& field : fields) {
    if (field.IsBlobField()) {
      // Raises on the first BLOB field past kMaxBlobFieldCount.
      if (blob_fields == kMaxBlobFieldCount) Raise(STRATA_BLOBLIMIT);
      ++blob_fields;
    }
    // Summed as in LayOutFields: PhysicalSize plus one byte for each field stored in the record.
    if (field.OccupiesRecord()) record_size += field.PhysicalSize + 1;
  }
  if (blob_block_size < kMinBlobBlockSize || blob_block_size > kMaxBlobBlockSize) {
    Raise(STRATA_BLOBLIMIT);
  }
  // RecordSize is stored in 16 bits.
  if (record_size > kMaxRecordSize) Raise(STRATA_RECTOOBIG);
  // Only spaces are trimmed; an encrypted table needs a non-empty password within
  // kPasswordCapacity.
  const std::string_view trimmed_password = Trimmed(password);
  if (encrypted && (trimmed_password.empty() ||
                    trimmed_password.size() > static_cast<size_t>(kPasswordCapacity))) {
    Raise(STRATA_INVALIDPASSWORD);
  }

  TTableHeader header;
  header.LanguageId = language_id;
  header.SortId = sort_id;
  header.UserMajorVersion = user_major_version;
  header.UserMinorVersion = user_minor_version;
  header.Encrypted = encrypted;
  std::string stored_description(description.substr(0, kDescriptionCapacity));
  // The password and the description are stored scrambled with the header seed, and GetPassword
  // and GetDescription apply the same call to read them back.
  if (encrypted) {
    std::string stored_password(trimmed_password);
    ScrambleBytes(reinterpret_cast<uint8_t*>(stored_password.data()), stored_password.size(),
                  kHeaderScrambleSeed);
    ScrambleBytes(reinterpret_cast<uint8_t*>(stored_description.data()), stored_description.size(),
                  kHeaderScrambleSeed);
    header.Password = stored_password;
  }
  header.Description = stored_description;
  header.FieldCount = static_cast<uint16_t>(fields.size());
  header.BlobFieldCount = static_cast<uint16_t>(blob_fields);
  header.BlobBlockSize = blob_block_size;
  header.FormatVersion = kDataFormatVersion;
  // A new table has no deleted chain, no slots (next record 1) and change count 0; it is pending,
  // so the first WriteHeader stores it.
  header.FirstFreeRecord = 0;
  header.NextRecordNumber = 1;
  header.LastRowId = 0;
  header.RecordSize = static_cast<uint16_t>(record_size);
  header.ChangeCount = 0;
  header.PendingFlag = true;

  // The file is created only after every limit has passed, so a rejected layout creates nothing.
  CreateNew();
  ClearRecordCache();
  header_ = header;
  // Taken as given and marked pending, so WriteFieldDescriptors stores them; the offsets must
  // already be laid out.
  descriptors_ = fields;
  descriptors_pending_ = true;
  SetUpRecordCache();
}

// ---------------------------------------------------------------------------
// Verifying

void TDataFile::CheckVersion() const {
  if (header_.FormatVersion != kDataFormatVersion) Raise(STRATA_OLDVERSION);
}

void TDataFile::VerifyHeader() {
  CheckVersion();
  const bool language_known = LanguageAvailable
                                  ? LanguageAvailable(header_.LanguageId, header_.SortId)
                                  : IsLanguageAvailable(header_.LanguageId, header_.SortId);
  // Language id 0 is accepted without a lookup.
  if (header_.LanguageId != 0 && !language_known) {
    Raise(STRATA_CANNOTLOADLDDRV);
  }
  std::set<std::string> names;
  std::set<uint16_t> numbers;
  int64_t offset = kRecordHeaderSize;
  int blob_fields = 0;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    TFieldDescriptor& field = descriptors_[i];
    // Sizes are derived again from type and size, so the offsets below are checked against them
    // rather than against stored values.
    field.DerivePhysical();
    // Compared trimmed and uppercased, so "id" and "ID " count as duplicates.
    const std::string name = UpperAscii(Trimmed(field.Name));
    if (name.empty() || !ValidNameStart(static_cast<unsigned char>(name[0])) ||
        name.size() > static_cast<size_t>(kMaxNameLength)) {
      Raise(STRATA_HEADERCORRUPT, "field name");
    }
    if (!names.insert(name).second || !numbers.insert(field.FieldNo).second) {
      Raise(STRATA_HEADERCORRUPT, "duplicate field");
    }
    if (field.DataType == TypeNone) Raise(STRATA_HEADERCORRUPT, "field type");
    // A type that takes a size may have at most kMaxFieldSize; any other type must have size 0.
    if (TypeTakesSize(field.DataType) ? field.Size > kMaxFieldSize : field.Size != 0) {
      Raise(STRATA_HEADERCORRUPT, "field size");
    }
    if (!ValueTextAllowed(field, field.DefaultValue, ValueTextValidator) ||
        !ValueTextAllowed(field, field.MinValue, ValueTextValidator) ||
        !ValueTextAllowed(field, field.MaxValue, ValueTextValidator)) {
      Raise(STRATA_HEADERCORRUPT, "field value text");
    }
    // Only BCD fields may have decimals.
    if (field.DataType != TypeBcd && field.Decimals != 0) {
      Raise(STRATA_HEADERCORRUPT, "field decimals");
    }
    if (field.IsAutoIncField()) {
      if (field.Offset != kAutoIncFieldOffset) Raise(STRATA_HEADERCORRUPT, "field offset");
    } else if (!field.IsComputed) {
      // Offsets must follow the LayOutFields rule exactly.
      if (field.Offset != offset) Raise(STRATA_HEADERCORRUPT, "field offset");
      offset += field.PhysicalSize + 1;
    }
    // Field numbers must run 1..n in order.
    if (field.FieldNo != i + 1) Raise(STRATA_HEADERCORRUPT, "field number");
    if (field.IsBlobField()) ++blob_fields;
  }
  // RecordSize must equal the size the fields lay out to.
  if (header_.RecordSize != offset) Raise(STRATA_HEADERCORRUPT, "record size");
  // The BLOB file is opened by this count: it must match the fields.
  if (header_.BlobFieldCount != blob_fields || blob_fields > kMaxBlobFieldCount)
    Raise(STRATA_HEADERCORRUPT, "BLOB field count");

  const int64_t records_offset = header_.RecordsOffset();
  const int64_t size = GetFileSize();
  const int64_t slot_bytes = size > records_offset ? size - records_offset : 0;
  // Example: records offset 1000 and RecordSize 20 with a 1060-byte file give 3 slots, so
  // NextRecordNumber must be 4; a 1065-byte file raises.
  if (slot_bytes % header_.RecordSize != 0) Raise(STRATA_HEADERCORRUPT, "file size");
  const int64_t slots = slot_bytes / header_.RecordSize;
  if (header_.NextRecordNumber != slots + 1) Raise(STRATA_HEADERCORRUPT, "record count");
  if (header_.FirstFreeRecord < 0 || header_.FirstFreeRecord > slots) {
    Raise(STRATA_HEADERCORRUPT, "first free record");
  }
}

// ---------------------------------------------------------------------------
// Row ids, fields, texts

int32_t TDataFile::NextRowId() {
  // Wraps from kMaxSequenceId to 1, so 0 is never handed out.
  header_.LastRowId = header_.LastRowId == kMaxSequenceId ? 1 : header_.LastRowId + 1;
  header_.PendingFlag = true;
  return header_.LastRowId;
}

int64_t TDataFile::WholeSlotsInFile() {
  const int64_t records_offset = header_.RecordsOffset();
  const int64_t size = GetFileSize();
  const int64_t slot_bytes = size > records_offset ? size - records_offset : 0;
  // Also returns -1 for a RecordSize of 0, which would otherwise divide by zero.
  if (header_.RecordSize == 0 || slot_bytes % header_.RecordSize != 0) return -1;
  return slot_bytes / header_.RecordSize;
}

void TDataFile::SetRecordSlotCount(int32_t slot_count) {
  // No range check here; the caller supplies a count from WholeSlotsInFile.
  header_.NextRecordNumber = slot_count + 1;
  header_.PendingFlag = true;
}

void TDataFile::SetFirstFreeRecord(int32_t number) {
  header_.FirstFreeRecord = number;
  header_.PendingFlag = true;
}

void TDataFile::SetLastBlobOwnerId(int32_t value) {
  header_.LastBlobOwnerId = value;
  header_.PendingFlag = true;
}

void TDataFile::SetLastRowId(int32_t value) {
  // The header is marked pending only when the value changes.
  if (header_.LastRowId == value) return;
  header_.LastRowId = value;
  header_.PendingFlag = true;
}

int32_t TDataFile::NextBlobOwnerId() {
  header_.LastBlobOwnerId =
      header_.LastBlobOwnerId == kMaxSequenceId ? 1 : header_.LastBlobOwnerId + 1;
  header_.PendingFlag = true;
  return header_.LastBlobOwnerId;
}

bool TDataFile::FindFieldByNumber(int number, TFieldDescriptor& field) const {
  // Positions are 1-based; 0 or anything past the count returns false.
  if (number < 1 || number > static_cast<int>(descriptors_.size())) return false;
  field = descriptors_[number - 1];
  return true;
}

bool TDataFile::FindFieldByName(std::string_view name, TFieldDescriptor& field,
                                int& position) const {
  position = FieldPosition(name);
  // FieldPosition returns 0 when no field matches.
  if (position == 0) return false;
  field = descriptors_[position - 1];
  return true;
}

int TDataFile::FieldPosition(std::string_view name) const {
  const std::string_view wanted = Trimmed(name);
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    // Trimmed on both sides and compared ignoring case; the first match wins.
    if (SameTextIgnoringCase(Trimmed(descriptors_[i].Name), wanted)) return static_cast<int>(i + 1);
  }
  return 0;
}

const TFieldDescriptor& TDataFile::Field(int position) const {
  // Unlike the Find functions, this raises rather than returning false.
  if (position < 1 || position > static_cast<int>(descriptors_.size())) {
    Raise(STRATA_OUTOFRANGE, "field position");
  }
  return descriptors_[position - 1];
}

std::string TDataFile::GetPassword() const {
  // An unencrypted table reports an empty password.
  if (!header_.Encrypted) return std::string();
  std::string password = header_.Password;
  ScrambleBytes(reinterpret_cast<uint8_t*>(password.data()), password.size(), kHeaderScrambleSeed);
  return password;
}

std::string TDataFile::GetDescription() const {
  std::string description = header_.Description;
  if (header_.Encrypted) {
    ScrambleBytes(reinterpret_cast<uint8_t*>(description.data()), description.size(),
                  kHeaderScrambleSeed);
  }
  return description;
}

// The local date and time as days since 1899-12-30, time of day as fraction.
double TDataFile::NowAsDateTime() const {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  const int32_t day_number =
      DayNumberFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  // Example: 1900-01-01 at 12:00 local time gives 2 + 43200 / 86400 = 2.5.
  return static_cast<double>(day_number - kDayNumber18991230) + seconds / 86400.0;
}

int64_t TDataFile::SlotOffset(int32_t number) const {
  // Slot 1 starts at RecordsOffset and slot n starts (n - 1) * RecordSize after it; number is not
  // range-checked here.
  return header_.RecordsOffset() + static_cast<int64_t>(number - 1) * header_.RecordSize;
}

}  // namespace strata
