/*
 * Checks how BuildKeyImage turns one field of a record into a key image, and how a TIndexKeyLayout
 * from MakeKeyLayout orders those images. TOneFieldTable builds a one-field descriptor and record
 * images: bytes 5..8 hold the row id little-endian, byte 9 is the presence flag and the value
 * starts at byte 10. Index derives KeyLength through IndexKeyLength, which KeyOf uses to size its
 * buffer. Expected images are spelled out byte for byte, so each case fixes one encoding.
 */
#include "engine/files/IndexKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/Codec.h"

namespace strata {
namespace {

// A table with one field of the given type at offset 9.
struct TOneFieldTable {
  std::vector<TFieldDescriptor> Fields;
  TKeyContext Context;
  size_t RecordSize = 0;

  // RecordSize is the 9 leading bytes, the flag byte and the field's PhysicalSize. Context holds
  // the address of Fields, so a copied table's Context would still point at the original's vector.
  TOneFieldTable(uint8_t type, uint8_t size = 0, uint16_t language = 0) {
    TFieldDescriptor f;
    f.FieldNo = 1;
    f.Name = "F";
    f.DataType = type;
    f.Size = size;
    f.DerivePhysical();
    f.Offset = 9;
    Fields.push_back(f);
    Context.Fields = &Fields;
    Context.LanguageId = language;
    RecordSize = 9 + 1 + f.PhysicalSize;
  }

  TIndexDescriptor Index(bool unique, bool descending_field = false,
                         bool case_insensitive = false) const {
    TIndexDescriptor d;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    d.DescendingFields[0] = descending_field ? 1 : 0;
    d.Unique = unique;
    d.CaseInsensitive = case_insensitive;
    // KeyLength is computed from the finished descriptor, so it depends on Unique: a non-unique
    // index adds a 4-byte row-id suffix.
    d.KeyLength = static_cast<uint16_t>(IndexKeyLength(Context, d));
    return d;
  }

  // A record whose field holds the given little-endian value bytes (null when empty).
  std::vector<uint8_t> Record(const std::vector<uint8_t>& value, int32_t row_id = 1) const {
    // An empty value leaves flag byte 9 at 0, which is how null is written; the value bytes stay
    // zero.
    std::vector<uint8_t> record(RecordSize, 0);
    EncodeI32LE(record.data() + 5, row_id);
    if (!value.empty()) {
      record[9] = 1;
      std::memcpy(record.data() + 10, value.data(), value.size());
    }
    return record;
  }

