// The index file of a created table opens and passes the index file's own
// verification, with every index definition stored as asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/IndexFile.h"
#include "engine/files/TableCreator.h"

namespace strata {
namespace {

// Creates an in-memory table with three secondary indexes, then opens its index file directly and
// checks how each definition was stored.
TEST(TableCreatorIndexTest, CreatedIndexFileVerifies) {
  const std::vector<TFieldDef> fields = {
      {.Name = "WSN", .Type = TypeInteger},
      {.Name = "UWI", .Type = TypeString, .Size = 20},
      {.Name = "DEPTH", .Type = TypeFloat},
      {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo},
  };
  const std::vector<TIndexDef> indexes = {
      {.Name = "ByUwi",
       .Fields = {"UWI"},
       .Unique = true,
       .CaseInsensitive = true,
       .Compression = CompressFull},
      {.Name = "ByDepth",
       .Fields = {"DEPTH", "WSN"},
       .DescendingFields = {true, false},
       .Compression = CompressDupByte},
      {.Name = "Backwards", .Fields = {"WSN"}, .Descending = true},
  };
  TTableOptions options;
  options.InMemory = true;
  CreateTable("idxdb", "WELL", fields, {"WSN"}, indexes, options);

  // The same definition is validated again under another name, only to get the laid-out fields
  // that SetTableContext needs.
  const TTableDefinition table =
      ValidateTableDefinition("idxdb", "WELL2", fields, {"WSN"}, indexes, options);
  TIndexFile file;
  file.InMemory = true;
  file.FileName = TableFilePath("idxdb", "WELL", kIndexFileExtension);
  file.SetTableContext(table.Fields, 0, 0);
  file.Open();
  EXPECT_NO_THROW(file.VerifyIndexHeader());
  const TIndexFileHeader& header = file.Header();
  EXPECT_EQ(3, header.SecondaryCount);
  // The primary key on the integer WSN takes five bytes.
  EXPECT_EQ(5, header.Descriptors[0].KeyLength);
  const TIndexDescriptor& by_uwi = header.Descriptors[1];
  // 22 is 1 plus the 21 of the string; the non-unique ByName in the creator tests adds four more,
  // giving 26.
  EXPECT_EQ(22, by_uwi.KeyLength);  // unique: no row-id suffix
  EXPECT_TRUE(by_uwi.CaseInsensitive);
  EXPECT_EQ(CompressFull, by_uwi.Compression);
  const TIndexDescriptor& by_depth = header.Descriptors[2];
  // That is 9 for the float and 5 for the integer, plus 4 because the index is not unique.
  EXPECT_EQ(9 + 5 + 4, by_depth.KeyLength);
  EXPECT_EQ(1, by_depth.DescendingFields[0]);
  EXPECT_EQ(0, by_depth.DescendingFields[1]);
  // Field numbers are one-based in definition order, so DEPTH is 3 and WSN is 1.
  EXPECT_EQ(3, by_depth.FieldNumbers[0]);
  EXPECT_EQ(1, by_depth.FieldNumbers[1]);
  EXPECT_EQ(CompressDupByte, by_depth.Compression);
  const TIndexDescriptor& backwards = header.Descriptors[3];
  EXPECT_TRUE(backwards.Descending);
  // Descending on the whole index shows up as a descending flag on its single field.
  EXPECT_EQ(1, backwards.DescendingFields[0]);
  file.Close();
}

TEST(TableCreatorIndexTest, TableWithoutPrimaryKey) {
  const std::vector<TFieldDef> fields = {{.Name = "A", .Type = TypeSmallInt}};
  TTableOptions options;
  options.InMemory = true;
  // With an empty primary key list, the index file records NoPrimaryKey and holds only the one
  // secondary, ByA.
  CreateTable("idxdb", "NOKEY", fields, {}, {{.Name = "ByA", .Fields = {"A"}}}, options);
  const TTableDefinition table = ValidateTableDefinition("idxdb", "X", fields, {}, {}, options);
  TIndexFile file;
  file.InMemory = true;
  file.FileName = TableFilePath("idxdb", "NOKEY", kIndexFileExtension);
  file.SetTableContext(table.Fields, 0, 0);
  file.Open();
  EXPECT_NO_THROW(file.VerifyIndexHeader());
  EXPECT_TRUE(file.NoPrimaryKey());
  EXPECT_EQ(1, file.Header().SecondaryCount);
  file.Close();
}

}  // namespace
}  // namespace strata
