// Small Source and Target projects for the synchronizer tests, built with
// the components: the tables a run opens ("UWI", "LCKFLDS", "ZONEDEF"), the
// item definitions ("ZFLDDEF") and values ("ZDATA"), and the well header
// and location tables, with the fields the steps use.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ReportLines.h"
#include "components/StrataBlobStream.h"
#include "components/StrataDatabase.h"
#include "components/StrataSession.h"
#include "components/StrataTable.h"
#include "engine/files/TableCreator.h"
#include "tools/lib/TablePath.h"
#include "tools/lib/TableVerifier.h"
#include "tools/lib/ToolTable.h"

namespace morvasync::testing {

// A BLOB value, to tell it from a text.
struct TBlobValue {
  std::string Bytes;
};
using TCellValue = std::variant<int32_t, double, std::string, TBlobValue>;
using TRecordValues = std::vector<std::pair<std::string, TCellValue>>;

struct TProjectShape {
  bool LocationChangeDate = true;
  // UNITS and NDEC in "ZFLDDEF", which older projects lack.
  bool ItemUnits = true;
  // Fields left out of the "WELL" table.
  std::vector<std::string> MissingWellFields;
};

inline const std::vector<std::string> kWellTextFields = {
    "LABEL",       "SHORTNAME", "WELLNAME", "SYMCODE", "OPERATOR", "HISTOPER", "LEASENAME",
    "LEASENUMBER", "FIELDNAME", "FMATTD",   "PRODFM",  "COUNTY",   "STATE"};

// Creates the project's tables in `folder`/DB.
inline void CreateProjectTables(const std::string& folder, const TProjectShape& shape = {}) {
  using namespace strata;
  const std::string db = folder + "/DB";
  std::filesystem::create_directories(db);
  CreateTable(
      db, "UWI",
      {{.Name = "WSN", .Type = TypeInteger}, {.Name = "UWI", .Type = TypeString, .Size = 40}},
      {"WSN"}, {{.Name = "UwiKey", .Fields = {"UWI"}}});
  CreateTable(db, "LCKFLDS",
              {{.Name = "WSN", .Type = TypeInteger},
               {.Name = "FID", .Type = TypeInteger},
               {.Name = "LOCKED", .Type = TypeInteger}},
              {"WSN", "FID"}, {{.Name = "WsnFid", .Fields = {"WSN", "FID"}}});
  // Item and zone numbers are numbered by their tables.
  std::vector<TFieldDef> items = {{.Name = "ZID", .Type = TypeInteger},
                                  {.Name = "FID", .Type = TypeInteger, .SubType = SubAutoInc},
                                  {.Name = "NAME", .Type = TypeString, .Size = 60},
                                  {.Name = "SOURCE", .Type = TypeString, .Size = 60},
                                  {.Name = "DESC", .Type = TypeString, .Size = 60}};
  if (shape.ItemUnits) {
    items.push_back({.Name = "UNITS", .Type = TypeString, .Size = 20});
    items.push_back({.Name = "NDEC", .Type = TypeInteger});
  }
  items.insert(items.end(), {{.Name = "ADDDATE", .Type = TypeTimestamp},
                             {.Name = "CHGDATE", .Type = TypeTimestamp},
                             {.Name = "KIND", .Type = TypeString, .Size = 20},
                             {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}});
  CreateTable(db, "ZFLDDEF", items, {"ZID", "FID"},
              {{.Name = "FidZidKey", .Fields = {"FID", "ZID"}}});
  std::vector<TFieldDef> zones = {{.Name = "ZID", .Type = TypeInteger, .SubType = SubAutoInc},
                                  {.Name = "NAME", .Type = TypeString, .Size = 60},
                                  {.Name = "DESC", .Type = TypeString, .Size = 60},
                                  {.Name = "KIND", .Type = TypeInteger},
                                  {.Name = "UMODE", .Type = TypeString, .Size = 10},
                                  {.Name = "LMODE", .Type = TypeString, .Size = 10},
                                  {.Name = "UTOPID", .Type = TypeInteger},
                                  {.Name = "LTOPID", .Type = TypeInteger}};
  for (const char* name : {"UDEPTH", "LDEPTH", "UOFFSET", "LOFFSET"}) {
    zones.push_back({.Name = name, .Type = TypeFloat});
  }
  zones.insert(zones.end(), {{.Name = "ADDDATE", .Type = TypeTimestamp},
                             {.Name = "CHGDATE", .Type = TypeTimestamp},
                             {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}});
  CreateTable(db, "ZONEDEF", zones, {"ZID"}, {{.Name = "NameKey", .Fields = {"NAME"}}});
  CreateTable(db, "ZDATA",
              {{.Name = "WSN", .Type = TypeInteger},
               {.Name = "ZID", .Type = TypeInteger},
               {.Name = "FID", .Type = TypeInteger},
               {.Name = "Z", .Type = TypeFloat},
               {.Name = "POSTDEPTH", .Type = TypeFloat},
               {.Name = "SYMBOL", .Type = TypeInteger},
               {.Name = "QUALITY", .Type = TypeString, .Size = 10},
               {.Name = "TEXTLEN", .Type = TypeInteger},
               {.Name = "CHGDATE", .Type = TypeTimestamp},
               {.Name = "TEXT", .Type = TypeBlob, .SubType = SubMemo}},
              {"FID", "WSN"}, {});

  std::vector<TFieldDef> well = {
      {.Name = "WSN", .Type = TypeInteger},      {.Name = "CHGDATE", .Type = TypeTimestamp},
      {.Name = "SYMBOL", .Type = TypeInteger},   {.Name = "FLAGS", .Type = TypeInteger},
      {.Name = "ELEV_ZID", .Type = TypeInteger}, {.Name = "ELEV_FID", .Type = TypeInteger}};
  for (const std::string& name : kWellTextFields) {
    well.push_back({.Name = name, .Type = TypeString, .Size = 60});
  }
  well.push_back({.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo});
  std::erase_if(well, [&](const TFieldDef& field) {
    return std::find(shape.MissingWellFields.begin(), shape.MissingWellFields.end(), field.Name) !=
           shape.MissingWellFields.end();
  });
  CreateTable(db, "WELL", well, {"WSN"}, {});

  std::vector<TFieldDef> locat = {{.Name = "WSN", .Type = TypeInteger}};
  if (shape.LocationChangeDate) locat.push_back({.Name = "CHGDATE", .Type = TypeTimestamp});
  for (const char* name : {"LAT", "LON", "X", "Y", "BOTLAT", "BOTLON", "BOTX", "BOTY"}) {
    locat.push_back({.Name = name, .Type = TypeFloat});
  }
  for (const char* name : {"CONGRESS", "TEXASLOC", "OFFSHORE"}) {
    locat.push_back({.Name = name, .Type = TypeBlob, .SubType = SubBinary});
  }
  CreateTable(db, "LOCAT", locat, {"WSN"}, {});
}

// A project the window accepts: its tables and its settings file naming it.
inline void CreateProject(const std::string& folder, const std::string& name) {
  CreateProjectTables(folder);
  const std::string file = std::filesystem::path(folder).filename().string() + ".ini";
  std::ofstream(folder + "/" + file, std::ios::binary)
      << "[PROJDEF]\r\nProjectName=" << name << "\r\n";
}

// Writes records into a project's tables through the components, in a
// session of its own that closes with the writer.
class TProjectWriter {
 public:
  explicit TProjectWriter(const std::string& folder)
      : session_(this), database_(this), table_(this) {
    const std::string name = "Writer" + std::to_string(++Count());
    session_.SetSessionName(name);
    database_.SetSessionName(name);
    database_.SetDatabaseName("Fixture");
    database_.SetDirectory(folder + "/DB");
    table_.SetSessionName(name);
    table_.SetDatabaseName("Fixture");
  }
  ~TProjectWriter() {
    table_.Close();
    database_.Close();
    session_.Close();
  }