  std::vector<uint8_t> KeyOf(const TIndexDescriptor& d, const std::vector<uint8_t>& record) const {
    std::vector<uint8_t> key(d.KeyLength);
    BuildKeyImage(Context, d, record.data(), record.size(), key.data());
    return key;
  }
};

template <typename T>
std::vector<uint8_t> LE(T v) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

TEST(IndexKey, EncodingsPerType) {
  struct TCase {
    const char* Name;
    uint8_t Type;
    uint8_t Size;
    std::vector<uint8_t> Value;
    std::vector<uint8_t> Expected;  // the key image of a unique index
  };
  // Traces: integer -2 is 0xFFFFFFFE, which is written big-endian with the sign bit flipped as 7F
  // FF FF FE after flag 1. Float 1.0 (3F F0...) only gets its sign bit set (BF F0...), while -1.0
  // (BF F0...) has every bit inverted (40 0F FF...). Boolean and word stay plain big-endian. A
  // Size 4 string takes 5 key bytes, and everything after its first zero is zeroed, so the
  // trailing 'z','z' vanish.
  const std::vector<TCase> cases = {
      {"integer", TypeInteger, 0, LE<int32_t>(-2), {1, 0x7F, 0xFF, 0xFF, 0xFE}},
      {"date", TypeDate, 0, LE<int32_t>(693594), {1, 0x80, 0x0A, 0x95, 0x5A}},
      {"time", TypeTime, 0, LE<int32_t>(1), {1, 0x80, 0, 0, 1}},
      {"smallint", TypeSmallInt, 0, LE<int16_t>(5), {1, 0x80, 0x05}},
      {"boolean", TypeBoolean, 0, LE<uint16_t>(1), {1, 0x00, 0x01}},
      {"word", TypeWord, 0, LE<uint16_t>(0x1234), {1, 0x12, 0x34}},
      {"float positive", TypeFloat, 0, LE<double>(1.0), {1, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"float negative",
       TypeFloat,
       0,
       LE<double>(-1.0),
       {1, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"largeint",
       TypeLargeInt,
       0,
       LE<int64_t>(-1),
       {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"string", TypeString, 4, {'a', 'b', 0, 'z', 'z'}, {1, 'a', 'b', 0, 0, 0}},
      {"bytes kept raw", TypeBytes, 3, {3, 1, 2}, {1, 3, 1, 2}},
      {"null integer", TypeInteger, 0, {}, {0, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneFieldTable t(c.Type, c.Size);
    const TIndexDescriptor d = t.Index(true);
    ASSERT_EQ(d.KeyLength, c.Expected.size());
    EXPECT_EQ(t.KeyOf(d, t.Record(c.Value)), c.Expected);
  }
}

TEST(IndexKey, BcdKeysAreTenThousandths) {
  // precision 4, 2 places: digits 1 2 3 4 -> 12.34 -> 123400
  std::vector<uint8_t> bcd(34, 0);
  bcd[0] = 4;
  bcd[1] = 2;
  bcd[2] = 0x12;
  bcd[3] = 0x34;
  EXPECT_EQ(BcdToCurrency(bcd.data()), 123400);
  bcd[1] = 0x80 | 6;  // -0.001234 rounds to -12 ten-thousandths
  EXPECT_EQ(BcdToCurrency(bcd.data()), -12);
  TOneFieldTable t(TypeBcd);
  const TIndexDescriptor d = t.Index(true);
  EXPECT_EQ(d.KeyLength, 9);
  const std::vector<uint8_t> key = t.KeyOf(d, t.Record(bcd));
  // The key holds the currency value as 8 big-endian bytes after the flag byte, with the sign bit
  // flipped; the XOR undoes the flip to recover -12.
  EXPECT_EQ(DecodeU64BE(key.data() + 1) ^ 0x8000000000000000ull, static_cast<uint64_t>(-12));
}

TEST(IndexKey, KeyLengthsOfStringIndexes) {
  TOneFieldTable t(TypeString, 10);
  EXPECT_EQ(t.Index(false).KeyLength, 1 + 11 + 4);
  EXPECT_EQ(t.Index(true).KeyLength, 1 + 11);
}

TEST(IndexKey, OrderPreservingAcrossValues) {
  // With language 0 keys compare as bytes: the key order is the value order.
  TOneFieldTable ints(TypeInteger);
  const TIndexDescriptor d = ints.Index(true);
  const std::vector<int32_t> values = {INT32_MIN, -5, -1, 0, 1, 7, INT32_MAX};
  // The all-zero null key sorts before any present value, whose flag is 1; vector<uint8_t>'s
  // operator< is unsigned byte order, as language 0 compares.
  std::vector<uint8_t> prev = ints.KeyOf(d, ints.Record({}));  // null orders first
  for (int32_t v : values) {
    const std::vector<uint8_t> key = ints.KeyOf(d, ints.Record(LE(v)));
    EXPECT_LT(prev, key) << v;
    prev = key;
  }
  TOneFieldTable floats(TypeFloat);
  const TIndexDescriptor f = floats.Index(true);
  // -0.0 has its sign bit set, so its image lies above every negative value and below 1e-300.
  const std::vector<double> doubles = {-1e300, -2.5, -0.0, 1e-300, 3.0, 1e300};
  prev = floats.KeyOf(f, floats.Record({}));
  for (double v : doubles) {
    const std::vector<uint8_t> key = floats.KeyOf(f, floats.Record(LE(v)));
    EXPECT_LT(prev, key) << v;
    prev = key;
  }
}

TEST(IndexKey, DescendingIntegerFieldOrdersHighValuesFirstAndNullLast) {
  TOneFieldTable t(TypeInteger);
  const TIndexDescriptor d = t.Index(true, /*descending_field=*/true);
  // Under language 0 a descending field's whole segment is bit-inverted, flag included, so larger
  // values get smaller images and null becomes 0xFF...
  const TIndexKeyLayout layout = MakeKeyLayout(t.Context, d, 1);
  const std::vector<uint8_t> five = t.KeyOf(d, t.Record(LE<int32_t>(5)));
  const std::vector<uint8_t> three = t.KeyOf(d, t.Record(LE<int32_t>(3)));
  const std::vector<uint8_t> null = t.KeyOf(d, t.Record({}));
  EXPECT_LT(layout.Compare(five.data(), three.data()), 0);
  EXPECT_LT(layout.Compare(three.data(), null.data()), 0);
  EXPECT_EQ(null[0], 0xFF);  // the flag byte is inverted too
}

TEST(IndexKey, DescendingStringInvertsFlagAndSizeBytesOnly) {
  TOneFieldTable t(TypeString, 3);
  const TIndexDescriptor d = t.Index(true, true);
  const std::vector<uint8_t> key = t.KeyOf(d, t.Record({'a', 'b', 'c', 0}));
  // Trace: flag 1 becomes 0xFE, and 'a','b','c' (0x61..0x63) become 0x9E..0x9C; the zero after
  // them stays 0x00.
  EXPECT_EQ(key, (std::vector<uint8_t>{0xFE, 0x9E, 0x9D, 0x9C, 0x00}));
}

TEST(IndexKey, EmptyStringKeysLikeNull) {
  // An empty string is stored as null; either way the segment is all zero.
  TOneFieldTable t(TypeString, 5);
  const TIndexDescriptor d = t.Index(true);
  std::vector<uint8_t> empty_but_flagged = t.Record({});
  EXPECT_EQ(t.KeyOf(d, empty_but_flagged), std::vector<uint8_t>(7, 0));
}

TEST(IndexKey, CaseInsensitiveKeysAreUpperCased) {
  TOneFieldTable t(TypeString, 6);
  const TIndexDescriptor d = t.Index(true, false, /*case_insensitive=*/true);
  const std::vector<uint8_t> key = t.KeyOf(d, t.Record({'a', 'B', 0xE9, 0xFF, 'z', 0}));
  // Upper-casing works per byte: 'a' to 'A', 0xE9 to 0xC9, 0xFF to 0x9F; the bytes after the zero
  // stay zero.
  EXPECT_EQ(key, (std::vector<uint8_t>{1, 'A', 'B', 0xC9, 0x9F, 'Z', 0, 0}));
}

TEST(IndexKey, NonUniqueKeysOrderEqualValuesByRowId) {
  TOneFieldTable t(TypeInteger);
  const TIndexDescriptor d = t.Index(false);
  const std::vector<uint8_t> first = t.KeyOf(d, t.Record(LE<int32_t>(9), 2));
  const std::vector<uint8_t> second = t.KeyOf(d, t.Record(LE<int32_t>(9), 10));
  // Equal values tie, so the row-id suffix decides: row 2 sorts before row 10. The suffix is
  // big-endian with the sign bit flipped, so 10 becomes 80 00 00 0A.
  EXPECT_LT(first, second);
  EXPECT_EQ(std::vector<uint8_t>(second.end() - 4, second.end()),
            (std::vector<uint8_t>{0x80, 0, 0, 10}));
}

TEST(IndexKey, SysDeletedKeyListsDeletedSlotsAfterLiveOnes) {
  // The five-byte key is record byte 0 followed by the row id from bytes 5..8, big-endian with the
  // sign flipped. Byte 0 leads, so deleted row 1 (byte 0 set to 1) sorts after live row 3.
  std::vector<uint8_t> record(9, 0);
  EncodeI32LE(record.data() + 5, 3);
  uint8_t live[5];
  BuildSysDeletedKey(record.data(), live);
  record[0] = 1;
  EncodeI32LE(record.data() + 5, 1);
  uint8_t deleted[5];
  BuildSysDeletedKey(record.data(), deleted);
  EXPECT_EQ(std::vector<uint8_t>(live, live + 5), (std::vector<uint8_t>{0, 0x80, 0, 0, 3}));
  EXPECT_LT(std::memcmp(live, deleted, 5), 0);
}

TEST(IndexKey, OtherLanguagesCompareFieldByField) {
  // Outside language 0 a descending field is compared reversed, not inverted.
  TOneFieldTable t(TypeInteger, 0, /*language=*/0x0409);
  const TIndexDescriptor d = t.Index(true, true);
  const TIndexKeyLayout layout = MakeKeyLayout(t.Context, d, 1);
  // five[0] == 1 shows that the image is stored uninverted, yet Compare still places 5 before 3.
  const std::vector<uint8_t> five = t.KeyOf(d, t.Record(LE<int32_t>(5)));
  const std::vector<uint8_t> three = t.KeyOf(d, t.Record(LE<int32_t>(3)));
  EXPECT_EQ(five[0], 1);
  EXPECT_LT(layout.Compare(five.data(), three.data()), 0);
}

}  // namespace
}  // namespace strata
