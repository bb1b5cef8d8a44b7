/*
 * Turns the JSON table schema into the engine's field, index and option definitions. Each level of
 * the JSON (schema, field, index) is first checked against its list of known keys. Options are
 * read first because languageId and sortId build the code page, and every text after that
 * (description, password, names, min/max/default strings) is converted with it. Fields, then the
 * primary key, then indexes follow. Each form error is raised as ESchemaError with a place prefix,
 * and ReadTableSchemaFile adds the file path in front of that.
 */
#include "tools/lib/TableSchema.h"

#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

#include "engine/lang/TextForms.h"
#include "tools/lib/CodePageText.h"
#include "tools/lib/FieldTypeNames.h"

namespace strata::tool {

namespace {

using nlohmann::json;

// Every form error goes through here, so each message begins with its place, e.g. "field 2
// (DEPTH): \"size\" must be an integer".
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ESchemaError(where + ": " + what);
}

// A value that is not an object is refused here too, so a field or index written as a string or
// number is caught before any key is read.
void CheckKeys(const json& object, const std::string& where,
               std::initializer_list<const char*> known) {
  if (!object.is_object()) Fail(where, "must be a JSON object");
  for (const auto& item : object.items()) {
    bool found = false;
    for (const char* key : known) found = found || item.key() == key;
    if (!found) Fail(where, "unknown key \"" + item.key() + "\"");
  }
}

// A key given as null counts as absent, so "size": null takes the default exactly as an omitted
// key does.
bool Has(const json& object, const char* key) {
  return object.contains(key) && !object[key].is_null();
}

// Absent or null reads as false; 0, 1 or "true" are refused rather than converted.
bool Bool(const json& object, const char* key, const std::string& where) {
  if (!Has(object, key)) return false;
  if (!object[key].is_boolean()) Fail(where, std::string("\"") + key + "\" must be true or false");
  return object[key].get<bool>();
}

// Returns otherwise when the key is absent or null. The unsigned check must come first:
// 18446744073709551615 is stored unsigned and reads as -1 through get<int64_t>, which would pass a
// range of -kIntMax .. kIntMax.
int64_t Integer(const json& object, const char* key, const std::string& where, int64_t low,
                int64_t high, int64_t otherwise) {
  if (!Has(object, key)) return otherwise;
  const json& value = object[key];
  if (!value.is_number_integer()) Fail(where, std::string("\"") + key + "\" must be an integer");
  const int64_t n = value.get<int64_t>();
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(high)) {
    Fail(where, std::string("\"") + key + "\" is out of range");
  }
  if (n < low || n > high) Fail(where, std::string("\"") + key + "\" is out of range");
  return n;
}

// A text of the schema, in the table's code page.
std::string Text(const json& value, const TCodePageText& code_page, const std::string& where,
                 const char* what) {
  // Conversion is from UTF-8 into the code page; a character the page cannot hold fails the whole
  // schema rather than being replaced.
  if (!value.is_string()) Fail(where, std::string("\"") + what + "\" must be a string");
  std::string text;
  if (!code_page.FromUtf8(value.get<std::string>(), text)) {
    Fail(where, std::string("\"") + what + "\" holds characters the table's code page lacks");
  }
  return text;
}

std::string OptionalText(const json& object, const char* key, const TCodePageText& code_page,
                         const std::string& where) {
  // Absent or null yields an empty text, which ParseIndex treats as "no name".
  return Has(object, key) ? Text(object[key], code_page, where, key) : std::string();
}

// Min, max and default texts: strings as given; numbers and booleans in the
// engine's text forms.
std::string ValueText(const json& object, const char* key, const TCodePageText& code_page,
                      const std::string& where) {
  // Integers keep their JSON spelling (42 becomes "42"). Floats and booleans go through the
  // engine's formatters. Anything else must be a string, so an array or object given as min, max
  // or default is refused by Text with the key named.
  if (!Has(object, key)) return {};
  const json& value = object[key];
  if (value.is_boolean()) return FormatEngineBoolean(value.get<bool>());
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return FormatEngineFloat(value.get<double>());
  return Text(value, code_page, where, key);
}