  TProjectWriter& Add(const std::string& table_name, const TRecordValues& values) {
    Use(table_name);
    table_.Append();
    Set(values);
    table_.Post();
    return *this;
  }

  // A well in "UWI" and, with a change date, in "WELL".
  TProjectWriter& Well(int32_t wsn, const std::string& uwi) {
    return Add("UWI", {{"WSN", wsn}, {"UWI", uwi}});
  }

  TProjectWriter& Lock(int32_t wsn, int32_t code, int32_t locked) {
    return Add("LCKFLDS", {{"WSN", wsn}, {"FID", code}, {"LOCKED", locked}});
  }

 private:
  static int& Count() {
    static int count = 0;
    return count;
  }

  void Use(const std::string& table_name) {
    if (table_.GetActive() && table_.GetTableName() == table_name) return;
    table_.Close();
    table_.SetTableName(table_name);
    table_.Open();
    // The fixture gives item and zone numbers itself, as an import would.
    for (const auto& field : table_.Fields()) {
      if (field->DataType() != strata::ftAutoInc) continue;
      field->ReadOnly = false;
      table_.Cursor().SetSuppressAutoInc(true);
    }
  }

  void Set(const TRecordValues& values) {
    for (const auto& [name, value] : values) {
      strata::TField& field = table_.FieldByName(name);
      if (const auto* number = std::get_if<int32_t>(&value)) field.SetAsInteger(*number);
      if (const auto* real = std::get_if<double>(&value)) field.SetAsFloat(*real);
      if (const auto* text = std::get_if<std::string>(&value)) field.SetAsString(*text);
      if (const auto* blob = std::get_if<TBlobValue>(&value)) {
        strata::TStrataBlobStream stream(field, strata::bmWrite);
        stream.Write(blob->Bytes.data(), static_cast<int64_t>(blob->Bytes.size()));
      }
    }
  }

