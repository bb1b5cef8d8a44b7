// Tests of table creation: every refused definition raises its code with the
// names that locate it and leaves no file behind; accepted definitions give
// files that open and verify.
#include "engine/files/TableCreator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/Scramble.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

namespace fs = std::filesystem;

// One table definition, as CreateTable takes it, so each case can change a single part before
// creating.
struct TDefinition {
  std::vector<TFieldDef> Fields;
  std::vector<std::string> PrimaryKey;
  std::vector<TIndexDef> Indexes;
  TTableOptions Options;
};

// ID integer key, NAME string(20), NOTE memo, AMOUNT float; index ByName.
TDefinition BaseDefinition() {
  TDefinition d;
  d.Fields = {
      {.Name = "ID", .Type = TypeInteger},
      {.Name = "NAME", .Type = TypeString, .Size = 20, .CharCase = CharCaseUpper},
      {.Name = "NOTE", .Type = TypeBlob, .SubType = SubMemo},
      {.Name = "AMOUNT", .Type = TypeFloat, .SubType = SubMoney, .DefaultValue = "1.5"},
  };
  // With ID as the key, the primary index is on field 1, and ByName on field 2 is the only
  // secondary.
  d.PrimaryKey = {"ID"};
  d.Indexes = {{.Name = "ByName", .Fields = {"NAME"}, .CaseInsensitive = true}};
  return d;
}

// In the size sums below a string takes size + 2 bytes of the record, so a 250-character string
// takes 252.
TFieldDef StringField(const std::string& name, int size) {
  return {.Name = name, .Type = TypeString, .Size = size};
}

// gtest builds the fixture anew for each test, so folder_ and FileCount concern only the tables
// that one test made.
class TableCreatorTest : public ::testing::Test {
 protected:
  // A folder that could not be made stops the test before any table is created in it.
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }

  // The table is named T1 unless told otherwise, and every part of the definition is passed
  // through.
  void Create(const TDefinition& d, const std::string& name = "T1") {
    CreateTable(folder_.Path(), name, d.Fields, d.PrimaryKey, d.Indexes, d.Options);
  }

  size_t FileCount() const {
    // Every entry in the folder is counted, directories included, so leftovers from a failed
    // create show up here.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_.Path()), {}));
  }

  std::string Path(const char* extension, const std::string& name = "T1") const {
    return TableFilePath(folder_.Path(), name, extension);
  }

  // The stored index file header of table T1, read raw.
  void ReadIndexHeaderImage(std::vector<uint8_t>& image) const {
    // Exactly TIndexFileHeader::kSize bytes are read from the start of the file. An ASSERT inside
    // this void helper only returns from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    image.assign(TIndexFileHeader::kSize, 0);
    FILE* f = fopen(Path(".IDX").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(image.size(), fread(image.data(), 1, image.size(), f));
    fclose(f);
  }

  strata_test::TTempFolder folder_{"strata_creator_"};
};