// Absent or null gives an empty list; every element must be a string the code page can hold.
std::vector<std::string> Names(const json& object, const char* key, const TCodePageText& code_page,
                               const std::string& where) {
  std::vector<std::string> names;
  if (!Has(object, key)) return names;
  const json& list = object[key];
  if (!list.is_array()) Fail(where, std::string("\"") + key + "\" must be a list of field names");
  for (const json& name : list) names.push_back(Text(name, code_page, where, key));
  return names;
}

// position counts from 0; the place in messages counts from 1.
TFieldDef ParseField(const json& f, size_t position, const TCodePageText& code_page) {
  std::string where = "field " + std::to_string(position + 1);
  CheckKeys(f, where,
            {"name", "type", "size", "decimals", "required", "charCase", "min", "max", "default"});
  if (!Has(f, "name")) Fail(where, "\"name\" is missing");
  TFieldDef field;
  field.Name = Text(f["name"], code_page, where, "name");
  where += " (" + f["name"].get<std::string>() + ")";
  // A missing or non-string type is reported together with the list of accepted type names.
  if (!Has(f, "type") || !f["type"].is_string()) {
    Fail(where, "\"type\" is missing; one of " + FieldTypeNameList());
  }
  if (!FieldTypeByName(f["type"].get<std::string>(), field.Type, field.SubType)) {
    Fail(where,
         "unknown type \"" + f["type"].get<std::string>() + "\"; one of " + FieldTypeNameList());
  }
  // Size and decimals accept negative values down to -INT_MAX; whether a size suits the type is
  // left to the engine.
  constexpr int64_t kIntMax = std::numeric_limits<int>::max();
  field.Size = static_cast<int>(Integer(f, "size", where, -kIntMax, kIntMax, 0));
  field.Decimals = static_cast<int>(Integer(f, "decimals", where, -kIntMax, kIntMax, 0));
  field.Required = Bool(f, "required", where);
  // "asGiven" leaves CharCase at its default; any other value, including a non-string, is refused.
  if (Has(f, "charCase")) {
    const json& c = f["charCase"];
    if (c == "upper") {
      field.CharCase = CharCaseUpper;
    } else if (c == "lower") {
      field.CharCase = CharCaseLower;
    } else if (c != "asGiven") {
      Fail(where, "\"charCase\" must be \"upper\" or \"lower\"");
    }
  }
  field.MinValue = ValueText(f, "min", code_page, where);
  field.MaxValue = ValueText(f, "max", code_page, where);
  field.DefaultValue = ValueText(f, "default", code_page, where);
  return field;
}

// The name is optional; an unnamed index keeps the plain place "index N" in its messages.
TIndexDef ParseIndex(const json& x, size_t position, const TCodePageText& code_page) {
  std::string where = "index " + std::to_string(position + 1);
  CheckKeys(x, where, {"name", "fields", "unique", "caseInsensitive", "descending", "compression"});
  TIndexDef index;
  index.Name = OptionalText(x, "name", code_page, where);
  if (!index.Name.empty()) where += " (" + x["name"].get<std::string>() + ")";
  // Fields are read before "descending" because the per-field form must match their count. Fields
  // ["A","B"] with [true,false] give DescendingFields {true,false}, while [true] is refused.
  index.Fields = Names(x, "fields", code_page, where);
  index.Unique = Bool(x, "unique", where);
  index.CaseInsensitive = Bool(x, "caseInsensitive", where);
  if (Has(x, "descending")) {
    const json& d = x["descending"];
    if (d.is_boolean()) {
      index.Descending = d.get<bool>();
    } else if (d.is_array() && d.size() == index.Fields.size()) {
      for (const json& flag : d) {
        if (!flag.is_boolean()) Fail(where, "\"descending\" entries must be true or false");
        index.DescendingFields.push_back(flag.get<bool>());
      }
    } else {
      Fail(where, "\"descending\" must be true, false or one flag per field");
    }
  }
  if (Has(x, "compression")) {
    const json& c = x["compression"];
    // A non-string is refused before the name lookup, so CompressionByName only ever sees strings.
    if (!c.is_string() || !CompressionByName(c.get<std::string>(), index.Compression)) {
      Fail(where, "\"compression\" must be \"none\", \"dup\", \"trail\" or \"full\"");
    }
  }
  return index;
}

}  // namespace

