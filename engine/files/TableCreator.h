// Creating a new table: its data file, index file and, when the table has
// BLOB fields, its BLOB file, from field and index definitions.
//
// CreateTable validates the whole definition first (field and index limits,
// names, types, value texts, key lengths, options) and raises the first
// failure with its engine code and the names that locate it; nothing is
// written when validation fails. A failure while writing removes the files
// created so far. The created files hold their headers and descriptors, so a
// new table opens and verifies at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/FieldTypes.h"
#include "engine/base/PathText.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexDescriptor.h"

namespace strata {

// One field of a new table.
struct TFieldDef {
  std::string Name;
  uint8_t Type = TypeNone;    // TFieldType
  uint8_t SubType = SubNone;  // TFieldSubType
  int Size = 0;               // 1..250 for strings, bytes and varbytes; else 0
  int Decimals = 0;           // BCD fields only
  bool Required = false;
  uint8_t CharCase = CharCaseAsGiven;
  std::string MinValue;  // texts in the engine's text forms; empty = none
  std::string MaxValue;
  std::string DefaultValue;
};

// One index of a new table. Fields are named; DescendingFields, when given,
// has one entry per field and overrides Descending field by field.
struct TIndexDef {
  std::string Name;
  std::vector<std::string> Fields;
  bool Primary = false;  // the primary index: named fields, always unique
  bool Unique = false;
  bool CaseInsensitive = false;
  bool Descending = false;
  std::vector<bool> DescendingFields;
  uint8_t Compression = CompressNone;
};

inline constexpr uint16_t kDefaultUserMajorVersion = 1;
// Block size of new BLOB files unless the options ask for another.
inline constexpr uint32_t kNewTableBlobBlockSize = 512;

struct TTableOptions {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  uint32_t BlobBlockSize = kNewTableBlobBlockSize;  // 0 also means 512
  std::string Description;                          // cut to 50 characters
  bool Encrypted = false;
  std::string Password;  // 1..15 characters after trimming when Encrypted
  uint16_t UserMajorVersion = kDefaultUserMajorVersion;
  uint16_t UserMinorVersion = 0;
  bool InMemory = false;  // create in-memory files
};

// A validated definition, laid out as it will be stored.
struct TTableDefinition {
  std::vector<TFieldDescriptor> Fields;  // numbered 1..n with offsets assigned
  TIndexDescriptor PrimaryIndex;         // FieldCount 0: no primary key
  std::vector<TIndexDescriptor> SecondaryIndexes;
  int64_t RecordSize = 0;
  int BlobFieldCount = 0;
  uint32_t BlobBlockSize = kNewTableBlobBlockSize;
};

// Checks a definition and lays it out; raises the first violation. The
// primary key comes from primary_key_fields or from one index marked Primary.
TTableDefinition ValidateTableDefinition(const std::string& directory,
                                         const std::string& table_name,
                                         const std::vector<TFieldDef>& fields,
                                         const std::vector<std::string>& primary_key_fields,
                                         const std::vector<TIndexDef>& indexes,
                                         const TTableOptions& options);

// Creates the table's files in directory ("<dir>/<table>.DAT", ".IDX", ".BLB").
// An existing data file of that name raises STRATA_TABLEEXISTS.
void CreateTable(const std::string& directory, const std::string& table_name,
                 const std::vector<TFieldDef>& fields,
                 const std::vector<std::string>& primary_key_fields,
                 const std::vector<TIndexDef>& indexes, const TTableOptions& options = {});

// The path of a table file: directory, table name and extension (".DAT" ...).
std::string TableFilePath(const std::string& directory, const std::string& table_name,
                          const char* extension);

}  // namespace strata
