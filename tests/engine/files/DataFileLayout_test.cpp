// Byte-for-byte layout of the data file header, the field and index
// descriptors, scrambling and the field type widths.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/base/FieldTypes.h"
#include "engine/files/Codec.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexDescriptor.h"
#include "engine/files/Scramble.h"
#include "engine/files/ShortString.h"
#include "engine/files/TableHeader.h"

namespace strata {
namespace {

// One row of an offset table: the constant under test, the byte offset it must equal, and a label
// printed on failure.
struct TOffsetCase {
  const char* Name;
  int Offset;
  int Expected;
};

// Header fields are packed with no padding, so each offset is the previous offset plus that
// field's width. For example, LastUpdated at 27 is an 8-byte double, so Description starts at 35.
// Description then spans 51 bytes up to Encrypted at 86.
TEST(DataFileLayout, HeaderOffsets) {
  using H = TTableHeader;
  const TOffsetCase cases[] = {
      {"ChangeCount", H::kOffChangeCount, 0},
      {"BlobBlockSize", H::kOffBlobBlockSize, 4},
      {"FormatVersion", H::kOffFormatVersion, 8},
      {"FirstFreeRecord", H::kOffFirstFreeRecord, 9},
      {"NextRecordNumber", H::kOffNextRecordNumber, 13},
      {"LastRowId", H::kOffLastRowId, 17},
      {"RecordSize", H::kOffRecordSize, 21},
      {"FieldCount", H::kOffFieldCount, 23},
      {"BlobFieldCount", H::kOffBlobFieldCount, 25},
      {"LastUpdated", H::kOffLastUpdated, 27},
      {"Description", H::kOffDescription, 35},
      {"Encrypted", H::kOffEncrypted, 86},
      {"Password", H::kOffPassword, 87},
      {"LanguageId", H::kOffLanguageId, 103},
      {"SortId", H::kOffSortId, 105},
      {"UserMajorVersion", H::kOffUserMajorVersion, 107},
      {"UserMinorVersion", H::kOffUserMinorVersion, 109},
      {"PendingFlag", H::kOffPendingFlag, 111},
      {"LastBlobOwnerId", H::kOffLastBlobOwnerId, 112},
      {"EngineVersionStamp", H::kOffEngineVersionStamp, 116},
      {"reserved", H::kOffReserved, 124},
  };
  // Looping over the table, rather than one EXPECT per field, reports every wrong offset in one
  // run, each tagged with its name.
  for (const auto& c : cases) EXPECT_EQ(c.Offset, c.Expected) << c.Name;
  // The header ends after the 3 reserved bytes at 124 to 126, so it is 127 bytes. RecordsOffset
  // adds one 768-byte descriptor per field to this size.
  EXPECT_EQ(H::kSize, 127);
}

// The 31 bytes from 2 to 32 hold the name as a length byte plus text. MinValue, MaxValue and
// DefaultValue each take 51 bytes: 94 to 144, 145 to 195 and 196 to 246.
TEST(DataFileLayout, FieldDescriptorOffsets) {
  using F = TFieldDescriptor;
  const TOffsetCase cases[] = {
      {"FieldNo", F::kOffFieldNo, 0},
      {"Name", F::kOffName, 2},
      {"reserved", F::kOffReserved1, 33},
      {"DataType", F::kOffDataType, 84},
      {"SubType", F::kOffSubType, 85},
      {"Size", F::kOffSize, 86},
      {"Decimals", F::kOffDecimals, 87},
      {"PhysicalSize", F::kOffPhysicalSize, 88},
      {"PhysicalDecimals", F::kOffPhysicalDecimals, 89},
      {"Offset", F::kOffOffset, 90},
      {"Required", F::kOffRequired, 92},
      {"CharCase", F::kOffCharCase, 93},
      {"MinValue", F::kOffMinValue, 94},
      {"MaxValue", F::kOffMaxValue, 145},
      {"DefaultValue", F::kOffDefaultValue, 196},
      {"IsComputed", F::kOffIsComputed, 247},
      {"reserved tail", F::kOffReserved2, 248},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Offset, c.Expected) << c.Name;
  EXPECT_EQ(F::kSize, 768);
  // The reserved tail runs from 248 to exactly the end of the 768-byte descriptor, so no byte is
  // left out of the layout.
  EXPECT_EQ(F::kOffReserved2 + F::kReserved2Size, F::kSize);
}

// The name takes bytes 0 to 30. DescendingFields takes 16 bytes (38 to 53) and FieldNumbers 32
// bytes (54 to 85), so FieldNumbers holds 16 two-byte entries.
TEST(DataFileLayout, IndexDescriptorOffsets) {
  using I = TIndexDescriptor;
  const TOffsetCase cases[] = {
      {"Name", I::kOffName, 0},
      {"KeyLength", I::kOffKeyLength, 31},
      {"Descending", I::kOffDescending, 33},
      {"CaseInsensitive", I::kOffCaseInsensitive, 34},
      {"Unique", I::kOffUnique, 35},
      {"Compression", I::kOffCompression, 36},
      {"FieldCount", I::kOffFieldCount, 37},
      {"DescendingFields", I::kOffDescendingFields, 38},
      {"FieldNumbers", I::kOffFieldNumbers, 54},
      {"RootPage", I::kOffRootPage, 86},
      {"FirstFreePage", I::kOffFirstFreePage, 90},
      {"ParamPage", I::kOffParamPage, 96},
      {"NoCount", I::kOffNoCount, 100},
      {"TemporaryIndex", I::kOffTemporaryIndex, 101},
      {"reserved", I::kOffReserved2, 102},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Offset, c.Expected) << c.Name;
  EXPECT_EQ(I::kSize, 120);
}

// A header built byte by byte, as another writer would store it.
TEST(DataFileLayout, HandBuiltHeaderDecodes) {
  // The value-initialised array is all zero, so any field not written below decodes as zero, false
  // or an empty string.
  std::array<uint8_t, TTableHeader::kSize> raw{};
  EncodeI32LE(&raw[0], 7);         // ChangeCount
  EncodeU32LE(&raw[4], 1024);      // BlobBlockSize
  raw[8] = 5;                      // FormatVersion
  EncodeI32LE(&raw[9], 3);         // FirstFreeRecord
  EncodeI32LE(&raw[13], 12);       // NextRecordNumber
  EncodeI32LE(&raw[17], 40);       // LastRowId
  EncodeU16LE(&raw[21], 64);       // RecordSize
  EncodeU16LE(&raw[23], 2);        // FieldCount
  EncodeU16LE(&raw[25], 1);        // BlobFieldCount
  EncodeF64LE(&raw[27], 45000.5);  // LastUpdated
  // Length byte of the Description short string; the four text bytes follow it.
  raw[35] = 4;
  std::memcpy(&raw[36], "Well", 4);  // Description
  EncodeU16LE(&raw[103], 1033);      // LanguageId
  EncodeU16LE(&raw[105], 2);         // SortId
  EncodeU16LE(&raw[107], 1);         // UserMajorVersion
  EncodeU16LE(&raw[109], 9);         // UserMinorVersion
  // A stored 1 here must decode as false. This is why the round-trip below clears this byte before
  // comparing.
  raw[111] = 1;                      // PendingFlag: read as 0
  EncodeI32LE(&raw[112], 77);        // LastBlobOwnerId
  EncodeI64LE(&raw[116], 33000);     // EngineVersionStamp

  TTableHeader header;
  ASSERT_TRUE(header.Decode(raw.data()));
  EXPECT_EQ(header.ChangeCount, 7);
  EXPECT_EQ(header.BlobBlockSize, 1024u);
  EXPECT_EQ(header.FormatVersion, 5);
  EXPECT_EQ(header.FirstFreeRecord, 3);
  EXPECT_EQ(header.NextRecordNumber, 12);
  EXPECT_EQ(header.LastRowId, 40);
  EXPECT_EQ(header.RecordSize, 64);
  EXPECT_EQ(header.FieldCount, 2);
  EXPECT_EQ(header.BlobFieldCount, 1);
  EXPECT_DOUBLE_EQ(header.LastUpdated, 45000.5);
  EXPECT_EQ(header.Description, "Well");
  EXPECT_FALSE(header.Encrypted);
  EXPECT_EQ(header.Password, "");
  EXPECT_EQ(header.LanguageId, 1033);
  EXPECT_EQ(header.SortId, 2);
  EXPECT_EQ(header.UserMajorVersion, 1);
  EXPECT_EQ(header.UserMinorVersion, 9);
  EXPECT_FALSE(header.PendingFlag);
  EXPECT_EQ(header.LastBlobOwnerId, 77);
  EXPECT_EQ(header.EngineVersionStamp, 33000);
  // 127 header bytes plus two 768-byte field descriptors, because FieldCount is 2, gives 1663.
  EXPECT_EQ(header.RecordsOffset(), 127 + 2 * 768);

  // Re-encoding reproduces every byte except the pending flag.
  std::array<uint8_t, TTableHeader::kSize> again{};
  header.Encode(again.data());
  // Encode always writes 0 for the pending flag, so the expected bytes must match that before
  // comparing.
  raw[111] = 0;
  EXPECT_EQ(again, raw);
}

// A stored block size of 0 means the default of 512. Any other value, such as 64, is used as
// stored.
TEST(DataFileLayout, StoredBlockSizeZeroReadsAs512) {
  TTableHeader header;
  header.BlobBlockSize = 0;
  EXPECT_EQ(header.EffectiveBlobBlockSize(), 512u);
  header.BlobBlockSize = 64;
  EXPECT_EQ(header.EffectiveBlobBlockSize(), 64u);
}

TEST(DataFileLayout, HeaderTextLengthBeyondCapacityIsReported) {
  std::array<uint8_t, TTableHeader::kSize> raw{};
  // The password's short string holds 15 characters, so a length byte of 16 is beyond its
  // capacity.
  raw[TTableHeader::kOffPassword] = 16;  // capacity 15
  TTableHeader header;
  // Decode reports the bad length by returning false, yet still fills the field, cut to its 15
  // characters.
  EXPECT_FALSE(header.Decode(raw.data()));
  EXPECT_EQ(header.Password.size(), 15u);
}

// Fills the descriptor of a 20-character string field at record offset 19, with a min of "A", a
// max of "Z" and a default of "AB".
TEST(DataFileLayout, HandBuiltFieldDescriptorDecodesAndRoundTrips) {
  std::array<uint8_t, TFieldDescriptor::kSize> raw{};
  EncodeU16LE(&raw[0], 3);
  raw[2] = 4;
  std::memcpy(&raw[3], "NAME", 4);
  raw[84] = TypeString;
  raw[85] = SubFixed;
  raw[86] = 20;
  // Physical size 21 for a string of size 20 matches the PhysicalSize table checked further down.
  raw[88] = 21;
  EncodeU16LE(&raw[90], 19);
  raw[92] = 1;
  raw[93] = CharCaseUpper;
  // Each of Min, Max and Default is a short string: a length byte, then its characters.
  raw[94] = 1;
  raw[95] = 'A';
  raw[145] = 1;
  raw[146] = 'Z';
  raw[196] = 2;
  std::memcpy(&raw[197], "AB", 2);
  // For the round trip to match, Encode must write back the reserved tail bytes kept by Decode,
  // not zeros.
  raw[300] = 0xEE;  // reserved tail bytes survive a rewrite

  TFieldDescriptor field;
  ASSERT_TRUE(field.Decode(raw.data()));
  EXPECT_EQ(field.FieldNo, 3);
  EXPECT_EQ(field.Name, "NAME");
  EXPECT_EQ(field.DataType, TypeString);
  EXPECT_EQ(field.SubType, SubFixed);
  EXPECT_EQ(field.Size, 20);
  EXPECT_EQ(field.PhysicalSize, 21);
  EXPECT_EQ(field.Offset, 19);
  EXPECT_TRUE(field.Required);
  EXPECT_EQ(field.CharCase, CharCaseUpper);
  EXPECT_EQ(field.MinValue, "A");
  EXPECT_EQ(field.MaxValue, "Z");
  EXPECT_EQ(field.DefaultValue, "AB");
  EXPECT_FALSE(field.IsComputed);

  std::array<uint8_t, TFieldDescriptor::kSize> again{};
  field.Encode(again.data());
  EXPECT_EQ(again, raw);
}

// An index on two fields, numbered 2 and 5, with a key length of 26. Only the second key field is
// marked descending.
TEST(DataFileLayout, HandBuiltIndexDescriptorDecodesAndRoundTrips) {
  std::array<uint8_t, TIndexDescriptor::kSize> raw{};
  raw[0] = 5;
  std::memcpy(&raw[1], "ByUwi", 5);
  EncodeU16LE(&raw[31], 26);
  raw[34] = 1;  // CaseInsensitive
  raw[36] = CompressFull;
  raw[37] = 2;
  // One flag byte per key field at DescendingFields: field 1 ascending (0), field 2 descending
  // (1).
  raw[38] = 0;
  raw[39] = 1;
  EncodeU16LE(&raw[54], 2);
  EncodeU16LE(&raw[56], 5);
  EncodeI32LE(&raw[86], 9);
  EncodeI32LE(&raw[90], 4);

  TIndexDescriptor index;
  ASSERT_TRUE(index.Decode(raw.data()));
  EXPECT_EQ(index.Name, "ByUwi");
  EXPECT_EQ(index.KeyLength, 26);
  EXPECT_FALSE(index.Descending);
  EXPECT_TRUE(index.CaseInsensitive);
  EXPECT_FALSE(index.Unique);
  EXPECT_EQ(index.Compression, CompressFull);
  EXPECT_EQ(index.FieldCount, 2);
  EXPECT_EQ(index.DescendingFields[1], 1);
  EXPECT_EQ(index.FieldNumbers[0], 2);
  EXPECT_EQ(index.FieldNumbers[1], 5);
  // Entries past FieldCount stay 0.
  EXPECT_EQ(index.FieldNumbers[2], 0);
  EXPECT_EQ(index.RootPage, 9);
  EXPECT_EQ(index.FirstFreePage, 4);

  std::array<uint8_t, TIndexDescriptor::kSize> again{};
  index.Encode(again.data());
  EXPECT_EQ(again, raw);
}

// Each case gives a type and declared size, then the expected bytes on disk and in an index key.
// Blobs take 8 bytes in the record but 0 in a key. BCD takes 34 in the record but 8 in a key.
// Strings take one byte more than their size.
TEST(DataFileLayout, PhysicalAndKeyWidths) {
  struct TWidthCase {
    uint8_t Type;
    uint8_t Size;
    int Physical;
    int Key;
  };
  // Type code 17 is not named here; with size 12 it yields 12 for both widths.
  const TWidthCase cases[] = {
      {TypeString, 20, 21, 21}, {TypeDate, 0, 4, 4},       {TypeBlob, 0, 8, 0},
      {TypeBoolean, 0, 2, 2},   {TypeSmallInt, 0, 2, 2},   {TypeInteger, 0, 4, 4},
      {TypeFloat, 0, 8, 8},     {TypeBcd, 0, 34, 8},       {TypeBytes, 16, 16, 16},
      {TypeTime, 0, 4, 4},      {TypeTimestamp, 0, 8, 8},  {TypeWord, 0, 2, 2},
      {TypeLongWord, 0, 4, 4},  {TypeExtended, 0, 10, 10}, {TypeVarBytes, 30, 30, 30},
      {TypeLargeInt, 0, 8, 8},  {17, 12, 12, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PhysicalSize(c.Type, c.Size), c.Physical) << int(c.Type);
    EXPECT_EQ(KeyWidth(c.Type, c.Size), c.Key) << int(c.Type);
  }
  // Auto-increment counts only for an integer field with the auto-increment subtype; a long word
  // with the same subtype does not.
  EXPECT_TRUE(IsAutoInc(TypeInteger, SubAutoInc));
  EXPECT_FALSE(IsAutoInc(TypeLongWord, SubAutoInc));
}

// The 0xFF fill shows which bytes the encoder overwrites.
TEST(DataFileLayout, ShortStringCutsAndZeroFills) {
  std::array<uint8_t, 6> raw;
  raw.fill(0xFF);
  // The 7-character input is cut to the capacity of 5. The length byte becomes 5 and "ABCDE" is
  // stored.
  EncodeShortString(raw.data(), 5, "ABCDEFG");
  EXPECT_EQ(raw[0], 5);
  EXPECT_EQ(DecodeShortString(raw.data(), 5), "ABCDE");
  EncodeShortString(raw.data(), 5, "AB");
  // A shorter value zero-fills the rest of the capacity, clearing the "CDE" left by the previous
  // call.
  EXPECT_EQ((std::array<uint8_t, 6>{2, 'A', 'B', 0, 0, 0}), raw);
}

// The keystream depends only on the seed and the byte's position from the start of the call.
// XOR-ing the same stream twice therefore restores the data.
TEST(DataFileLayout, ScrambleIsItsOwnInverseAndRestartsPerCall) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 200, 0, 77};
  const std::vector<uint8_t> original = data;
  ScrambleBytes(data.data(), data.size(), kDataScrambleSeed);
  EXPECT_NE(data, original);
  ScrambleBytes(data.data(), data.size(), kDataScrambleSeed);
  EXPECT_EQ(data, original);