TEST_F(TableCreatorTest, RefusedDefinitionsWriteNothing) {
  struct TCase {
    const char* Name;
    std::function<void(TDefinition&)> Change;
    TEngineErrorCode Code;
    // Cases that give no field or index name expect the error to carry an empty name.
    std::string FieldName;
    std::string IndexName;
  };
  const std::vector<TCase> cases = {
      {"no fields",
       [](TDefinition& d) { d.Fields.clear(), d.PrimaryKey.clear(), d.Indexes.clear(); },
       STRATA_FLDLIMIT},
      {"1025 fields",
       [](TDefinition& d) {
         // The four base fields plus 1021 more make the 1025 of the case name.
         for (int i = 0; i < 1021; ++i)
           d.Fields.push_back({.Name = "F" + std::to_string(i), .Type = TypeSmallInt});
       },
       STRATA_FLDLIMIT},
      {"empty field name", [](TDefinition& d) { d.Fields[1].Name = "  "; }, STRATA_INVALIDFIELDNAME,
       "  "},
      {"field name starting with a digit", [](TDefinition& d) { d.Fields[1].Name = "1NAME"; },
       STRATA_INVALIDFIELDNAME, "1NAME"},
      {"field name of 31 characters",
       [](TDefinition& d) { d.Fields[1].Name = std::string(31, 'N'); }, STRATA_INVALIDFIELDNAME,
       std::string(31, 'N')},
      {"duplicate field name", [](TDefinition& d) { d.Fields[3].Name = " name "; },
       STRATA_INVALIDFIELDNAME, " name "},
      {"type 0", [](TDefinition& d) { d.Fields[3].Type = TypeNone; }, STRATA_INVALIDFLDTYPE,
       "AMOUNT"},
      {"unknown type 16", [](TDefinition& d) { d.Fields[3].Type = 16; }, STRATA_INVALIDFLDTYPE,
       "AMOUNT"},
      {"string size 0", [](TDefinition& d) { d.Fields[1].Size = 0; }, STRATA_INVALIDFLDTYPE,
       "NAME"},
      {"string size 251", [](TDefinition& d) { d.Fields[1].Size = 251; }, STRATA_INVALIDFLDTYPE,
       "NAME"},
      {"size on an integer", [](TDefinition& d) { d.Fields[0].Size = 4; }, STRATA_INVALIDFLDTYPE,
       "ID"},
      {"memo subtype on an integer", [](TDefinition& d) { d.Fields[0].SubType = SubMemo; },
       STRATA_INVALIDFLDTYPE, "ID"},
      {"decimals on a float", [](TDefinition& d) { d.Fields[3].Decimals = 2; },
       STRATA_INVALIDFLDTYPE, "AMOUNT"},
      {"33 decimals",
       [](TDefinition& d) { d.Fields.push_back({.Name = "B", .Type = TypeBcd, .Decimals = 33}); },
       STRATA_INVALIDFLDTYPE, "B"},
      {"char case on an integer", [](TDefinition& d) { d.Fields[0].CharCase = CharCaseUpper; },
       STRATA_INVALIDFLDTYPE, "ID"},
      {"char case 3", [](TDefinition& d) { d.Fields[1].CharCase = 3; }, STRATA_INVALIDFLDTYPE,
       "NAME"},
      {"default not a number", [](TDefinition& d) { d.Fields[3].DefaultValue = "abc"; },
       STRATA_INVALIDVCHKSTRUCT, "AMOUNT"},
      {"minimum not a date",
       [](TDefinition& d) {
         // There is no 30 February, so this minimum is not a valid date.
         d.Fields.push_back({.Name = "D", .Type = TypeDate, .MinValue = "2003-02-30"});
       },
       STRATA_INVALIDVCHKSTRUCT, "D"},
      {"maximum of 51 characters",
       [](TDefinition& d) { d.Fields[1].MaxValue = std::string(51, 'x'); },
       STRATA_INVALIDVCHKSTRUCT, "NAME"},
      {"129 BLOB fields",
       [](TDefinition& d) {
         // Together with the base memo NOTE, 128 more BLOB fields make 129.
         for (int i = 0; i < 128; ++i)
           d.Fields.push_back({.Name = "M" + std::to_string(i), .Type = TypeBlob});
       },
       STRATA_BLOBLIMIT},
      {"block size 63", [](TDefinition& d) { d.Options.BlobBlockSize = 63; }, STRATA_BLOBLIMIT},
      {"block size 65536", [](TDefinition& d) { d.Options.BlobBlockSize = 65536; },
       STRATA_BLOBLIMIT},
      {"record of 65536 bytes",
       [](TDefinition& d) {
         d.Fields = {{.Name = "ID", .Type = TypeInteger}};  // 9 + 5
         // The sum is 14 for ID, plus 259 × 252 = 65268 for the strings, giving 65282. B1 then
         // adds 251 and B2 adds 3, so the record comes to 65536.
         for (int i = 0; i < 259; ++i)
           d.Fields.push_back(StringField("S" + std::to_string(i), 250));
         d.Fields.push_back({.Name = "B1", .Type = TypeBytes, .Size = 250});
         d.Fields.push_back({.Name = "B2", .Type = TypeBytes, .Size = 2});  // one byte too many
         // ByName names NAME, which this definition drops, so it is cleared to keep the record
         // size as the only fault.
         d.Indexes.clear();
       },
       STRATA_RECTOOBIG},
      {"encrypted without password", [](TDefinition& d) { d.Options.Encrypted = true; },
       STRATA_INVALIDPASSWORD},
      {"blank password",
       [](TDefinition& d) { d.Options.Encrypted = true, d.Options.Password = "   "; },
       STRATA_INVALIDPASSWORD},
      {"password of 16 characters",
       [](TDefinition& d) {
         d.Options.Encrypted = true, d.Options.Password = std::string(16, 'p');
       },
       STRATA_INVALIDPASSWORD},
      {"unknown language", [](TDefinition& d) { d.Options.LanguageId = 0x7FFF; },
       STRATA_CANNOTLOADLDDRV},
      {"key field unknown", [](TDefinition& d) { d.PrimaryKey = {"NOPE"}; }, STRATA_SEARCHCOLREQD,
       "NOPE", ""},
      {"BLOB key field", [](TDefinition& d) { d.PrimaryKey = {"NOTE"}; }, STRATA_SEARCHCOLREQD,
       "NOTE", ""},
      {"17 key fields", [](TDefinition& d) { d.PrimaryKey.assign(17, "ID"); }, STRATA_INDEXLIMIT},
      {"key of 523 bytes",
       [](TDefinition& d) {
         d.Fields.push_back(StringField("S1", 250));  // 252
         d.Fields.push_back(StringField("S2", 250));  // 252
         d.Fields.push_back(StringField("S3", 17));   // 19: 523 in all
         // The key is 252 + 252 + 19 = 523 bytes long.
         d.PrimaryKey = {"S1", "S2", "S3"};
       },
       STRATA_INVALIDKEY},
      {"key list and primary index",
       [](TDefinition& d) { d.Indexes.push_back({.Fields = {"ID"}, .Primary = true}); },
       STRATA_PRIMARYKEYREDEFINE},
      {"two primary indexes",
       [](TDefinition& d) {
         // With the key list cleared, the only clash left is between the two Primary indexes.
         d.PrimaryKey.clear();
         d.Indexes.push_back({.Fields = {"ID"}, .Primary = true});
         d.Indexes.push_back({.Fields = {"NAME"}, .Primary = true});
       },
       STRATA_PRIMARYKEYREDEFINE},
      {"secondary without name", [](TDefinition& d) { d.Indexes[0].Name = ""; },
       STRATA_INDEXNAMEREQUIRED},
      {"secondary name starting with a digit", [](TDefinition& d) { d.Indexes[0].Name = "9x"; },
       STRATA_INVALIDINDEXNAME, "", "9x"},
      {"duplicate secondary name",
       [](TDefinition& d) { d.Indexes.push_back({.Name = "BYNAME ", .Fields = {"AMOUNT"}}); },
       STRATA_INDEXEXISTS, "", "BYNAME"},
      {"31 secondary indexes",
       [](TDefinition& d) {
         // ByName plus 30 more make 31 secondaries, and the error names X29, the last one added.
         for (int i = 0; i < 30; ++i)
           d.Indexes.push_back({.Name = "X" + std::to_string(i), .Fields = {"ID"}});
       },
       STRATA_INDEXLIMIT, "", "X29"},
      {"secondary without fields", [](TDefinition& d) { d.Indexes[0].Fields.clear(); },
       STRATA_INDEXLIMIT, "", "ByName"},
      {"compression 4", [](TDefinition& d) { d.Indexes[0].Compression = 4; }, STRATA_INVALIDIDXDESC,
       "", "ByName"},
      {"descending flags for two of one field",
       [](TDefinition& d) {
         // ByName has only one field, so two descending flags cannot match it.
         d.Indexes[0].DescendingFields = {true, false};
       },
       STRATA_INVALIDIDXDESC, "", "ByName"},
      {"BLOB field in a secondary",
       [](TDefinition& d) { d.Indexes.push_back({.Name = "ByNote", .Fields = {"NOTE"}}); },
       STRATA_SEARCHCOLREQD, "NOTE", "ByNote"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the valid base, so its one change is the only fault.
    TDefinition d = BaseDefinition();
    c.Change(d);
    try {
      Create(d);
      // ADD_FAILURE lets the loop go on, so the file count below still runs for an accepted case.
      ADD_FAILURE() << "accepted";
    } catch (const EStrataEngineError& e) {
      EXPECT_EQ(c.Code, e.ErrorCode) << e.what();
      EXPECT_EQ("T1", e.TableName);
      // DatabaseName is the folder path that CreateTable was given.
      EXPECT_EQ(folder_.Path(), e.DatabaseName);
      EXPECT_EQ(c.FieldName, e.FieldName);
      EXPECT_EQ(c.IndexName, e.IndexName);
    }
    // No file may remain after a refusal, which also keeps one case's files from leaking into the
    // next case's count.
    EXPECT_EQ(0u, FileCount());
  }
}

TEST_F(TableCreatorTest, MessagesNameFieldIndexAndTable) {
  TDefinition d = BaseDefinition();
  // NOTE is a memo, and BLOB fields are refused in an index.
  d.Indexes.push_back({.Name = "ByNote", .Fields = {"NOTE"}});
  try {
    Create(d);
    FAIL() << "accepted";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ("Invalid field 'NOTE' specified for the index 'ByNote' in the table 'T1'",
              e.MessageText);
  }
  d = BaseDefinition();
  d.Fields[1].Name = "2ND";
  try {
    Create(d);
    FAIL() << "accepted";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ("Invalid or duplicate field name '2ND' specified for the table 'T1'", e.MessageText);
  }
}

TEST_F(TableCreatorTest, CreatedTableOpensAndVerifies) {
  TDefinition d = BaseDefinition();
  d.Options.Description = "Well headers";
  d.Options.UserMajorVersion = 3;
  d.Options.UserMinorVersion = 7;
  d.Options.BlobBlockSize = 1024;
  Create(d);
  ASSERT_EQ(3u, FileCount());
  EXPECT_EQ(127 + 768 * 4, fs::file_size(Path(".DAT")));
  EXPECT_EQ(4096u, fs::file_size(Path(".IDX")));
  EXPECT_EQ(512u, fs::file_size(Path(".BLB")));

  TDataFile data;
  data.FileName = Path(".DAT");
  data.Open();
  EXPECT_NO_THROW(data.VerifyHeader());
  EXPECT_EQ(1, data.ChangeCount());
  EXPECT_EQ(1, data.NextRecordNumber());
  EXPECT_EQ(4, data.FieldCount());
  EXPECT_EQ(1, data.BlobFieldCount());
  EXPECT_EQ(1024u, data.BlobBlockSize());
  // The record adds up to 9 + 5, then 22 for NAME, then 9 each for NOTE and AMOUNT, which is why
  // NAME starts at offset 14.
  EXPECT_EQ(9 + 5 + 22 + 9 + 9, data.RecordSize());
  EXPECT_EQ("Well headers", data.GetDescription());
  EXPECT_EQ(3, data.Header().UserMajorVersion);
  EXPECT_EQ(7, data.Header().UserMinorVersion);
  EXPECT_EQ("", data.GetPassword());
  const TFieldDescriptor& name = data.Field(2);
  EXPECT_EQ("NAME", name.Name);
  EXPECT_EQ(2, name.FieldNo);
  EXPECT_EQ(14, name.Offset);
  // PhysicalSize 21 plus the byte at Offset makes the 22 bytes that NAME takes in the record size.
  EXPECT_EQ(21, name.PhysicalSize);
  EXPECT_EQ(CharCaseUpper, name.CharCase);
  EXPECT_EQ("1.5", data.Field(4).DefaultValue);
  EXPECT_EQ(SubMoney, data.Field(4).SubType);
  data.Close();

  // The index header, read raw: primary on ID, ByName non-unique.
  std::vector<uint8_t> image;
  ASSERT_NO_FATAL_FAILURE(ReadIndexHeaderImage(image));
  TIndexFileHeader header;
  // Decode reports whether it could read the image, and the test stops here before checking the
  // fields of a header it could not read.
  ASSERT_TRUE(header.Decode(image.data()));
  EXPECT_EQ(1, header.ChangeCount);
  EXPECT_EQ(1, header.SecondaryCount);
  EXPECT_FALSE(header.NoPrimaryKey);
  EXPECT_EQ(5, header.Descriptors[0].KeyLength);
  EXPECT_TRUE(header.Descriptors[0].Unique);
  EXPECT_EQ(1, header.Descriptors[0].FieldNumbers[0]);
  EXPECT_EQ("ByName", header.Descriptors[1].Name);
  // One byte plus the 21 of NAME, plus four because ByName is not unique.
  EXPECT_EQ(1 + 21 + 4, header.Descriptors[1].KeyLength);
  EXPECT_TRUE(header.Descriptors[1].CaseInsensitive);
  EXPECT_EQ(2, header.Descriptors[1].FieldNumbers[0]);
  // Slot 31 holds an entry named "Sys Deleted", even though only one secondary was defined.
  EXPECT_EQ("Sys Deleted", header.Descriptors[31].Name);

  TBlobFile blob;
  blob.FileName = Path(".BLB");
  blob.BlockSize = 1024;
  blob.Open();
  EXPECT_NO_THROW(blob.VerifyBlobHeader());
  EXPECT_EQ(1, blob.Header().ChangeCount);
  EXPECT_EQ(1, blob.Header().NextBlockNumber);
  blob.Close();
}

TEST_F(TableCreatorTest, TableWithoutBlobsOrKeyAndLargestRecord) {
  TDefinition d;
  d.Fields = {{.Name = "ID", .Type = TypeInteger}};
  for (int i = 0; i < 259; ++i) d.Fields.push_back(StringField("S" + std::to_string(i), 250));
  d.Fields.push_back({.Name = "B1", .Type = TypeBytes, .Size = 250});
  d.Fields.push_back({.Name = "B2", .Type = TypeBytes, .Size = 1});  // 65,535 bytes in all
  Create(d);
  EXPECT_EQ(2u, FileCount());  // no BLOB file
  TDataFile data;
  data.FileName = Path(".DAT");
  data.Open();
  EXPECT_NO_THROW(data.VerifyHeader());
  // The sum is 14 for ID, plus 259 × 252 for the strings, plus 251 for B1 and 2 for B2. That gives
  // 65535, one byte below the record the 65536 case refuses.
  EXPECT_EQ(65535, data.RecordSize());
  data.Close();
  std::vector<uint8_t> image;
  ASSERT_NO_FATAL_FAILURE(ReadIndexHeaderImage(image));
  TIndexFileHeader header;
  header.Decode(image.data());
  EXPECT_TRUE(header.NoPrimaryKey);
  // Without a key, the primary descriptor holds no fields.
  EXPECT_EQ(0, header.Descriptors[0].FieldCount);
}

TEST_F(TableCreatorTest, OnlyAnAutoIncrementField) {
  TDefinition d;
  d.Fields = {{.Name = "RID", .Type = TypeInteger, .SubType = SubAutoInc}};
  d.PrimaryKey = {"RID"};
  Create(d);
  TDataFile data;
  data.FileName = Path(".DAT");
  data.Open();
  EXPECT_NO_THROW(data.VerifyHeader());
  // Alone, the auto-increment key sits at offset 5 and the record is 9 bytes, so the field takes
  // four bytes.
  EXPECT_EQ(9, data.RecordSize());
  EXPECT_EQ(5, data.Field(1).Offset);
  data.Close();
}

TEST_F(TableCreatorTest, EncryptedTableKeepsItsPasswordAndScramblesItsFiles) {
  TDefinition d = BaseDefinition();
  d.Options.Encrypted = true;
  d.Options.Password = " secret ";
  d.Options.Description = "hidden";
  Create(d);
  TDataFile data;
  data.FileName = Path(".DAT");
  data.Open();
  EXPECT_NO_THROW(data.VerifyHeader());
  EXPECT_TRUE(data.Encrypted());
  // Spaces around the password are dropped, so " secret " is read back as "secret".
  EXPECT_EQ("secret", data.GetPassword());
  EXPECT_EQ("hidden", data.GetDescription());
  EXPECT_EQ("NAME", data.Field(2).Name);
  data.Close();
  // The BLOB header is stored scrambled: a plain read sees no format byte 5.
  TBlobFile plain;
  plain.FileName = Path(".BLB");
  EXPECT_THROW(plain.Open(), EStrataEngineError);
  TBlobFile blob;
  blob.FileName = Path(".BLB");
  blob.Encrypted = true;
  blob.Open();
  EXPECT_NO_THROW(blob.VerifyBlobHeader());
  blob.Close();
}

TEST_F(TableCreatorTest, ExistingTableIsLeftAlone) {
  TDefinition d = BaseDefinition();
  Create(d);
  // The size is taken before the second attempt, so a refused create that changed the existing
  // file would show here.
  const auto size = fs::file_size(Path(".DAT"));
  d.Fields.push_back({.Name = "EXTRA", .Type = TypeSmallInt});
  try {
    Create(d);
    FAIL() << "accepted";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(STRATA_TABLEEXISTS, e.ErrorCode);
  }
  EXPECT_EQ(size, fs::file_size(Path(".DAT")));
  // Another name in the same folder is fine; so is an empty name refused.
  EXPECT_NO_THROW(Create(d, "T2"));
  try {
    Create(d, " ");
    FAIL() << "accepted";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(STRATA_OSENOENT, e.ErrorCode);
  }
}

TEST_F(TableCreatorTest, FailureWhileWritingRemovesTheFilesMadeSoFar) {
  // A folder in the way of the index file: the data file is made first and
  // must be gone again after the failure.
  fs::create_directory(Path(".IDX"));
  EXPECT_THROW(Create(BaseDefinition()), EStrataEngineError);
  EXPECT_FALSE(fs::exists(Path(".DAT")));
  EXPECT_FALSE(fs::exists(Path(".BLB")));
  // Only the directory put in the way remains.
  EXPECT_EQ(1u, FileCount());
  // A missing folder fails before anything exists.
  try {
    // This call leaves out the options argument, unlike Create.
    CreateTable(folder_.Path() + "/missing", "T1", BaseDefinition().Fields, {"ID"}, {});
    FAIL() << "accepted";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(STRATA_OSENOENT, e.ErrorCode);
  }
  // The missing folder is not made along the way either.
  EXPECT_FALSE(fs::exists(folder_.Path() + "/missing"));
}

TEST_F(TableCreatorTest, InMemoryTable) {
  TDefinition d = BaseDefinition();
  d.Options.InMemory = true;
  // The in-memory table is found by the name memdb and the table name, not by anything in the test
  // folder.
  CreateTable("memdb", "MEM1", d.Fields, d.PrimaryKey, d.Indexes, d.Options);
  // Nothing is written to the test folder.
  EXPECT_EQ(0u, FileCount());
  TDataFile data;
  data.InMemory = true;
  data.FileName = TableFilePath("memdb", "MEM1", kDataFileExtension);
  data.Open();
  EXPECT_NO_THROW(data.VerifyHeader());
  EXPECT_EQ(4, data.FieldCount());
  data.Close();
  TBlobFile blob;
  blob.InMemory = true;
  blob.FileName = TableFilePath("memdb", "MEM1", kBlobFileExtension);
  blob.Open();
  EXPECT_NO_THROW(blob.VerifyBlobHeader());
  blob.Close();
}

}  // namespace
}  // namespace strata
