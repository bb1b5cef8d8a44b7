// Data file header and descriptors: creation, first write, reopening,
// verification of damaged files, row ids, passwords.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/DataFileTestSupport.h"
#include "engine/files/Scramble.h"

namespace strata {
namespace {

using testing_support::CodeOf;
using testing_support::LaidOut;
using testing_support::MakeField;
using testing_support::NewMemoryName;
using testing_support::TRawFile;
using testing_support::TTestOwner;

// Builds the five-field table most tests use. After layout the record is 9 + 22 + 9 + 5 + 9 = 54
// bytes: the auto-increment WSN gets offset 5, inside the leading 9 bytes, so UWI starts at 9 and
// KB at 9 + 22 = 31.
std::vector<TFieldDescriptor> WellFields() {
  std::vector<TFieldDescriptor> fields = {MakeField("WSN", TypeInteger, 0, SubAutoInc),
                                          MakeField("UWI", TypeString, 20),
                                          MakeField("KB", TypeFloat), MakeField("SPUD", TypeDate),
                                          MakeField("REMARKS", TypeBlob, 0, SubMemo)};
  // Index 3 is SPUD, the date field; its default is kept as this literal text.
  fields[3].DefaultValue = "current_date";
  return LaidOut(fields);
}

// A data file created in memory and written once, kept open.
struct TCreatedTable {
  // Declared before File so that it is built first and destroyed last; the data file keeps a
  // pointer to it for its whole life.
  TTestOwner Owner;
  // A fresh name per table, because an in-memory file keeps its contents after close and tests
  // must not see each other's files.
  std::string Name = NewMemoryName("DataFile");
  std::unique_ptr<TDataFile> File;

