// Helpers of the strata-tool tests: a temporary folder, a well table created
// from a JSON schema, records added through the file objects (record cache,
// index insertion including "Sys Deleted", BLOB chains), and byte patches of
// the table files.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/BlobBuffer.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/IndexTree.h"
#include "engine/files/TableCreator.h"
#include "engine/lang/TextForms.h"
#include "support/TempFolder.h"
#include "tools/lib/TableSchema.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool::testing {

// The tool tests' folder: the shared temporary folder with the tool's prefix.
class TTempDir : public strata_test::TTempFolder {
 public:
  TTempDir() : TTempFolder("strata-tool-") {}
};

inline void WriteText(const std::string& path, const std::string& text) {
  strata_test::WriteFile(path, text);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The result of one tool run.
struct TToolRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline TToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  TToolRun run;
  run.Status = RunStrataTool(args, out, err);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

// The UWI of each record a dump of the table prints, in its order; extra
// holds the order and password options.
inline std::vector<std::string> DumpedUwis(const std::string& table,
                                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"dump", table};
  args.insert(args.end(), extra.begin(), extra.end());
  const TToolRun run = RunTool(args);
  EXPECT_EQ(kExitOk, run.Status) << run.Err;
  std::vector<std::string> uwis;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) {
    uwis.push_back(nlohmann::json::parse(line)["UWI"]);
  }
  return uwis;
}

// UWI string key, WELL_NAME, an auto-increment WSN, two floats, a date, a
// memo; secondary indexes ByName (non-unique, case-insensitive, compressed)
// and ByWsn.
inline const char* kWellSchema = R"({
  "description": "Well headers",
  "fields": [
    {"name": "UWI", "type": "string", "size": 20, "required": true, "charCase": "upper"},
    {"name": "WELL_NAME", "type": "string", "size": 40},
    {"name": "WSN", "type": "autoinc"},
    {"name": "ELEVATION", "type": "float", "default": 0},
    {"name": "TOTAL_DEPTH", "type": "money", "min": 0, "max": 15000},
    {"name": "SPUD_DATE", "type": "date"},
    {"name": "REMARKS", "type": "memo"}
  ],
  "primaryKey": ["UWI"],
  "indexes": [
    {"name": "ByName", "fields": ["WELL_NAME"], "caseInsensitive": true, "compression": "dup"},
    {"name": "ByWsn", "fields": ["WSN"], "unique": true}
  ],
  "blobBlockSize": 128,
  "userMajorVersion": 2,
  "userMinorVersion": 3
})";

inline void CreateFromSchema(const std::string& dir, const std::string& name,
                             const std::string& schema_text) {
  const TTableSchema schema = ParseTableSchema(nlohmann::json::parse(schema_text));
  CreateTable(dir, name, schema.Fields, schema.PrimaryKey, schema.Indexes, schema.Options);
}

// Adds records to a closed table through the file objects, the way the
// cursor layer will: a slot from the record cache, the field values, the
// BLOB chains, the keys of every index and "Sys Deleted", the live count.
// Close (or the destructor) writes everything back.
class TTableWriter {
 public:
  TTableWriter(const std::string& dir, const std::string& name) {
    data_.FileName = TableFilePath(dir, name, kDataFileExtension);
    data_.Open();
    for (int i = 1; i <= data_.FieldCount(); ++i) fields_.push_back(data_.Field(i));
    index_.FileName = TableFilePath(dir, name, kIndexFileExtension);
    index_.Encrypted = data_.Encrypted();
    index_.SetTableContext(fields_, data_.LanguageId(), data_.SortId());
    index_.Open();
    data_.HasPrimaryKey = !index_.NoPrimaryKey();
    if (data_.BlobFieldCount() > 0) {
      blob_.FileName = TableFilePath(dir, name, kBlobFileExtension);
      blob_.BlockSize = data_.BlobBlockSize();
      blob_.Encrypted = data_.Encrypted();
      blob_.Open();
    }
  }
  ~TTableWriter() { Close(); }

  // Values by field name in the engine's text forms; memo values are the text.
  int32_t Add(const std::map<std::string, std::string>& values) {
    TRecord* record = nullptr;
    if (!data_.AllocateRecord(record)) return 0;
    record->InitImage(true);
    TRecordImage image = record->Image();
    for (const auto& [name, value] : values) {
      TFieldDescriptor field;
      int position = 0;
      if (!data_.FindFieldByName(name, field, position)) continue;
      switch (field.DataType) {
        case TypeString:
          image.SetString(field, value);
          break;
        case TypeFloat:
          image.SetDouble(field, ParseEngineFloat(value));
          break;
        case TypeDate:
          image.SetDate(field, ParseEngineDate(value));
          break;
        case TypeBlob: {
          TBlobBuffer buffer;
          buffer.OwnerId = data_.NextBlobOwnerId();
          buffer.Value.assign(value.begin(), value.end());
          buffer.SaveBlob(blob_);
          image.SetBlobReference(field, {buffer.FirstBlock, buffer.OwnerId});
          break;
        }
        default:
          break;
      }
    }
    record->MarkDirty();
    InsertRecordKeys(index_, record->Data(), static_cast<size_t>(record->Size()),
                     record->RecordNumber());
    const int32_t number = record->RecordNumber();
    data_.ReleaseRecord(record);
    return number;
  }

  void Close() {
    if (!data_.IsOpen) return;
    data_.WriteBackRecords();
    data_.WriteHeader(false);
    index_.WriteBackPages();
    index_.WriteIndexHeader(false);
    if (blob_.IsOpen) {
      blob_.WriteBackBlocks();
      blob_.WriteHeader(false);
      blob_.Close();
    }
    index_.Close();
    data_.Close();
  }

  TDataFile& Data() { return data_; }
  TIndexFile& Index() { return index_; }

 private:
  TDataFile data_;
  TIndexFile index_;
  TBlobFile blob_;
  std::vector<TFieldDescriptor> fields_;
};

}  // namespace strata::tool::testing
