// Tests of the field objects: reading and writing every kind of field
// through the table component, null values, text forms and the values a
// field refuses.
#include "components/Field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/ComponentFixture.h"
#include "components/ValueText.h"
#include "engine/files/Codec.h"

namespace strata {
namespace {

// Uses one table with one field of each kind. SetUp leaves a new record appended with WSN 1, so
// each test can set fields without first posting.
class FieldTest : public strata_test::TComponentTest {
 protected:
  void SetUp() override {
    strata_test::TComponentTest::SetUp();
    CreateTable(temp_.Path(), "TYPES",
                {{.Name = "WSN", .Type = TypeInteger},
                 {.Name = "S", .Type = TypeString, .Size = 10},
                 {.Name = "D", .Type = TypeDate},
                 {.Name = "T", .Type = TypeTime},
                 {.Name = "TS", .Type = TypeTimestamp},
                 {.Name = "B", .Type = TypeBoolean},
                 {.Name = "SI", .Type = TypeSmallInt},
                 {.Name = "W", .Type = TypeWord},
                 {.Name = "F", .Type = TypeFloat},
                 {.Name = "BC", .Type = TypeBcd, .Decimals = 2},
                 {.Name = "L", .Type = TypeLargeInt},
                 {.Name = "BY", .Type = TypeBytes, .Size = 4}},
                {"WSN"}, {});
    // The fixture owns the component, so this pointer stays valid until TearDown clears the
    // tables.
    table_ = &Table("TYPES");
    table_->Open();
    table_->Append();
    table_->FieldByName("WSN").SetAsInteger(1);
  }

  TField& F(const char* name) { return table_->FieldByName(name); }

