// The JSON schema from which `create` builds a table, and its mapping onto
// the engine's field and index definitions.
//
// {"fields": [{"name", "type", "size", "decimals", "required",
//              "charCase": "upper"|"lower", "min", "max", "default"}],
//  "primaryKey": [field names], "indexes": [{"name", "fields", "unique",
//  "caseInsensitive", "descending": bool or one bool per field,
//  "compression": "none"|"dup"|"trail"|"full"}], "blobBlockSize",
//  "languageId", "sortId", "description", "password",
//  "userMajorVersion", "userMinorVersion"}
//
// Only the form is checked here (known keys, value kinds, type names, texts
// the table's code page can hold); whether the definition is acceptable is
// the engine's decision (CreateTable), so its refusals carry the engine's
// codes and messages. A key the schema does not know is refused rather than
// ignored, so a misspelt option never silently changes the table.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/files/TableCreator.h"

namespace strata::tool {

// A schema that is not well-formed; the message names the offending place.
class ESchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TTableSchema {
  std::vector<TFieldDef> Fields;
  std::vector<std::string> PrimaryKey;
  std::vector<TIndexDef> Indexes;
  TTableOptions Options;
};

TTableSchema ParseTableSchema(const nlohmann::json& schema);
// Reads and parses a schema file; unreadable files and invalid JSON raise
// ESchemaError too.
TTableSchema ReadTableSchemaFile(const std::string& path);

}  // namespace strata::tool
