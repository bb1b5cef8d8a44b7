// The tool's value forms: every field type from JSON into a record image and
// back, the values a field refuses instead of shortening or rounding them,
// BLOB contents, CSV cells and base64.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/FieldDescriptor.h"
#include "engine/files/RecordImage.h"
#include "tools/lib/Base64.h"
#include "tools/lib/RecordJson.h"

namespace strata::tool {
namespace {

// Each test field starts where a record image's fields begin; the bytes before that offset belong
// to the record itself, and the auto-increment test below stores a row id in an image of only
// those bytes.
constexpr int kFieldOffset = kRecordOffFields;

// Builds a one-field descriptor with FieldNo 1 and name "F"; the refusal test looks for "field
// \"F\"" in each error, so renaming breaks it. DerivePhysical fills PhysicalSize from type, size
// and decimals, and TImage sizes its buffer from that.
TFieldDescriptor Field(uint8_t type, uint8_t sub_type = SubNone, uint8_t size = 0,
                       uint8_t decimals = 0, uint8_t char_case = CharCaseAsGiven) {
  TFieldDescriptor field;
  field.FieldNo = 1;
  field.Name = "F";
  field.DataType = type;
  field.SubType = sub_type;
  field.Size = size;
  field.Decimals = decimals;
  field.CharCase = char_case;
  field.Offset = kFieldOffset;
  field.DerivePhysical();
  return field;
}

// A zero-filled buffer holding the bytes before the field, one more byte and the field's physical
// bytes. Writes through View() land in Bytes, so two images given the same value can be compared
// byte for byte.
struct TImage {
  explicit TImage(const TFieldDescriptor& field)
      : Bytes(static_cast<size_t>(kFieldOffset + 1 + field.PhysicalSize), 0) {}
  TRecordImage View() { return TRecordImage(Bytes.data(), static_cast<int>(Bytes.size())); }
  std::vector<uint8_t> Bytes;
};

// Parses with TJson and throws on bad text, so every Given and Dumped below must be valid JSON.
TJson J(const char* text) {
  return TJson::parse(text);
}

TEST(RecordJson, EveryFieldTypeReadsAndWritesItsForm) {
  struct TCase {
    const char* Name;
    TFieldDescriptor Field;
    const char* Given;   // JSON
    const char* Dumped;  // JSON
  };
  // Given is written into a fresh image and read back. Dumped shows where the stored form
  // normalises it: trailing blanks dropped, an empty string read back as null, upper case applied,
  // BCD padded to its decimals ("12.5" becomes "12.50"), a float 3 dumped as 3.0, and three given
  // bytes padded to the four a size-4 bytes field holds.
  const TCase cases[] = {
      {"string", Field(TypeString, SubNone, 10), R"("Hello")", R"("Hello")"},
      {"string code page", Field(TypeString, SubNone, 10), R"("Grüße €")", R"("Grüße €")"},
      {"string trailing blanks", Field(TypeString, SubNone, 3), R"("abc   ")", R"("abc")"},
      {"string empty is null", Field(TypeString, SubNone, 10), R"("")", "null"},
      {"string upper case", Field(TypeString, SubNone, 10, 0, CharCaseUpper), R"("abé")",
       R"("ABÉ")"},
      {"string null", Field(TypeString, SubNone, 10), "null", "null"},
      {"smallint low", Field(TypeSmallInt), "-32768", "-32768"},
      {"smallint high", Field(TypeSmallInt), "32767", "32767"},
      {"integer", Field(TypeInteger), "-2147483648", "-2147483648"},
      {"integer from integral float", Field(TypeInteger), "7.0", "7"},
      {"word", Field(TypeWord), "65535", "65535"},
      {"long word", Field(TypeLongWord), "4294967295", "4294967295"},
      {"largeint beyond double precision", Field(TypeLargeInt), "9007199254740993",
       "9007199254740993"},
      {"largeint low", Field(TypeLargeInt), "-9223372036854775808", "-9223372036854775808"},
      {"float shortest", Field(TypeFloat), "0.1", "0.1"},
      {"float large", Field(TypeFloat), "1e300", "1e+300"},
      {"float integer", Field(TypeFloat), "3", "3.0"},
      {"float NaN", Field(TypeFloat), R"("NaN")", R"("NaN")"},
      {"float infinity", Field(TypeFloat), R"("-Infinity")", R"("-Infinity")"},
      {"money", Field(TypeFloat, SubMoney), "1234.5", "1234.5"},
      {"bcd places", Field(TypeBcd, SubNone, 0, 2), R"("12.5")", R"("12.50")"},
      {"bcd negative", Field(TypeBcd, SubNone, 0, 2), R"("-0.01")", R"("-0.01")"},
      {"bcd from number", Field(TypeBcd, SubNone, 0, 2), "12", R"("12.00")"},
      {"bcd zero", Field(TypeBcd, SubNone, 0, 2), R"("-0")", R"("0.00")"},
      {"bcd no places", Field(TypeBcd, SubNone, 0, 0), R"("123456789012345678901234567890")",
       R"("123456789012345678901234567890")"},
      {"boolean true", Field(TypeBoolean), "true", "true"},
      {"boolean false", Field(TypeBoolean), "false", "false"},
      {"date", Field(TypeDate), R"("2024-02-29")", R"("2024-02-29")"},
      {"date first day", Field(TypeDate), R"("0001-01-01")", R"("0001-01-01")"},
      {"date engine text", Field(TypeDate), R"(" 1899-12-30 ")", R"("1899-12-30")"},
      {"time", Field(TypeTime), R"("23:59:59.999")", R"("23:59:59.999")"},
      {"time midnight", Field(TypeTime), R"("00:00:00.000")", R"("00:00:00.000")"},
      {"time engine text", Field(TypeTime), R"("14:30")", R"("14:30:00.000")"},
      {"timestamp", Field(TypeTimestamp), R"("2003-01-31 14:30:05.250")",
       R"("2003-01-31 14:30:05.250")"},
      {"timestamp engine text", Field(TypeTimestamp), R"("2003-01-31 14:30")",
       R"("2003-01-31 14:30:00.000")"},
      {"bytes padded", Field(TypeBytes, SubNone, 4), R"({"base64": "AQID"})",
       R"({"base64": "AQIDAA=="})"},
      {"varbytes", Field(TypeVarBytes, SubNone, 3), R"({"base64": "/wAB"})",
       R"({"base64": "/wAB"})"},
      {"bytes null", Field(TypeBytes, SubNone, 4), "null", "null"},
  };
  // One converter is reused for every case, so no case may depend on state an earlier one left.
  const TRecordJson values(0, 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImage image(c.Field);
    TRecordImage view = image.View();
    values.SetFieldValue(c.Field, J(c.Given), view);
    const TJson dumped = values.FieldValue(c.Field, view);
    // Dump texts are compared, so a number form such as 7 against 7.0 counts as a difference.
    EXPECT_EQ(J(c.Dumped).dump(), dumped.dump());
    // The dumped form reads back to the very same stored bytes.
    TImage again(c.Field);
    TRecordImage again_view = again.View();
    // The dumped value, written into a second zeroed image, must give the very same bytes, so
    // dumping loses nothing that was stored.
    values.SetFieldValue(c.Field, dumped, again_view);
    EXPECT_EQ(image.Bytes, again.Bytes);
  }
}

// An auto-increment field has no bytes of its own after the field offset. Its value goes to the
// image's row id and comes back from it when dumped.
TEST(RecordJson, AutoIncrementFieldIsTheRowId) {
  const TFieldDescriptor field = Field(TypeInteger, SubAutoInc);
  std::vector<uint8_t> bytes(kFieldOffset, 0);
  TRecordImage image(bytes.data(), static_cast<int>(bytes.size()));
  const TRecordJson values(0, 0);
  values.SetFieldValue(field, J("42"), image);
  EXPECT_EQ(42, image.RowId());
  EXPECT_EQ("42", values.FieldValue(field, image).dump());
  // null leaves the row id alone: the field is never null.
  values.SetFieldValue(field, J("null"), image);
  EXPECT_EQ(42, image.RowId());
}

TEST(RecordJson, TimestampWithoutExactTextIsKeptAsNumber) {
  const TFieldDescriptor field = Field(TypeTimestamp);
  TImage image(field);
  TRecordImage view = image.View();
  // A value with half a millisecond has no exact timestamp text, since the text form stops at
  // milliseconds. FieldValue must therefore dump it as a number, and writing that number back must
  // restore the identical double.
  const double odd = 63'187'396'205'250.5;  // half a millisecond
  view.SetDouble(field, odd);
  const TRecordJson values(0, 0);
  const TJson dumped = values.FieldValue(field, view);
  ASSERT_TRUE(dumped.is_number());
  TImage again(field);
  TRecordImage again_view = again.View();
  values.SetFieldValue(field, dumped, again_view);
  EXPECT_EQ(odd, again_view.GetDouble(field));
}

TEST(RecordJson, ValuesThatDoNotFitAreRefused) {
  struct TCase {
    const char* Name;
    TFieldDescriptor Field;
    const char* Given;
  };
  // Each case is just past what the field takes: a string of size 3 given four characters, a
  // smallint given 32768, one above 32767, BCD with 2 decimals given three, and base64 whose
  // length is not a multiple of four.
  const TCase cases[] = {
      {"string too long", Field(TypeString, SubNone, 3), R"("abcd")"},
      {"string outside the code page", Field(TypeString, SubNone, 10), R"("日本")"},
      {"string with NUL", Field(TypeString, SubNone, 10), R"("a\u0000b")"},
      {"string from number", Field(TypeString, SubNone, 10), "12"},
      {"smallint overflow", Field(TypeSmallInt), "32768"},
      {"integer fraction", Field(TypeInteger), "1.5"},
      {"integer from text", Field(TypeInteger), R"("12")"},
      {"word negative", Field(TypeWord), "-1"},
      {"long word overflow", Field(TypeLongWord), "4294967296"},
      {"largeint overflow", Field(TypeLargeInt), "9223372036854775808"},
      {"float from text", Field(TypeFloat), R"("1.5")"},
      {"boolean from text", Field(TypeBoolean), R"("yes")"},
      {"boolean from number", Field(TypeBoolean), "1"},
      {"date impossible", Field(TypeDate), R"("2023-02-30")"},
      {"date from number", Field(TypeDate), "20230101"},
      {"time impossible", Field(TypeTime), R"("25:00:00.000")"},
      {"timestamp garbage", Field(TypeTimestamp), R"("soon")"},
      {"bcd too many places", Field(TypeBcd, SubNone, 0, 2), R"("1.234")"},
      {"bcd garbage", Field(TypeBcd, SubNone, 0, 2), R"("1,5")"},
      {"bcd beyond its digits", Field(TypeBcd, SubNone, 0, 2), "1e300"},
      {"bytes too long", Field(TypeBytes, SubNone, 2), R"({"base64": "AQID"})"},
      {"bytes plain string", Field(TypeBytes, SubNone, 4), R"("AQID")"},
      {"bytes bad base64", Field(TypeBytes, SubNone, 4), R"({"base64": "AQI"})"},
  };
  const TRecordJson values(0, 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImage image(c.Field);
    // A refused value must leave the image as it was, so a failing write changes no stored byte.
    const std::vector<uint8_t> before = image.Bytes;
    TRecordImage view = image.View();
    try {
      values.SetFieldValue(c.Field, J(c.Given), view);
      ADD_FAILURE() << "accepted " << c.Given;
    } catch (const ERecordValueError& e) {
      // The error text must name the field, so a user can tell which field was refused.
      EXPECT_NE(std::string::npos, std::string(e.what()).find("field \"F\"")) << e.what();
    }
    EXPECT_EQ(before, image.Bytes);
  }
}

TEST(RecordJson, BlobContentsAreTextForMemosAndBase64Otherwise) {
  struct TCase {
    const char* Name;
    uint8_t SubType;
    std::string Contents;
    const char* Dumped;
  };
  // Memo sub-types dump as JSON strings and the others as base64 objects. Empty contents of either
  // kind dump as null, and null reads back as empty contents.
  const TCase cases[] = {
      {"memo", SubMemo, "Grüße\r\nline two", R"("Grüße\r\nline two")"},
      {"formatted memo", SubFormattedMemo, "{rtf}", R"("{rtf}")"},
      {"binary", SubBinary, std::string("\0\1\2\xFF", 4), R"({"base64": "AAEC/w=="})"},
      {"graphic", SubGraphic, "GIF89a", R"({"base64": "R0lGODlh"})"},
      {"empty memo", SubMemo, "", "null"},
      {"empty binary", SubBinary, "", "null"},
  };
  const TRecordJson values(0, 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFieldDescriptor field = Field(TypeBlob, c.SubType);
    // A memo is stored as single-byte text, so the non-empty memo case uses the single-byte form
    // of its text, with one byte each for ü and ß. The JSON dumped from it holds the same
    // characters as UTF-8. Formatted memo text here is plain ASCII, so it needs no such change.
    std::string cp1252 = c.Contents;
    if (c.SubType == SubMemo && !cp1252.empty())
      cp1252 =
          "Gr\xFC\xDF"
          "e\r\nline two";
    const TJson dumped = values.BlobValue(field, cp1252);
    EXPECT_EQ(J(c.Dumped).dump(), dumped.dump());
    // BlobContents is the reverse of BlobValue; it must give back exactly the bytes that were
    // dumped.
    EXPECT_EQ(cp1252, values.BlobContents(field, dumped));
  }
  // Characters the single-byte code page lacks are refused for a memo. A plain string is refused
  // for a binary BLOB, which takes only the base64 object form.
  EXPECT_THROW(values.BlobContents(Field(TypeBlob, SubMemo), J(R"("日本")")), ERecordValueError);
  EXPECT_THROW(values.BlobContents(Field(TypeBlob, SubBinary), J(R"("text")")), ERecordValueError);
}

TEST(RecordJson, CsvCellsQuoteOnlyWhatNeedsIt) {
  struct TCase {
    const char* Given;
    const char* Cell;
  };
  // Null gives an empty cell. Quotes appear only around text holding a comma, a quote or a line
  // break, and inner quotes are doubled ("say ""hi"""). A base64 object gives its bare text.
  const TCase cases[] = {
      {"null", ""},
      {R"("plain")", "plain"},
      {R"("a,b")", R"("a,b")"},
      {R"("say \"hi\"")", R"("say ""hi""")"},
      {R"("two\nlines")", "\"two\nlines\""},
      {"1.5", "1.5"},
      {"-7", "-7"},
      {"true", "true"},
      {R"({"base64": "AQ=="})", "AQ=="},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Cell, TRecordJson::CsvCell(J(c.Given))) << c.Given;
  }
}

TEST(RecordJson, Base64BothWays) {
  struct TCase {
    std::string Bytes;
    const char* Text;
  };
  // The padding follows the input length modulo three: one byte gives two '=' ("f" gives "Zg=="),
  // two bytes give one, and three give none.
  const TCase cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF\xFE\x80", 4), "AP/+gA=="},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Text, EncodeBase64(c.Bytes));
    std::string back;
    EXPECT_TRUE(DecodeBase64(c.Text, back)) << c.Text;
    EXPECT_EQ(c.Bytes, back);
  }
  // Refused inputs: a length that is not a multiple of four, '=' before data, three '=', a
  // character outside the alphabet, data after padding, and a space.
  for (const char* bad : {"abc", "ab=c", "a===", "Zm9v!A==", "Zg==Zg==", "Z m9"}) {
    std::string back;
    EXPECT_FALSE(DecodeBase64(bad, back)) << bad;
  }
}

}  // namespace
}  // namespace strata::tool