  TStrataTable* table_ = nullptr;
};

TEST_F(FieldTest, ValuesReadBackInEveryForm) {
  struct TCase {
    const char* Name;
    const char* Field;
    std::function<void(TField&)> Set;
    std::string Text;
    double Float;
    int32_t Integer;
  };
  const std::vector<TCase> cases = {
      {"text", "S", [](TField& f) { f.SetAsString("42"); }, "42", 42, 42},
      {"text cut to its size", "S", [](TField& f) { f.SetAsString("0123456789AB"); }, "0123456789",
       123456789, 123456789},
      {"date", "D", [](TField& f) { f.SetAsDateTime(45000); }, "2023-03-15", 45000, 45000},
      {"date from text", "D", [](TField& f) { f.SetAsString("2024-02-29"); }, "2024-02-29", 45351,
       45351},
      {"time", "T", [](TField& f) { f.SetAsDateTime(0.5); }, "12:00:00", 0.5, 1},
      {"time stamp at midnight", "TS", [](TField& f) { f.SetAsDateTime(45000); }, "2023-03-15",
       45000, 45000},
      {"time stamp before 1899-12-30", "TS", [](TField& f) { f.SetAsDateTime(-1.25); },
       "1899-12-29 06:00:00", -1.25, -1},
      {"time stamp from text", "TS", [](TField& f) { f.SetAsString("2023-03-15 18:00:00"); },
       "2023-03-15 18:00:00", 45000.75, 45001},
      {"boolean", "B", [](TField& f) { f.SetAsBoolean(true); }, "True", 1, 1},
      {"boolean from text", "B", [](TField& f) { f.SetAsString("false"); }, "False", 0, 0},
      {"16-bit", "SI", [](TField& f) { f.SetAsInteger(-5); }, "-5", -5, -5},
      {"word", "W", [](TField& f) { f.SetAsInteger(65535); }, "65535", 65535, 65535},
      {"float", "F", [](TField& f) { f.SetAsFloat(0.1); }, "0.1", 0.1, 0},
      {"missing value", "F", [](TField& f) { f.SetAsFloat(1.0e30); }, "1E30", 1.0e30, 0},
      {"small float", "F", [](TField& f) { f.SetAsString("-2.5E-5"); }, "-2.5E-5", -2.5e-5, 0},
      {"BCD", "BC", [](TField& f) { f.SetAsFloat(-3.25); }, "-3.25", -3.25, -3},
      {"64-bit", "L", [](TField& f) { f.SetAsLargeInt(int64_t{1} << 40); }, "1099511627776",
       1099511627776.0, 0},
      {"bytes", "BY", [](TField& f) { f.SetAsString("ab"); }, std::string("ab\0\0", 4), 0, 0},
  };
  for (const TCase& c : cases) {
    TField& field = F(c.Field);
    c.Set(field);
    EXPECT_FALSE(field.IsNull()) << c.Name;
    EXPECT_EQ(c.Text, field.AsString()) << c.Name;
    // An expected 0 means the form is not checked, so a case whose true value is 0 is never
    // compared in that form.
    if (c.Float != 0) {
      EXPECT_DOUBLE_EQ(c.Float, field.AsFloat()) << c.Name;
    }
    if (c.Integer != 0) {
      EXPECT_EQ(c.Integer, field.AsInteger()) << c.Name;
    }
  }
  // Posting and then finding key 1 reloads the record, so the checks below read stored values, not
  // the edit buffer.
  table_->Post();
  EXPECT_TRUE(table_->FindKey({1}));
  // TS was last set by the "time stamp from text" case to 18:00, three quarters of day 45000.
  EXPECT_DOUBLE_EQ(45000.75, F("TS").AsDateTime());
  EXPECT_EQ("-3.25", F("BC").AsString());
  // Dates are stored as day numbers: 1899-12-30 is 693594.
  uint8_t stored[8] = {};
  // Reads D's raw stored bytes through the cursor. D was last set to 2024-02-29, day 45351.
  ASSERT_TRUE(table_->Cursor().GetFieldValue(F("D").FieldNo(), table_->ActiveBuffer(), stored));
  // 693594 + 45351 = 738945, held as a little-endian 32-bit integer.
  EXPECT_EQ(693594 + 45351, DecodeI32LE(stored));
}

// On the freshly appended record, only WSN has a value. A null field reads as empty text, zero and
// false.
TEST_F(FieldTest, NullFieldsReadAsEmptyAndZero) {
  for (const auto& field : table_->Fields()) {
    if (field->FieldName() == "WSN") continue;
    EXPECT_TRUE(field->IsNull()) << field->FieldName();
    EXPECT_EQ("", field->AsString()) << field->FieldName();
    EXPECT_EQ(0, field->AsInteger()) << field->FieldName();
    EXPECT_EQ(0.0, field->AsFloat()) << field->FieldName();
    EXPECT_FALSE(field->AsBoolean()) << field->FieldName();
  }
  // Assigning empty text makes a field null again, and so does Clear.
  F("F").SetAsFloat(2);
  F("F").SetAsString("");
  EXPECT_TRUE(F("F").IsNull());
  F("S").SetAsString("x");
  F("S").Clear();
  EXPECT_TRUE(F("S").IsNull());
}

// Each case compares the exact component error text. ErrorOf returns empty text when no
// EDatabaseError is raised, so a missing error shows up as an empty message.
TEST_F(FieldTest, ValuesAFieldRefuses) {
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    std::string Message;
  };
  // In the last case the assignment itself succeeds; only reading "x1" as an integer raises the
  // error.
  const std::vector<TCase> cases = {
      {"16-bit out of range", [&] { F("SI").SetAsInteger(40000); },
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"negative word", [&] { F("W").SetAsInteger(-1); },
       "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"no such day", [&] { F("D").SetAsString("2023-02-29"); },
       "'2023-02-29' is not a valid value for field 'D'"},
      {"not a number", [&] { F("F").SetAsString("1.2.3"); },
       "'1.2.3' is not a valid value for field 'F'"},
      {"not a flag", [&] { F("B").SetAsString("yes"); },
       "'yes' is not a valid value for field 'B'"},
      {"text read as an integer", [&] { F("S").SetAsString("x1"), F("S").AsInteger(); },
       "'x1' is not a valid value for field 'S'"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Message, ErrorOf(c.Action)) << c.Name;
  // The refused 40000 was not stored, so SI is still null.
  EXPECT_TRUE(F("SI").IsNull());
}

// The format settings are shared by every field. The texts are captured and the settings restored
// before any check, so later tests see the saved settings.
TEST_F(FieldTest, TextsFollowTheFormatSettings) {
  TFormatSettings& settings = FormatSettings();
  const TFormatSettings saved = settings;
  settings.DecimalSeparator = ',';
  settings.ShortDateFormat = "dd.mm.yyyy";
  settings.LongTimeFormat = "h:nn";
  F("F").SetAsString("2,5");
  // With "dd.mm.yyyy" this reads as 5 January. "h:nn" writes the hour without a leading zero, so
  // the same text comes back.
  F("TS").SetAsString("05.01.2024 7:30");
  const std::string float_text = F("F").AsString();
  const std::string stamp_text = F("TS").AsString();
  settings = saved;
  EXPECT_EQ("2,5", float_text);
  EXPECT_EQ("05.01.2024 7:30", stamp_text);
}

}  // namespace
}  // namespace strata