  // The block size defaults to 512, which the limits test shows lies inside the accepted range of
  // 64 up to below 65536.
  explicit TCreatedTable(const std::vector<TFieldDescriptor>& fields, bool encrypted = false,
                         const std::string& password = "", uint32_t block_size = 512) {
    // InMemory and FileName must be set before CreateHeader, which creates the file. Creation
    // itself writes nothing: the size stays 0 and the header stays pending until WriteBack.
    File = std::make_unique<TDataFile>(&Owner);
    File->InMemory = true;
    File->FileName = Name;
    File->CreateHeader(0, 0, fields, block_size, "Well headers", password, encrypted, 1, 0);
  }
  // Descriptors and records go out before the header, so the header is written last. After this
  // HeaderPending is false, the owner's Written flag is set and the change count becomes 1.
  void WriteBack() {
    File->WriteFieldDescriptors();
    File->WriteBackRecords();
    File->WriteHeader(false);
  }
};

TEST(DataFile, NewTableHoldsHeaderAndDescriptorsAfterFirstWrite) {
  TCreatedTable table(WellFields());
  EXPECT_EQ(table.File->GetFileSize(), 0);
  EXPECT_TRUE(table.File->HeaderPending());
  table.WriteBack();
  EXPECT_FALSE(table.File->HeaderPending());
  EXPECT_TRUE(table.Owner.Written);
  table.File->Close();  // the creator holds the new file exclusively

  TRawFile raw(table.Name, false);
  const std::vector<uint8_t> bytes = raw.ReadAll();
  // 127 header bytes plus one 768-byte descriptor for each of the 5 fields; no record slots exist
  // yet.
  ASSERT_EQ(bytes.size(), 127u + 768u * 5u);
  EXPECT_EQ(DecodeI32LE(&bytes[TTableHeader::kOffChangeCount]), 1);
  EXPECT_EQ(DecodeI32LE(&bytes[TTableHeader::kOffNextRecordNumber]), 1);
  EXPECT_EQ(bytes[TTableHeader::kOffFormatVersion], 5);
  EXPECT_EQ(DecodeU16LE(&bytes[TTableHeader::kOffFieldCount]), 5);
  EXPECT_EQ(DecodeU16LE(&bytes[TTableHeader::kOffBlobFieldCount]), 1);
  // 9 + UWI 22 + KB 9 + SPUD 5 + REMARKS 9; the auto-increment field takes no room.
  EXPECT_EQ(DecodeU16LE(&bytes[TTableHeader::kOffRecordSize]), 54);
  // The stamp is compared as a fixed value that the engine writes into each header.
  EXPECT_EQ(DecodeI64LE(&bytes[TTableHeader::kOffEngineVersionStamp]), 33000);
  // The local date-time (days since 1899-12-30) less 693594: a date after 2020.
  const double last_updated = DecodeF64LE(&bytes[TTableHeader::kOffLastUpdated]) + 693594.0;
  // Only a range check on the stored date-time, not an exact value, because it is taken from the
  // clock when the header is written.
  EXPECT_GT(last_updated, 43831.0);
  EXPECT_LT(last_updated, 73051.0);
  // The writer's pending flag is stored as it stood; readers take it as 0.
  EXPECT_EQ(bytes[TTableHeader::kOffPendingFlag], 1);
  // Descriptor 2 sits right after descriptor 1.
  EXPECT_EQ(DecodeU16LE(&bytes[127 + 768]), 2);
  // Names are stored with a leading length byte, so the byte at the name offset holds 3, the
  // length of "UWI".
  EXPECT_EQ(bytes[127 + 768 + TFieldDescriptor::kOffName], 3);

  // Another data file object reads the same structure and accepts it.
  TTestOwner owner;
  // A separate object with its own owner rebuilds the layout only from the stored bytes.
  TDataFile again(&owner);
  again.InMemory = true;
  again.FileName = table.Name;
  again.Open();
  EXPECT_EQ(again.FieldCount(), 5);
  EXPECT_EQ(again.RecordSize(), 54);
  EXPECT_EQ(again.ChangeCount(), 1);
  EXPECT_EQ(again.Field(1).Offset, 5);
  EXPECT_EQ(again.Field(2).Offset, 9);
  EXPECT_EQ(again.Field(3).Offset, 31);
  EXPECT_EQ(again.GetDescription(), "Well headers");
  EXPECT_FALSE(again.HeaderPending());
  EXPECT_NO_THROW(again.VerifyHeader());
  again.Close();
}

// With only an auto-increment field nothing follows the leading 9 bytes, so the record is exactly
// 9.
TEST(DataFile, AutoIncrementOnlyTableHasRecordSizeNine) {
  TCreatedTable table(LaidOut({MakeField("ID", TypeInteger, 0, SubAutoInc)}));
  EXPECT_EQ(table.File->RecordSize(), 9);
}

TEST(DataFile, ReadAheadFollowsRecordSize) {
  struct TCase {
    int BytesFieldSize;  // record size = 9 + strings + this + 1
    int Strings;
    int RecordSize;
    int ReadAhead;
  };
  // Traced: 9 + 90 + 1 = 100 gives 81 records of read-ahead. 35 strings of 252 bytes each (size +
  // 2) is 8820, and 9 + 8820 + 170 + 1 = 9000 gives 1.
  const TCase cases[] = {{90, 0, 100, 81}, {170, 35, 9000, 1}};
  for (const TCase& c : cases) {
    std::vector<TFieldDescriptor> fields;
    for (int i = 0; i < c.Strings; ++i)
      fields.push_back(MakeField("S" + std::to_string(i), TypeString, 250));
    fields.push_back(MakeField("B", TypeBytes, static_cast<uint8_t>(c.BytesFieldSize)));
    TCreatedTable table(LaidOut(fields));
    EXPECT_EQ(table.File->RecordSize(), c.RecordSize);
    EXPECT_EQ(table.File->ReadAheadCount(), c.ReadAhead);
  }
}

TEST(DataFile, CreationLimitsRefuseAndWriteNothing) {
  // Strings of size 250 take 252 bytes each; 260 of them plus the 9-byte prefix make 65529, so a
  // bytes field of 5 (6 bytes) reaches 65535.
  auto strings = [](int count, std::vector<TFieldDescriptor> extra) {
    std::vector<TFieldDescriptor> fields;
    for (int i = 0; i < count; ++i)
      fields.push_back(MakeField("S" + std::to_string(i), TypeString, 250));
    for (auto& f : extra) fields.push_back(f);
    return LaidOut(fields);
  };
  auto blobs = [](int count) {
    std::vector<TFieldDescriptor> fields;
    for (int i = 0; i < count; ++i) fields.push_back(MakeField("B" + std::to_string(i), TypeBlob));
    return LaidOut(fields);
  };
  // Boolean fields are used so that only the field count, not the record size, reaches its limit.
  auto many = [](int count) {
    std::vector<TFieldDescriptor> fields;
    for (int i = 0; i < count; ++i)
      fields.push_back(MakeField("F" + std::to_string(i), TypeBoolean));
    return LaidOut(fields);
  };
  struct TCase {
    const char* What;
    std::vector<TFieldDescriptor> Fields;
    uint32_t BlockSize;
    bool Encrypted;
    const char* Password;
    TEngineErrorCode Expected;
  };
  // Each refused case sits one step past an accepted one: 129 BLOBs, 1025 fields, 65536 bytes,
  // block size 63 or 65536. An all-blank password counts as empty when encrypting, and 16
  // characters are one too many where 15 pass.
  const TCase cases[] = {
      {"128 BLOB fields", blobs(128), 512, false, "", 0},
      {"129 BLOB fields", blobs(129), 512, false, "", STRATA_BLOBLIMIT},
      {"1024 fields", many(1024), 512, false, "", 0},
      {"1025 fields", many(1025), 512, false, "", STRATA_FLDLIMIT},
      {"record of 65,535 bytes", strings(260, {MakeField("X", TypeBytes, 5)}), 512, false, "", 0},
      {"record of 65,536 bytes", strings(260, {MakeField("X", TypeBytes, 6)}), 512, false, "",
       STRATA_RECTOOBIG},
      {"block size 64", blobs(1), 64, false, "", 0},
      {"block size 63", blobs(1), 63, false, "", STRATA_BLOBLIMIT},
      {"block size 65536", blobs(1), 65536, false, "", STRATA_BLOBLIMIT},
      {"empty password", blobs(1), 512, true, "   ", STRATA_INVALIDPASSWORD},
      {"16-character password", blobs(1), 512, true, "abcdefghijklmnop", STRATA_INVALIDPASSWORD},
      {"15-character password", blobs(1), 512, true, "abcdefghijklmno", 0},
  };
  for (const TCase& c : cases) {
    TTestOwner owner;
    TDataFile file(&owner);
    file.InMemory = true;
    file.FileName = NewMemoryName("Limits");
    // CodeOf turns a thrown engine error into its code; the expected 0 marks a call that throws
    // nothing.
    const TEngineErrorCode code = CodeOf(
        [&] { file.CreateHeader(0, 0, c.Fields, c.BlockSize, "", c.Password, c.Encrypted, 1, 0); });
    EXPECT_EQ(code, c.Expected) << c.What;
    // A refused creation must leave no open handle and no file behind, so the limits are checked
    // before anything is created.
    if (c.Expected != 0) {
      EXPECT_FALSE(file.IsOpen) << c.What;
      EXPECT_FALSE(file.Exists()) << c.What;
    } else {
      // Accepted files are closed so that no handle stays behind when the loop moves to the next
      // case.
      file.Close();
    }
  }
}

TEST(DataFile, EncryptedTableKeepsPasswordAndScramblesDescriptors) {
  TCreatedTable table(WellFields(), true, "Secret", 512);
  EXPECT_EQ(table.File->GetPassword(), "Secret");
  EXPECT_EQ(table.File->GetDescription(), "Well headers");
  table.WriteBack();
  table.File->Close();

  TRawFile raw(table.Name, false);
  const std::vector<uint8_t> bytes = raw.ReadAll();
  raw.Close();
  const std::string stored(bytes.begin(), bytes.end());
  // Password, field names and description must not appear as plain bytes anywhere in the stored
  // file.
  EXPECT_EQ(stored.find("Secret"), std::string::npos);
  EXPECT_EQ(stored.find("UWI"), std::string::npos);
  EXPECT_EQ(stored.find("Well headers"), std::string::npos);

  // Built without an owner: opening and reading an encrypted file recovers the password and names
  // from the file alone.
  TDataFile again;
  again.InMemory = true;
  again.FileName = table.Name;
  again.Open();
  EXPECT_TRUE(again.Encrypted());
  EXPECT_EQ(again.GetPassword(), "Secret");
  EXPECT_EQ(again.Field(2).Name, "UWI");
  EXPECT_NO_THROW(again.VerifyHeader());
  again.Close();

  // An unencrypted table reports an empty password.
  TCreatedTable plain(WellFields());
  EXPECT_EQ(plain.File->GetPassword(), "");
}

TEST(DataFile, RowIdsAndOwnerIdsWrapToOne) {
  TCreatedTable table(WellFields());
  table.WriteBack();
  // Taking an id changes the header, so it becomes pending again right after a write.
  EXPECT_EQ(table.File->NextRowId(), 1);
  EXPECT_TRUE(table.File->HeaderPending());
  // From 2^31 - 1 the next row id wraps to 1, not to a negative value.
  table.File->SetLastRowId(2147483647);
  EXPECT_EQ(table.File->NextRowId(), 1);
  table.WriteBack();
  // Setting the id it already has does not mark the header pending.
  table.File->SetLastRowId(1);  // unchanged: no pending header
  EXPECT_FALSE(table.File->HeaderPending());
  EXPECT_EQ(table.File->NextBlobOwnerId(), 1);
  for (int i = 0; i < 3; ++i) table.File->NextBlobOwnerId();
  // One call at 325 and three more at 326 leave the last BLOB owner id at 4.
  EXPECT_EQ(table.File->Header().LastBlobOwnerId, 4);
}

TEST(DataFile, FieldLookupIgnoresCaseAndBlanks) {
  TCreatedTable table(WellFields());
  TFieldDescriptor field;
  int position = 0;
  // The name is matched with surrounding blanks trimmed and case ignored; positions count from 1,
  // so UWI is 2.
  ASSERT_TRUE(table.File->FindFieldByName(" uwi ", field, position));
  EXPECT_EQ(position, 2);
  EXPECT_EQ(field.DataType, TypeString);
  EXPECT_EQ(table.File->FieldPosition("Kb"), 3);
  // An unknown name gives position 0, which is never a valid field number.
  EXPECT_EQ(table.File->FieldPosition("NOPE"), 0);
  // Field numbers run from 1 to the field count of 5, so 6 is not found.
  EXPECT_FALSE(table.File->FindFieldByNumber(6, field));
  ASSERT_TRUE(table.File->FindFieldByNumber(5, field));
  EXPECT_EQ(field.Name, "REMARKS");
}

TEST(DataFile, HeaderWritesAndChangeDetection) {
  TCreatedTable table(WellFields());
  table.WriteBack();
  // Nothing is pending after WriteBack, so this write returns false and leaves the change count at
  // 1.
  EXPECT_FALSE(table.File->WriteHeader(false));
  EXPECT_EQ(table.File->ChangeCount(), 1);
  // Reopen the creator without exclusivity so that a second reader can join.
  table.File->Close();
  table.File->Open();

  TDataFile reader;
  reader.InMemory = true;
  reader.FileName = table.Name;
  reader.Open();
  // The change count on disk matches what the reader took at Open, so there is no change to
  // report.
  EXPECT_FALSE(reader.HeaderChanged());

  // Taking a row id makes the header pending, so the next write happens, returns true and raises
  // the count to 2.
  table.File->NextRowId();
  EXPECT_TRUE(table.File->WriteHeader(false));
  EXPECT_TRUE(reader.HeaderChanged());
  EXPECT_EQ(reader.LastRowId(), 1);
  EXPECT_EQ(reader.ChangeCount(), 2);
  // The reader has already taken count 2 at 361, so asking again reports no change.
  EXPECT_FALSE(reader.HeaderChanged());

  // Cleared first so that the check below proves TouchHeader itself calls SetWritten.
  table.Owner.Written = false;
  table.File->TouchHeader();
  EXPECT_EQ(table.File->ChangeCount(), 3);
  EXPECT_TRUE(table.File->HeaderPending());
  EXPECT_TRUE(table.Owner.Written);

  // A header re-read with another record layout is refused rather than used
  // with the descriptors already in memory.
  {
    TRawFile raw(table.Name, false);
    std::vector<uint8_t> bytes = raw.ReadAll();
    // Count 50 makes the header look new to the reader, while size 60 no longer matches its
    // 54-byte descriptors.
    EncodeI32LE(&bytes[TTableHeader::kOffChangeCount], 50);
    EncodeU16LE(&bytes[TTableHeader::kOffRecordSize], 60);
    raw.Write(bytes);
  }
  EXPECT_EQ(CodeOf([&] { reader.HeaderChanged(); }), STRATA_HEADERCORRUPT);
  {
    TRawFile raw(table.Name, false);
    std::vector<uint8_t> bytes = raw.ReadAll();
    // Count 51 is new again and the size is sound, so only the format byte 4 causes the refusal.
    EncodeI32LE(&bytes[TTableHeader::kOffChangeCount], 51);
    EncodeU16LE(&bytes[TTableHeader::kOffRecordSize], 54);
    bytes[TTableHeader::kOffFormatVersion] = 4;
    raw.Write(bytes);
  }
  EXPECT_EQ(CodeOf([&] { reader.HeaderChanged(); }), STRATA_OLDVERSION);
  EXPECT_EQ(reader.ChangeCount(), 2);  // the refused headers were not taken

  // A counter at 2^31 - 1 wraps to -2^31, by a write and by a touch, and the
  // reader still sees the written change.
  for (const bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "touched" : "written");
    // Rewrites a sound header over the damage left on disk by the steps before.
    ASSERT_TRUE(table.File->WriteHeader(true));  // a sound header again
    {
      TRawFile raw(table.Name, false);
      std::vector<uint8_t> bytes = raw.ReadAll();
      EncodeI32LE(&bytes[TTableHeader::kOffChangeCount], INT32_MAX);
      raw.Write(bytes);
    }
    // Both objects take the forced INT32_MAX count before it is wrapped.
    ASSERT_TRUE(table.File->HeaderChanged());
    ASSERT_TRUE(reader.HeaderChanged());
    ASSERT_EQ(reader.ChangeCount(), INT32_MAX);
    if (touch) {
      table.File->TouchHeader();
      EXPECT_EQ(table.File->ChangeCount(), INT32_MIN);
    } else {
      ASSERT_TRUE(table.File->WriteHeader(true));
      EXPECT_EQ(table.File->ChangeCount(), INT32_MIN);
      // The wrapped count is smaller than the one the reader holds, yet it must still be seen as a
      // change.
      EXPECT_TRUE(reader.HeaderChanged());
      EXPECT_EQ(reader.ChangeCount(), INT32_MIN);
    }
  }
  reader.Close();
}

// A header read again while open (a table re-reads it after discarding its
// buffers) must still fit the record cache and the descriptors set up from
// the first one: a damaged size or count is refused, not used to size reads.
TEST(DataFile, HeaderReadAgainWhileOpenKeepsItsLayout) {
  struct TCase {
    const char* Name;
    size_t Offset;
    // Selects the encoding below: 1 is a raw byte, 2 a little-endian 16-bit value, anything else a
    // little-endian 32-bit value.
    int Width;  // bytes of the stored value
    int Value;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"smaller records", TTableHeader::kOffRecordSize, 2, 20, STRATA_HEADERCORRUPT},
      {"record size below the header", TTableHeader::kOffRecordSize, 2, 3, STRATA_HEADERCORRUPT},
      {"another field count", TTableHeader::kOffFieldCount, 2, 2, STRATA_HEADERCORRUPT},
      {"negative next record", TTableHeader::kOffNextRecordNumber, 4, -4, STRATA_HEADERCORRUPT},
      {"old format", TTableHeader::kOffFormatVersion, 1, 4, STRATA_OLDVERSION},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCreatedTable table(WellFields());
    table.WriteBack();
    // Reopened without exclusivity so that the damage can be written beside it.
    table.File->Close();
    table.File->Open();
    // Taken before the damage so that the check after the refused read can compare with it.
    const int record_size = table.File->RecordSize();
    {
      TRawFile raw(table.Name, false);
      std::vector<uint8_t> bytes = raw.ReadAll();
      if (c.Width == 1) {
        bytes[c.Offset] = static_cast<uint8_t>(c.Value);
      } else if (c.Width == 2) {
        EncodeU16LE(&bytes[c.Offset], static_cast<uint16_t>(c.Value));
      } else {
        EncodeI32LE(&bytes[c.Offset], c.Value);
      }
      raw.Write(bytes);
    }
    // The cache is dropped first, as a table does before it re-reads the header.
    table.File->DropRecordCache();
    EXPECT_EQ(CodeOf([&] { table.File->ReadHeader(); }), c.Code);
    EXPECT_EQ(table.File->RecordSize(), record_size);  // the refused header was not taken
  }
}