// Top-level keys are checked first, so a misspelt option stops the parse before anything is built.
TTableSchema ParseTableSchema(const json& schema) {
  CheckKeys(schema, "schema",
            {"fields", "primaryKey", "indexes", "blobBlockSize", "languageId", "sortId",
             "description", "password", "userMajorVersion", "userMinorVersion"});
  TTableSchema result;
  TTableOptions& options = result.Options;
  // languageId, sortId and the user version numbers each take 0 .. 65535.
  constexpr int64_t kWordMax = std::numeric_limits<uint16_t>::max();
  options.LanguageId =
      static_cast<uint16_t>(Integer(schema, "languageId", "schema", 0, kWordMax, 0));
  options.SortId = static_cast<uint16_t>(Integer(schema, "sortId", "schema", 0, kWordMax, 0));
  // An absent block size takes kNewTableBlobBlockSize; 0 passes here, and the engine decides
  // whether it is acceptable.
  options.BlobBlockSize =
      static_cast<uint32_t>(Integer(schema, "blobBlockSize", "schema", 0,
                                    std::numeric_limits<uint32_t>::max(), kNewTableBlobBlockSize));
  options.UserMajorVersion = static_cast<uint16_t>(
      Integer(schema, "userMajorVersion", "schema", 0, kWordMax, kDefaultUserMajorVersion));
  options.UserMinorVersion =
      static_cast<uint16_t>(Integer(schema, "userMinorVersion", "schema", 0, kWordMax, 0));
  // Built from the two ids just read; every text from here on is converted with it.
  const TCodePageText code_page(options.LanguageId, options.SortId);
  options.Description = OptionalText(schema, "description", code_page, "schema");
  // The presence of a password alone marks the table encrypted; null counts as absent.
  if (Has(schema, "password")) {
    options.Encrypted = true;
    options.Password = Text(schema["password"], code_page, "schema", "password");
  }

  // "fields" is required and must be a list; an empty list passes here.
  if (!Has(schema, "fields") || !schema["fields"].is_array()) {
    Fail("schema", "\"fields\" must be a list of fields");
  }
  const json& fields = schema["fields"];
  for (size_t i = 0; i < fields.size(); ++i)
    result.Fields.push_back(ParseField(fields[i], i, code_page));
  // Primary-key names are not matched against the fields here.
  result.PrimaryKey = Names(schema, "primaryKey", code_page, "schema");
  if (Has(schema, "indexes")) {
    const json& indexes = schema["indexes"];
    if (!indexes.is_array()) Fail("schema", "\"indexes\" must be a list of indexes");
    for (size_t i = 0; i < indexes.size(); ++i) {
      result.Indexes.push_back(ParseIndex(indexes[i], i, code_page));
    }
  }
  return result;
}

TTableSchema ReadTableSchemaFile(const std::string& path) {
  // Read in binary so the bytes reach the JSON parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ESchemaError(path + ": cannot be read");
  std::stringstream content;
  content << in.rdbuf();
  json schema;
  // Syntax errors become ESchemaError, so callers catch a single exception type.
  try {
    schema = json::parse(content.str());
  } catch (const json::exception& e) {
    throw ESchemaError(path + ": not valid JSON: " + e.what());
  }
  // Form errors gain the path, e.g. "well.json: index 1 (BYDEPTH): \"unique\" must be true or
  // false".
  try {
    return ParseTableSchema(schema);
  } catch (const ESchemaError& e) {
    throw ESchemaError(path + ": " + e.what());
  }
}

}  // namespace strata::tool