  strata::TStrataSession session_;
  strata::TStrataDatabase database_;
  strata::TStrataTable table_;
};

// One table of a project opened for reading, in a session of its own that
// closes with the reader.
class TProjectReader {
 public:
  TProjectReader(const std::string& folder, const std::string& table_name)
      : session_(this), database_(this), table_(this) {
    const std::string name = "Reader" + std::to_string(++Count());
    session_.SetSessionName(name);
    database_.SetSessionName(name);
    database_.SetDatabaseName(name);
    database_.SetDirectory(folder + "/DB");
    table_.SetSessionName(name);
    table_.SetDatabaseName(name);
    table_.SetTableName(table_name);
    table_.Open();
  }
  ~TProjectReader() {
    table_.Close();
    database_.Close();
    session_.Close();
  }

  strata::TStrataTable& Table() { return table_; }

  // The field's value as text; a BLOB as its bytes.
  std::string Text(const std::string& field_name) {
    strata::TField& field = table_.FieldByName(field_name);
    if (!field.IsBlob()) return field.AsString();
    strata::TStrataBlobStream stream(field, strata::bmRead);
    return stream.ReadAll();
  }

 private:
  static int& Count() {
    static int count = 0;
    return count;
  }

  strata::TStrataSession session_;
  strata::TStrataDatabase database_;
  strata::TStrataTable table_;
};

// Reads one field of the record with the key `wsn` of a project table.
inline std::string ReadField(const std::string& folder, const std::string& table_name, int32_t wsn,
                             const std::string& field_name) {
  TProjectReader reader(folder, table_name);
  if (!reader.Table().FindKey({wsn})) return "<no record>";
  return reader.Text(field_name);
}

// Every record of a project table in the order of its primary index: per
// record the named fields as "NAME=text" joined by blanks (BLOBs as their
// bytes).
inline std::vector<std::string> TableRows(const std::string& folder, const std::string& table_name,
                                          const std::vector<std::string>& field_names) {
  TProjectReader reader(folder, table_name);
  strata::TStrataTable& table = reader.Table();
  std::vector<std::string> rows;
  for (table.First(); !table.GetEOF(); table.Next()) {
    std::string row;
    for (const std::string& name : field_names) {
      row += (row.empty() ? "" : " ") + name + "=" + reader.Text(name);
    }
    rows.push_back(row);
  }
  return rows;
}

// Every file of the project's table folder, by name.
inline std::map<std::string, std::string> ProjectFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/DB")) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The verifier's problems with every table of the project.
inline std::vector<std::string> VerifyProject(const std::string& folder) {
  std::vector<std::string> problems;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/DB")) {
    if (entry.path().extension() != ".DAT") continue;
    strata::tool::TTablePath path;
    if (!strata::tool::ResolveTablePath(entry.path().string(), path)) {
      problems.push_back("cannot resolve " + entry.path().string());
      continue;
    }
    strata::tool::TToolTable table(path);
    table.Open("");
    for (const auto& problem : strata::tool::TTableVerifier(table).Run()) {
      problems.push_back(problem.Text());
    }
  }
  return problems;
}

}  // namespace morvasync::testing