TEST(DataFile, UnknownLanguageFailsVerification) {
  TTestOwner owner;
  TDataFile file(&owner);
  file.InMemory = true;
  file.FileName = NewMemoryName("Language");
  // 1033 is passed as the language argument, which the check at 474 accepts.
  file.CreateHeader(1033, 0, WellFields(), 512, "", "", false, 1, 0);
  file.WriteFieldDescriptors();
  file.WriteHeader(false);
  // A check that refuses every language makes verification fail, even though the file itself is
  // sound.
  file.LanguageAvailable = [](uint16_t, uint16_t) { return false; };
  EXPECT_EQ(CodeOf([&] { file.VerifyHeader(); }), STRATA_CANNOTLOADLDDRV);
  file.LanguageAvailable = [](uint16_t id, uint16_t) { return id == 1033; };
  EXPECT_NO_THROW(file.VerifyHeader());
  file.Close();

  // Without a check of its own the data file asks the table-language layer.
  TDataFile unknown(&owner);
  unknown.InMemory = true;
  unknown.FileName = NewMemoryName("Language");
  // No LanguageAvailable is set, so the table-language layer decides, and the expected error shows
  // it refuses this pair.
  unknown.CreateHeader(0x7FFF, 0x7, WellFields(), 512, "", "", false, 1, 0);
  unknown.WriteFieldDescriptors();
  unknown.WriteHeader(false);
  EXPECT_EQ(CodeOf([&] { unknown.VerifyHeader(); }), STRATA_CANNOTLOADLDDRV);
  unknown.Close();
}

