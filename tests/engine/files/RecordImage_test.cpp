// Stored value forms of record images.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/DataFileTestSupport.h"
#include "engine/files/RecordImage.h"

namespace strata {
namespace {

using testing_support::CodeOf;
using testing_support::LaidOut;
using testing_support::MakeField;

// Lays out one field of each stored type in a zeroed buffer, so each test starts from an image
// whose value bytes are all zero.
class RecordImageTest : public ::testing::Test {
 protected:
  RecordImageTest() {
    fields_ = {MakeField("ID", TypeInteger, 0, SubAutoInc),
               MakeField("NAME", TypeString, 6),
               MakeField("UPPER", TypeString, 6),
               MakeField("FLAG", TypeBoolean),
               MakeField("KB", TypeFloat),
               MakeField("SPUD", TypeDate),
               MakeField("AMOUNT", TypeBcd),
               MakeField("NOTE", TypeBlob, 0, SubMemo),
               MakeField("RAW", TypeBytes, 4),
               MakeField("BIG", TypeLargeInt)};
    fields_[2].CharCase = CharCaseUpper;
    // LayOutFields returns the record size that sizes the buffer; the Offset and PhysicalSize read
    // from the descriptors below are the ones it assigned.
    record_size_ = static_cast<int>(TDataFile::LayOutFields(fields_));
    buffer_.assign(static_cast<size_t>(record_size_), 0);
  }
  TRecordImage Image() { return TRecordImage(buffer_.data(), record_size_); }
  // Fields are addressed by one-based field number, so F(1) is ID and F(2) is NAME.
  const TFieldDescriptor& F(int position) const { return fields_[position - 1]; }

