// Tests of the field definitions made from engine field descriptions: the
// type mapping and unique names.
#include "components/FieldDefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strata {
namespace {

// Builds a descriptor from only the values MapFieldDescriptor reads in these tests; size and
// decimals default to 0 for types that ignore them.
TFieldDescriptor Described(const std::string& name, uint8_t type, uint8_t sub_type = SubNone,
                           uint8_t size = 0, uint8_t decimals = 0) {
  TFieldDescriptor descriptor;
  descriptor.Name = name;
  descriptor.DataType = type;
  descriptor.SubType = sub_type;
  descriptor.Size = size;
  descriptor.Decimals = decimals;
  return descriptor;
}

// Every case is described with size 12, so the expected Size shows which types keep the described
// size: only the text and byte kinds keep 12, and every other type maps to size 0.
TEST(FieldDefsTest, EngineTypesMapToFieldTypes) {
  struct TCase {
    const char* Name;
    uint8_t Type;
    uint8_t SubType;
    TDataFieldType Expected;
    int Size;
  };
  // A fixed subtype turns string, bytes and variable bytes alike into ftFixedChar, and a BLOB
  // subtype with no mapping of its own falls back to ftBlob.
  const TCase cases[] = {
      {"fixed text", TypeString, SubFixed, ftFixedChar, 12},
      {"text", TypeString, SubNone, ftString, 12},
      {"date", TypeDate, SubNone, ftDate, 0},
      {"memo", TypeBlob, SubMemo, ftMemo, 0},
      {"formatted memo", TypeBlob, SubFormattedMemo, ftFmtMemo, 0},
      {"graphic", TypeBlob, SubGraphic, ftGraphic, 0},
      {"typed binary", TypeBlob, SubTypedBinary, ftTypedBinary, 0},
      {"binary", TypeBlob, SubBinary, ftBlob, 0},
      {"BLOB of another subtype", TypeBlob, SubBinaryVariant27, ftBlob, 0},
      {"boolean", TypeBoolean, SubNone, ftBoolean, 0},
      {"16-bit", TypeSmallInt, SubNone, ftSmallint, 0},
      {"auto-increment", TypeInteger, SubAutoInc, ftAutoInc, 0},
      {"32-bit", TypeInteger, SubNone, ftInteger, 0},
      {"money", TypeFloat, SubMoney, ftCurrency, 0},
      {"float", TypeFloat, SubNone, ftFloat, 0},
      {"fixed bytes", TypeBytes, SubFixed, ftFixedChar, 12},
      {"bytes", TypeBytes, SubNone, ftBytes, 12},
      {"time", TypeTime, SubNone, ftTime, 0},
      {"time stamp", TypeTimestamp, SubNone, ftDateTime, 0},
      {"word", TypeWord, SubNone, ftWord, 0},
      {"32-bit unsigned", TypeLongWord, SubNone, ftInteger, 0},
      {"fixed variable bytes", TypeVarBytes, SubFixed, ftFixedChar, 12},
      {"variable bytes", TypeVarBytes, SubNone, ftVarBytes, 12},
      {"64-bit", TypeLargeInt, SubNone, ftLargeint, 0},
      {"64-bit, second code", kEngineTypeLargeIntAlt, SubNone, ftLargeint, 0},
      {"ADT", kEngineTypeAdt, SubNone, ftADT, 0},
      {"array", kEngineTypeArray, SubNone, ftArray, 0},
      {"reference", kEngineTypeReference, SubNone, ftReference, 0},
      {"dataset", kEngineTypeDataSet, SubNone, ftDataSet, 0},
  };
  for (const TCase& c : cases) {
    const auto def = MapFieldDescriptor(Described("F", c.Type, c.SubType, 12));
    ASSERT_TRUE(def.has_value()) << c.Name;
    EXPECT_EQ(c.Expected, def->DataType) << c.Name;
    EXPECT_EQ(c.Size, def->Size) << c.Name;
  }
  // For BCD the described size is 0 and decimals 4, yet the def gets Size 4 (from the decimals)
  // and a Precision of 32.
  const auto bcd = MapFieldDescriptor(Described("B", TypeBcd, SubNone, 0, 4));
  ASSERT_TRUE(bcd.has_value());
  EXPECT_EQ(ftBCD, bcd->DataType);
  EXPECT_EQ(32, bcd->Precision);
  EXPECT_EQ(4, bcd->Size);
  // These are type codes for which MapFieldDescriptor gives no value; code 0 is among them.
  for (uint8_t none : {0, 14, 16, 17, 24, 200}) {
    EXPECT_FALSE(MapFieldDescriptor(Described("N", none)).has_value()) << int{none};
  }
}

// Duplicate names are found ignoring case and get "_1", "_2" and so on until the result is unused.
// "wsn" becomes "wsn_1" and keeps its own case. The second "WSN" finds "_1" taken and becomes
// "WSN_2". "WSN_1" then clashes with "wsn_1" and becomes "WSN_1_1". The extended field "X" gets no
// def, so five names come out of six descriptors.
TEST(FieldDefsTest, NamesMetAgainGetANumber) {
  const std::vector<TDataFieldDef> defs =
      BuildFieldDefs({Described("WSN", TypeInteger), Described("NAME", TypeString, SubNone, 5),
                      Described("wsn", TypeInteger), Described("X", TypeExtended),
                      Described("WSN", TypeDate), Described("WSN_1", TypeDate)});
  std::vector<std::string> names;
  for (const TDataFieldDef& def : defs) names.push_back(def.Name);
  EXPECT_EQ((std::vector<std::string>{"WSN", "NAME", "wsn_1", "WSN_2", "WSN_1_1"}), names);
}

}  // namespace
}  // namespace strata