// Bytes of a small valid table: fields ID (integer) and NAME (string 10),
// two record slots.
std::vector<uint8_t> SmallTableBytes() {
  TCreatedTable table(LaidOut({MakeField("ID", TypeInteger), MakeField("NAME", TypeString, 10)}));
  for (int i = 0; i < 2; ++i) {
    TRecord* record = nullptr;
    // Each pass takes the next new record number, fills an initial image and marks it dirty, so
    // WriteBack at 500 writes two slots.
    table.File->GetRecord(table.File->NextRecordNumber(), record);
    record->InitImage(true);
    record->MarkDirty();
    table.File->ReleaseRecord(record);
  }
  table.WriteBack();
  // Closed to give up the creator's exclusive hold before TRawFile opens the same name.
  table.File->Close();
  TRawFile raw(table.Name, false);
  return raw.ReadAll();
}

// Descriptor starts: right after the 127-byte header, then one 768 bytes further.
constexpr int kField1 = 127;
constexpr int kField2 = 127 + 768;

TEST(DataFile, DamagedFilesAreRefused) {
  enum TStage { AtOpen, AtVerify };
  struct TCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Damage;
    TStage Stage;
    TEngineErrorCode Expected;
  };
  // AtOpen cases are refused by Open itself; AtVerify cases open and then fail VerifyHeader. With
  // two slots the next record number is 3, so 2 disagrees with the slots and a first free of 3 or
  // -1 lies outside them. The limits are 50 characters for the description and 30 for a field
  // name. Setting field 2's offset to 9 puts it on top of ID, and "id" repeats ID with another
  // case.
  const TCase cases[] = {
      {"intact", [](auto&) {}, AtVerify, 0},
      {"truncated header", [](auto& b) { b.resize(100); }, AtOpen, STRATA_HEADERCORRUPT},
      {"empty file", [](auto& b) { b.clear(); }, AtOpen, STRATA_HEADERCORRUPT},
      {"wrong format byte", [](auto& b) { b[8] = 4; }, AtOpen, STRATA_OLDVERSION},
      {"1025 fields", [](auto& b) { EncodeU16LE(&b[23], 1025); }, AtOpen, STRATA_HEADERCORRUPT},
      {"record size 0", [](auto& b) { EncodeU16LE(&b[21], 0); }, AtOpen, STRATA_HEADERCORRUPT},
      {"next record number 0", [](auto& b) { EncodeI32LE(&b[13], 0); }, AtOpen,
       STRATA_HEADERCORRUPT},
      {"first free beyond slots", [](auto& b) { EncodeI32LE(&b[9], 3); }, AtOpen,
       STRATA_HEADERCORRUPT},
      {"negative first free", [](auto& b) { EncodeI32LE(&b[9], -1); }, AtOpen,
       STRATA_HEADERCORRUPT},
      {"descriptors truncated", [](auto& b) { b.resize(127 + 768 + 10); }, AtOpen,
       STRATA_HEADERCORRUPT},
      {"description length 51", [](auto& b) { b[35] = 51; }, AtOpen, STRATA_HEADERCORRUPT},
      {"field name length 31", [](auto& b) { b[kField1 + 2] = 31; }, AtOpen, STRATA_HEADERCORRUPT},
      {"overlapping offsets", [](auto& b) { EncodeU16LE(&b[kField2 + 90], 9); }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"duplicate name", [](auto& b) { std::memcpy(&b[kField2 + 2], "\x02id", 3); }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"name starts with a digit", [](auto& b) { b[kField1 + 3] = '1'; }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"empty name", [](auto& b) { b[kField1 + 2] = 0; }, AtVerify, STRATA_HEADERCORRUPT},
      {"type 0", [](auto& b) { b[kField1 + 84] = 0; }, AtVerify, STRATA_HEADERCORRUPT},
      {"string size 251", [](auto& b) { b[kField2 + 86] = 251; }, AtVerify, STRATA_HEADERCORRUPT},
      {"size on an integer", [](auto& b) { b[kField1 + 86] = 4; }, AtVerify, STRATA_HEADERCORRUPT},
      {"decimals on an integer", [](auto& b) { b[kField1 + 87] = 2; }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"field number out of place", [](auto& b) { EncodeU16LE(&b[kField2], 3); }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"record size disagrees", [](auto& b) { EncodeU16LE(&b[21], 30); }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"BLOB count disagrees", [](auto& b) { EncodeU16LE(&b[25], 1); }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"partial slot", [](auto& b) { b.resize(b.size() + 3); }, AtVerify, STRATA_HEADERCORRUPT},
      {"slot count disagrees", [](auto& b) { EncodeI32LE(&b[13], 2); }, AtVerify,
       STRATA_HEADERCORRUPT},
      {"bad default for an integer",
       [](auto& b) {
         // The length byte is written as a separate literal because a \x escape takes every
         // following hex digit, and a, b and c would otherwise join it. Four bytes are copied, so
         // no terminator is stored.
         std::memcpy(&b[kField1 + 196],
                     "\x03"
                     "abc",
                     4);
       },
       AtVerify, STRATA_HEADERCORRUPT},
      {"valid default for an integer",
       [](auto& b) {
         // Length 2 followed by "42", which parses as an integer, so verification passes.
         std::memcpy(&b[kField1 + 196],
                     "\x02"
                     "42",
                     3);
       },
       AtVerify, 0},
      {"any text for a string",
       [](auto& b) {
         // A string field takes any text as its default, blanks included.
         std::memcpy(&b[kField2 + 145],
                     "\x03"
                     "x y",
                     4);
       },
       AtVerify, 0},
  };
  const std::vector<uint8_t> intact = SmallTableBytes();
  // 127 + 2 × 768 descriptors + 2 × 26 record slots.
  ASSERT_EQ(intact.size(), 127u + 2 * 768u + 2 * 26u);
  for (const TCase& c : cases) {
    std::vector<uint8_t> bytes = intact;
    c.Damage(bytes);
    const std::string name = NewMemoryName("Damaged");
    // Created fresh for each case so that no damage carries over; the handle is closed before Open
    // because a created file is held exclusively.
    TRawFile raw(name, true);
    raw.Write(bytes);
    raw.Close();
    TDataFile file;
    file.InMemory = true;
    file.FileName = name;
    const TEngineErrorCode open_code = CodeOf([&] { file.Open(); });
    if (c.Stage == AtOpen) {
      EXPECT_EQ(open_code, c.Expected) << c.What;
      // A refused open must not leave the file open.
      EXPECT_FALSE(file.IsOpen) << c.What;
      continue;
    }
    // ASSERT ends the test here, so VerifyHeader never runs on a file that failed to open.
    ASSERT_EQ(open_code, 0) << c.What;
    EXPECT_EQ(CodeOf([&] { file.VerifyHeader(); }), c.Expected) << c.What;
    file.Close();
  }
}

}  // namespace
}  // namespace strata