  std::vector<TFieldDescriptor> fields_;
  int record_size_ = 0;
  std::vector<uint8_t> buffer_;
};

TEST_F(RecordImageTest, StringsAreTrimmedCasedCutAndEmptyIsNull) {
  struct TCase {
    int Field;
    const char* Given;
    const char* Stored;
    bool Null;
  };
  // Trailing spaces are dropped and leading ones kept, a blank or empty string is null, anything
  // over six characters is cut to six, and the UPPER field is upper-cased.
  const TCase cases[] = {
      {2, "abc   ", "abc", false},      {2, "      ", "", true},    {2, "", "", true},
      {2, "abcdefgh", "abcdef", false}, {3, "ab c", "AB C", false}, {2, "  x", "  x", false},
  };
  for (const TCase& c : cases) {
    TRecordImage image = Image();
    image.SetString(F(c.Field), c.Given);
    EXPECT_EQ(image.GetString(F(c.Field)), c.Stored) << c.Given;
    EXPECT_EQ(image.IsNull(F(c.Field)), c.Null) << c.Given;
  }
  // The value bytes of a null string are zero.
  TRecordImage image = Image();
  image.SetString(F(2), "abcdef");
  image.SetString(F(2), "   ");
  // The loop covers bytes Offset through Offset + PhysicalSize with both ends included, so a
  // longer earlier value must leave no trace.
  for (int i = 0; i <= F(2).PhysicalSize; ++i) EXPECT_EQ(buffer_[F(2).Offset + i], 0);
}

TEST_F(RecordImageTest, BooleanStoresNonzeroAsOne) {
  TRecordImage image = Image();
  image.SetBoolean(F(4), 5);
  EXPECT_TRUE(image.GetBoolean(F(4)));
  // The value sits one byte past Offset: 5 is stored as 1, and the following byte stays zero.
  EXPECT_EQ(buffer_[F(4).Offset + 1], 1);
  EXPECT_EQ(buffer_[F(4).Offset + 2], 0);
}

TEST_F(RecordImageTest, AutoIncrementIsTheRowId) {
  TRecordImage image = Image();
  // The auto-increment ID is not null even in an all-zero image, unlike KB, which is null until
  // set.
  EXPECT_FALSE(image.IsNull(F(1)));
  image.SetInteger(F(1), 77);
  EXPECT_EQ(image.RowId(), 77);
  EXPECT_EQ(image.GetInteger(F(1)), 77);
  // ID is laid out at offset 5, and RowId reads back the value set there.
  EXPECT_EQ(F(1).Offset, 5);
}

TEST_F(RecordImageTest, NumbersBcdBlobAndRawBytes) {
  TRecordImage image = Image();
  EXPECT_TRUE(image.IsNull(F(5)));
  image.SetDouble(F(5), 1234.5);
  EXPECT_DOUBLE_EQ(image.GetDouble(F(5)), 1234.5);
  // -5,000,000,000 does not fit in 32 bits, so this checks the full 64-bit store.
  image.SetLargeInt(F(10), -5000000000LL);
  EXPECT_EQ(image.GetLargeInt(F(10)), -5000000000LL);

  TBcdImage bcd{};
  bcd[0] = 32;
  bcd[1] = 0x82;  // negative, 2 places
  bcd[2] = 0x12;
  // The whole TBcdImage, its zero bytes included, must come back unchanged.
  image.SetBcd(F(7), bcd);
  EXPECT_EQ(image.GetBcd(F(7)), bcd);

  // A reference whose FirstBlock is 0 counts as null whatever its owner id; a nonzero block makes
  // the field non-null.
  image.SetBlobReference(F(8), {0, 9});
  EXPECT_TRUE(image.IsNull(F(8)));
  image.SetBlobReference(F(8), {4, 9});
  EXPECT_FALSE(image.IsNull(F(8)));
  EXPECT_EQ(image.GetBlobReference(F(8)).FirstBlock, 4);
  EXPECT_EQ(image.GetBlobReference(F(8)).OwnerId, 9);

  // Raw bytes shorter than the field are padded with zeros to its full four bytes.
  image.SetRaw(F(9), std::string("\x01\x02", 2));
  EXPECT_EQ(image.GetRaw(F(9)), std::string("\x01\x02\x00\x00", 4));
}

TEST_F(RecordImageTest, DescriptorOutsideTheImageIsRefused) {
  TFieldDescriptor broken = F(5);
  // An offset three bytes before the end leaves no room for the double, so reading or writing
  // through it raises STRATA_FILECORRUPT instead of touching memory past the buffer.
  broken.Offset = static_cast<uint16_t>(record_size_ - 3);
  TRecordImage image = Image();
  EXPECT_EQ(CodeOf([&] { image.SetDouble(broken, 1.0); }), STRATA_FILECORRUPT);
  EXPECT_EQ(CodeOf([&] { image.GetString(broken); }), STRATA_FILECORRUPT);
  broken.Offset = 2;  // inside the record header
  EXPECT_EQ(CodeOf([&] { image.SetNull(broken); }), STRATA_FILECORRUPT);
  // A value wider than the field is refused as well.
  EXPECT_EQ(CodeOf([&] { image.GetDouble(F(4)); }), STRATA_FILECORRUPT);
}

TEST(RecordDates, DayNumbers) {
  struct TCase {
    int Year, Month, Day;
    int32_t Number;
  };
  // Day 1 is 1 January of year 1. 1900-03-01 falls 61 days after 1899-12-30 (2 + 31 + 28), so 1900
  // gets no 29 February, while 2000 does.
  const TCase cases[] = {
      {1, 1, 1, 1},          {1899, 12, 30, 693594}, {1970, 1, 1, 719163},
      {2000, 2, 29, 730179}, {2000, 3, 1, 730180},   {1900, 3, 1, 693655},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DayNumberFromDate(c.Year, c.Month, c.Day), c.Number) << c.Year;
    int y = 0, m = 0, d = 0;
    // Each number is converted back as well, so the two functions must be inverse on every listed
    // date.
    DateFromDayNumber(c.Number, y, m, d);
    EXPECT_EQ(y, c.Year);
    EXPECT_EQ(m, c.Month);
    EXPECT_EQ(d, c.Day);
  }
  // A timestamp counts 86,400,000 milliseconds per day plus the milliseconds, so day 2 with 1500
  // gives 172,801,500.
  EXPECT_DOUBLE_EQ(TimestampValue(2, 1500), 2.0 * 86400000 + 1500);
}

}  // namespace
}  // namespace strata