  // A zero length touches no byte.
  ScrambleBytes(data.data(), 0, kDataScrambleSeed);
  EXPECT_EQ(data, original);

  // Byte i uses (s0 + i) xor (s1 - i).
  uint8_t one[3] = {0, 0, 0};
  // With the seed {10, 200}, byte 0 is XOR-ed with 10 ^ 200 and byte 1 with 11 ^ 199. All three
  // input bytes are 0, so each output is the key byte itself.
  ScrambleBytes(one, 3, TScrambleSeed{10, 200});
  EXPECT_EQ(one[0], 10 ^ 200);
  EXPECT_EQ(one[1], 11 ^ 199);
  EXPECT_EQ(one[2], 12 ^ 198);

  uint8_t piecewise[3] = {0, 0, 0};
  // Each one-byte call starts again at position 0. So every byte gets 10 ^ 200 (194), and bytes 1
  // and 2 differ from the single call's 11 ^ 199 (204) and 12 ^ 198.
  for (auto& b : piecewise) ScrambleBytes(&b, 1, TScrambleSeed{10, 200});
  EXPECT_EQ(piecewise[0], one[0]);
  EXPECT_NE(piecewise[1], one[1]);
  EXPECT_NE(piecewise[2], one[2]);
}

}  // namespace
}  // namespace strata
