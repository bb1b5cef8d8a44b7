/*
 * Creates the empty tables of a project folder through the engine's table creator. Small helpers
 * turn a name into a field definition of one type. One function creates the well tables and
 * another the zone tables, each with its primary key and any secondary index. CreateProjectTables
 * makes the folder first and then calls the two in that order.
 */
#include "app/demo/ProjectTables.h"

#include <filesystem>
#include <vector>

#include "engine/files/TableCreator.h"

namespace morvasync::demo {
namespace {

using strata::TFieldDef;
using strata::TIndexDef;

// Field sizes of the text fields.
constexpr int kUwiSize = 20;
constexpr int kNameSize = 32;
constexpr int kSourceCodeSize = 16;
constexpr int kDescriptionSize = 60;
constexpr int kShortTextSize = 12;
constexpr int kLongTextSize = 40;

// Each helper fills only the name, type and, where given, subtype or size; every other TFieldDef
// member keeps its default.
TFieldDef Integer(const char* name) {
  return {.Name = name, .Type = strata::TypeInteger};
}
// The table numbers this field itself on each insert. TRecordWriter::Post can read the number back
// once the record is written.
TFieldDef AutoNumber(const char* name) {
  return {.Name = name, .Type = strata::TypeInteger, .SubType = strata::SubAutoInc};
}
TFieldDef Float(const char* name) {
  return {.Name = name, .Type = strata::TypeFloat};
}
TFieldDef Stamp(const char* name) {
  return {.Name = name, .Type = strata::TypeTimestamp};
}
TFieldDef Text(const char* name, int size) {
  return {.Name = name, .Type = strata::TypeString, .Size = size};
}
// Memo and Binary are both BLOB types, told apart only by subtype: text remarks here, raw bytes in
// Binary.
TFieldDef Memo(const char* name) {
  return {.Name = name, .Type = strata::TypeBlob, .SubType = strata::SubMemo};
}
TFieldDef Binary(const char* name) {
  return {.Name = name, .Type = strata::TypeBlob, .SubType = strata::SubBinary};
}

void CreateWellTables(const std::string& db) {
  // UWI pairs each WSN with its UWI. The unique UwiKey index refuses a second record with the same
  // UWI, even under another WSN.
  strata::CreateTable(db, "UWI", {Integer("WSN"), Text("UWI", kUwiSize)}, {"WSN"},
                      {{.Name = "UwiKey", .Fields = {"UWI"}, .Unique = true}});

  std::vector<TFieldDef> well = {Integer("WSN"),
                                 Text("UWI", kUwiSize),
                                 Stamp("CHGDATE"),
                                 Integer("SYMBOL"),
                                 Integer("FLAGS"),
                                 Integer("ELEV_ZID"),
                                 Integer("ELEV_FID"),
                                 Text("LABEL", kShortTextSize),
                                 Text("SHORTNAME", kShortTextSize),
                                 Text("WELLNAME", kLongTextSize),
                                 Text("SYMCODE", kShortTextSize),
                                 Text("OPERATOR", kLongTextSize),
                                 Text("HISTOPER", kLongTextSize),
                                 Text("LEASENAME", kLongTextSize),
                                 Text("LEASENUMBER", kShortTextSize),
                                 Text("FIELDNAME", kLongTextSize),
                                 Text("FMATTD", kShortTextSize),
                                 Text("PRODFM", kShortTextSize),
                                 Text("COUNTY", kNameSize),
                                 Text("STATE", kShortTextSize),
                                 Memo("REMARKS")};
  // WELL is keyed by WSN alone and has no secondary index.
  strata::CreateTable(db, "WELL", well, {"WSN"}, {});

  // The two loops append eight float coordinates and then three binary BLOBs after WSN and
  // CHGDATE, so the field order runs WSN, CHGDATE, LAT … BOTY, CONGRESS, TEXASLOC, OFFSHORE.
  std::vector<TFieldDef> locat = {Integer("WSN"), Stamp("CHGDATE")};
  for (const char* name : {"LAT", "LON", "X", "Y", "BOTLAT", "BOTLON", "BOTX", "BOTY"}) {
    locat.push_back(Float(name));
  }
  for (const char* name : {"CONGRESS", "TEXASLOC", "OFFSHORE"}) locat.push_back(Binary(name));
  strata::CreateTable(db, "LOCAT", locat, {"WSN"}, {});

  // The key is the pair WSN, FID, so a well can hold many locked fields but each field only once;
  // the WsnFid index repeats the same pair.
  strata::CreateTable(db, "LCKFLDS", {Integer("WSN"), Integer("FID"), Integer("LOCKED")},
                      {"WSN", "FID"}, {{.Name = "WsnFid", .Fields = {"WSN", "FID"}}});
}

void CreateZoneTables(const std::string& db) {
  // ZID is the auto-increment key. NameKey is not unique, so two zones may share a name.
  strata::CreateTable(
      db, "ZONEDEF",
      {AutoNumber("ZID"), Text("NAME", kNameSize), Text("DESC", kDescriptionSize), Integer("KIND"),
       Text("UMODE", kShortTextSize), Text("LMODE", kShortTextSize), Integer("UTOPID"),
       Integer("LTOPID"), Float("UDEPTH"), Float("LDEPTH"), Float("UOFFSET"), Float("LOFFSET"),
       Stamp("ADDDATE"), Stamp("CHGDATE"), Memo("REMARKS")},
      {"ZID"}, {{.Name = "NameKey", .Fields = {"NAME"}}});
  // FID is the auto-increment key, so item definitions are numbered across all zones and not per
  // zone. The unique FidZidKey ties each FID to a single ZID.
  strata::CreateTable(
      db, "ZFLDDEF",
      {Integer("ZID"), AutoNumber("FID"), Text("NAME", kNameSize), Text("SOURCE", kSourceCodeSize),
       Text("DESC", kDescriptionSize), Text("UNITS", kShortTextSize), Integer("NDEC"),
       Stamp("ADDDATE"), Stamp("CHGDATE"), Text("KIND", kShortTextSize), Memo("REMARKS")},
      {"FID"}, {{.Name = "FidZidKey", .Fields = {"FID", "ZID"}, .Unique = true}});
  // One value per item and well (key FID, WSN); ZID is stored in each record but is not part of
  // the key.
  strata::CreateTable(db, "ZDATA",
                      {Integer("FID"), Integer("WSN"), Integer("ZID"), Float("Z"),
                       Float("POSTDEPTH"), Integer("SYMBOL"), Text("QUALITY", kShortTextSize),
                       Integer("TEXTLEN"), Stamp("CHGDATE"), Memo("TEXT")},
                      {"FID", "WSN"}, {});
}

}  // namespace

void CreateProjectTables(const std::string& db_folder) {
  // create_directories makes any missing parent folders and does nothing when the folder exists
  // already. It raises std::filesystem::filesystem_error when the folder cannot be made.
  std::filesystem::create_directories(db_folder);
  CreateWellTables(db_folder);
  CreateZoneTables(db_folder);
}

}  // namespace morvasync::demo
