/*
 * Writes two demo projects, a Source and a Target, whose contents differ in fixed, repeatable
 * ways. For each project the tables are created, then one TRecordWriter fills wells, locations,
 * zones, items, values and, for the Target only, locks, and finally a settings file is written.
 * Every difference is derived from the well number by modular rules: which wells the Target lacks,
 * which side holds the newer change date and which values are missing. The Target numbers its
 * wells, zones and items its own way, so a well's WSN always differs between the two sides while
 * its UWI stays the same.
 */
#include "app/demo/DemoProjects.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "app/ReportLines.h"
#include "app/demo/ProjectTables.h"
#include "app/demo/RecordWriter.h"

namespace morvasync::demo {
namespace {

namespace fs = std::filesystem;

enum class TSide { Source, Target };

// Change dates (days since 1899-12-30): every record starts in 2020 and a
// newer side moves it on by some months.
constexpr double kBaseDate = 43900.0;
// Each well gets its own change date, e.g. well 100 starts at kBaseDate + 1.0.
constexpr double kDatePerWell = 0.01;
constexpr double kSourceNewer = 400.0;
// The Target's step is larger, so a record made newer on both sides ends newer in the Target; this
// happens in WriteValue for well 35.
constexpr double kTargetNewer = 500.0;
// Target well numbers are numbered independently of the Source's.
constexpr int32_t kTargetWsnBase = 1000;
// Target-only wells get WSNs 50001 to 50008.
constexpr int32_t kTargetOnlyWsnBase = 50000;
constexpr int kTargetOnlyWells = 8;
// Wells every this many are missing in the Target.
constexpr int kMissingInTarget = 37;
// Field codes of the locked-fields table.
constexpr int32_t kLockWholeWell = -130;
constexpr int32_t kLockSymcode = -131;
constexpr int32_t kLockSurface = -101;
constexpr int32_t kLockOffshore = -112;
constexpr int32_t kAllWells = -1;
constexpr int32_t kLocked = 1;

// Left-pads with zeros up to the width and keeps a longer number whole. Padded(7, 5) gives
// "00007"; Padded(123456, 5) gives "123456".
std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, '0') +
         text;
}

std::string UwiOf(int well) {
  // Well 4 gives "42-501-10012-00" on both sides, even though its WSN is 4 in the Source and 1008
  // in the Target.
  return "42-501-" + Padded(10000 + 3 * well, 5) + "-00";
}

int32_t TargetWsn(int well) {
  // Target WSNs are even and start at 1002.
  return kTargetWsnBase + 2 * well;
}

bool InTarget(int well) {
  return well % kMissingInTarget != 0;
}

double DateOf(int well) {
  return kBaseDate + well * kDatePerWell;
}

// ---------------------------------------------------------------------------
// Wells

const char* const kOperators[] = {"Apex Energy", "Gulfstar Oil", "Redfish Resources",
                                  "Lone Star Exploration"};
const char* const kCounties[] = {"Matagorda", "Brazoria", "Galveston"};
const char* const kSymcodes[] = {"OIL", "GAS", "DRY"};

void WriteWell(TRecordWriter& writer, TSide side, int well, int32_t wsn, const std::string& uwi) {
  const bool source = side == TSide::Source;
  // Multiples of 5 are newer in the Source; of the rest, wells with well % 5 == 1 (1, 6, 11, and
  // so on) are newer in the Target, so the two sets never overlap.
  const bool source_newer = well % 5 == 0;
  const bool target_newer = !source_newer && well % 5 == 1;
  std::string name = "Demo Unit " + std::to_string(well);
  std::string op = kOperators[well % 4];
  std::string symcode = kSymcodes[well % 3];
  std::string lease = "Lease " + std::to_string(well / 10);
  std::string remarks = "Drilled " + std::to_string(1960 + well % 60) + ".";
  double date = DateOf(well);
  int32_t flags = 0;
  // Only the Source side applies its newer change; the Target writes the plain values for those
  // wells, so the headers differ in name, operator, symbol code, flags and date.
  if (source && source_newer) {
    date += kSourceNewer;
    name += " (re-entered)";
    op = "Basin Petroleum LLC";
    symcode = "GAS";
    flags = 1;
    if (well % 10 == 0) remarks += " Re-entered and recompleted.";
  }
  // A newer Target header differs only in its lease name and date.
  if (!source && target_newer) {
    date += kTargetNewer;
    lease = "Renamed Lease " + std::to_string(well);
  }
  writer.Append("WELL")
      .Set("WSN", wsn)
      .Set("UWI", uwi)
      .Set("CHGDATE", date)
      .Set("SYMBOL", well % 8)
      .Set("FLAGS", flags)
      .Set("ELEV_ZID", 0)
      .Set("ELEV_FID", 0)
      .Set("LABEL", "W" + std::to_string(well))
      .Set("SHORTNAME", "DU-" + std::to_string(well))
      .Set("WELLNAME", name)
      .Set("SYMCODE", symcode)
      .Set("OPERATOR", op)
      .Set("HISTOPER", kOperators[(well + 1) % 4])
      .Set("LEASENAME", lease)
      .Set("LEASENUMBER", "L" + Padded(well, 5))
      .Set("FIELDNAME", "Gulf Demo Field")
      .Set("FMATTD", "FRIO")
      .Set("PRODFM", "MIOCENE")
      .Set("COUNTY", kCounties[well % 3])
      .Set("STATE", "TX")
      .Set("REMARKS", TBlobBytes{remarks})
      .Post();
}

void WriteLocation(TRecordWriter& writer, TSide side, int well, int32_t wsn) {
  const bool source = side == TSide::Source;
  double date = DateOf(well);
  double lat = 28.0 + well * 0.001;
  double x = 1000000.0 + well * 10.0;
  double y = 500000.0 + well * 10.0;
  double botx = x + 35.0;
  std::string congress = "SEC " + std::to_string(well % 36 + 1) + " T5S R3W";
  // Every fourth well moves in the Source. Well 24, for example, gains 0.0002 latitude, 15 in x
  // and 7 in bottom x, and is renamed "SEC 26 T5S R3W (resurveyed)". Wells 40, 80 and so on also
  // lose their latitude.
  if (source && well % 4 == 0) {
    date += kSourceNewer;
    lat += 0.0002;
    x += 15.0;
    if (well % 8 == 0) botx += 7.0;
    if (well % 40 == 0) lat = NullValue;
    if (well % 12 == 0) congress = "SEC " + std::to_string(well % 36 + 2) + " T5S R3W (resurveyed)";
  }
  // Target-side moves (well % 4 == 2) never fall on a Source-moved well (well % 4 == 0).
  if (!source && well % 4 == 2) {
    date += kTargetNewer;
    y += 3.0;
  }
  writer.Append("LOCAT")
      .Set("WSN", wsn)
      .Set("CHGDATE", date)
      .Set("LAT", lat)
      .Set("LON", -95.0 - well * 0.001)
      .Set("X", x)
      .Set("Y", y)
      .Set("BOTLAT", lat == NullValue ? NullValue : lat + 0.0005)
      .Set("BOTLON", -95.0 - well * 0.001 + 0.0005)
      .Set("BOTX", botx)
      .Set("BOTY", y + 35.0)
      .Set("CONGRESS", TBlobBytes{congress});
  writer.Post();
}

void WriteWells(TRecordWriter& writer, TSide side, int wells) {
  for (int well = 1; well <= wells; ++well) {
    if (side == TSide::Target && !InTarget(well)) continue;
    const int32_t wsn = side == TSide::Source ? well : TargetWsn(well);
    // Each well's UWI record is posted before its WELL and LOCAT records, under the same WSN.
    writer.Append("UWI").Set("WSN", wsn).Set("UWI", UwiOf(well)).Post();
    WriteWell(writer, side, well, wsn, UwiOf(well));
    WriteLocation(writer, side, well, wsn);
  }
  if (side == TSide::Source) return;
  // Wells only the Target knows: never touched by a run.
  for (int extra = 1; extra <= kTargetOnlyWells; ++extra) {
    const int32_t wsn = kTargetOnlyWsnBase + extra;
    const std::string uwi = "42-999-" + Padded(extra, 5) + "-00";
    writer.Append("UWI").Set("WSN", wsn).Set("UWI", uwi).Post();
    // Target-only wells reuse the contents of wells 1 to 8 but carry their own WSNs and UWIs in
    // the 42-999 series, which no Source well uses.
    WriteWell(writer, side, extra, wsn, uwi);
    WriteLocation(writer, side, extra, wsn);
  }
}

// ---------------------------------------------------------------------------
// Zones, item definitions and values

struct TZoneDef {
  const char* Name;
  const char* Desc;
};

// Zones in the order each project numbered them.
const TZoneDef kSourceZones[] = {{"TOPS", "Formation tops"},
                                 {"WELL ZONE", "Whole-well items"},
                                 {"RESERVOIR", "Frio reservoir sand"},
                                 {"SEAL", "Anahuac shale seal"},
                                 {"AQUIFER", "Shallow fresh-water sand"}};
// The Target has no AQUIFER zone and lists SEAL before RESERVOIR, so those two zones get different
// numbers on each side.
const TZoneDef kTargetZones[] = {{"TOPS", "Formation tops"},
                                 {"WELL ZONE", "Whole-well items"},
                                 {"SEAL", "Anahuac shale seal"},
                                 {"RESERVOIR", "Frio reservoir sand"}};

struct TItemDef {
  const char* Zone;
  const char* Name;
  const char* Source;
  const char* Units;
  // The Source wells holding a value: every `Every`-th, shifted by `Offset`.
  int Every;
  int Offset;
};

// TOP B appears twice, with sources ABC and XYZ, so items are told apart by zone, name and source
// together.
const TItemDef kSourceItems[] = {{"TOPS", "TOP A", "ABC", "FT", 1, 0},
                                 {"TOPS", "TOP B", "ABC", "FT", 2, 0},
                                 {"TOPS", "TOP B", "XYZ", "FT", 9, 0},
                                 {"TOPS", "TOP C", "ABC", "FT", 3, 0},
                                 {"TOPS", "Top D", "", "FT", 4, 0},
                                 {"WELL ZONE", "NET PAY", "LOG", "FT", 5, 0},
                                 {"WELL ZONE", "GROSS PAY", "LOG", "FT", 10, 0},
                                 {"RESERVOIR", "POROSITY", "CORE", "%", 6, 0},
                                 {"RESERVOIR", "PERM", "CORE", "MD", 12, 0},
                                 {"SEAL", "POROSITY", "CORE", "%", 6, 3},
                                 {"SEAL", "THICKNESS", "", "FT", 15, 0},
                                 {"AQUIFER", "SALINITY", "LAB", "PPM", 20, 0}};
// The Target's own numbering and spelling ("top a" matches "TOP A" only
// when letter case is ignored).
const TItemDef kTargetItems[] = {
    {"TOPS", "TOP B", "ABC", "FT", 0, 0},    {"TOPS", "top a", "ABC", "FT", 0, 0},
    {"TOPS", "Top D", "", "FT", 0, 0},       {"WELL ZONE", "NET PAY", "LOG", "FT", 0, 0},
    {"SEAL", "POROSITY", "CORE", "%", 0, 0}, {"RESERVOIR", "POROSITY", "CORE", "%", 0, 0}};

bool SameItem(const TItemDef& a, const TItemDef& b) {
  // Zone and source must match exactly; the name is compared without regard to letter case.
  return std::string(a.Zone) == b.Zone && strcasecmp(a.Name, b.Name) == 0 &&
         std::string(a.Source) == b.Source;
}

// Zone name -> zone number, as the project numbered them.
using TZoneNumbers = std::map<std::string, int32_t>;

TZoneNumbers WriteZones(TRecordWriter& writer, TSide side) {
  TZoneNumbers numbers;
  const auto write = [&](const TZoneDef& zone) {
    // The value Post returns for ZID is kept as this zone's number on this side.
    numbers[zone.Name] = writer.Append("ZONEDEF")
                             .Set("NAME", zone.Name)
                             .Set("DESC", zone.Desc)
                             .Set("KIND", 0)
                             .Set("UMODE", "TOP")
                             .Set("LMODE", "BASE")
                             .Set("UTOPID", 0)
                             .Set("LTOPID", 0)
                             .Set("UDEPTH", NullValue)
                             .Set("LDEPTH", NullValue)
                             .Set("UOFFSET", 0.0)
                             .Set("LOFFSET", 0.0)
                             .Set("ADDDATE", kBaseDate)
                             .Set("CHGDATE", kBaseDate)
                             .Set("REMARKS", TBlobBytes{std::string(zone.Desc) + " (demo)"})
                             .Post("ZID");
  };
  if (side == TSide::Source) {
    for (const TZoneDef& zone : kSourceZones) write(zone);
  } else {
    for (const TZoneDef& zone : kTargetZones) write(zone);
  }
  return numbers;
}

int32_t WriteItem(TRecordWriter& writer, const TItemDef& item, const TZoneNumbers& zones) {
  // Every item here names a zone its own side writes, so zones.at finds it for these tables.
  return writer.Append("ZFLDDEF")
      .Set("ZID", zones.at(item.Zone))
      .Set("NAME", item.Name)
      .Set("SOURCE", item.Source)
      .Set("DESC", std::string(item.Name) + " in " + item.Zone)
      .Set("UNITS", item.Units)
      .Set("NDEC", 2)
      .Set("ADDDATE", kBaseDate)
      .Set("CHGDATE", kBaseDate)
      .Set("KIND", "FLOAT")
      .Post("FID");
}

// One value of an item for a well, as each side holds it: the Source newer
// with another depth every fifth well, the Target newer every seventh,
// missing in the Target every eleventh.
void WriteValue(TRecordWriter& writer, TSide side, int well, int32_t wsn, int32_t zid, int32_t fid,
                int item) {
  const bool source = side == TSide::Source;
  // For example, well 10 with item 1 gives 4000 + 35 + 250 = 4285.
  double z = 4000.0 + (well % 97) * 3.5 + item * 250.0;
  double date = DateOf(well);
  // Every thirteenth well also carries a text note.
  std::string text = well % 13 == 0 ? "Picked on the type log" : "";
  if (source && well % 5 == 0) {
    z += 1.25;
    date += kSourceNewer;
    if (!text.empty()) text = "Repicked after the 2023 survey";
  }
  // Well 35 meets both rules: the Source has z + 1.25 and date + 400, while the Target has z - 2.5
  // and date + 500, so the Target is newer with another depth.
  if (!source && well % 7 == 0) {
    z -= 2.5;
    date += kTargetNewer;
  }
  writer.Append("ZDATA")
      .Set("FID", fid)
      .Set("WSN", wsn)
      .Set("ZID", zid)
      .Set("Z", z)
      .Set("POSTDEPTH", z + 10.0)
      .Set("SYMBOL", well % 3)
      .Set("QUALITY", well % 2 == 0 ? "GOOD" : "FAIR")
      .Set("TEXTLEN", static_cast<int32_t>(text.size()))
      .Set("CHGDATE", date);
  // TEXT is written only when there is text; TEXTLEN above records its byte count, 0 otherwise.
  if (!text.empty()) writer.Set("TEXT", TBlobBytes{text});
  writer.Post();
}

void WriteZoneData(TRecordWriter& writer, TSide side, int wells) {
  const TZoneNumbers zones = WriteZones(writer, side);
  const bool source = side == TSide::Source;
  // Item numbers of this side, by the Source item they stand for.
  std::vector<int32_t> fids(std::size(kSourceItems), 0);
  if (source) {
    for (size_t i = 0; i < std::size(kSourceItems); ++i) {
      fids[i] = WriteItem(writer, kSourceItems[i], zones);
    }
  } else {
    // Each Target item is matched against every Source item. "top a" takes index 0, and TOP B with
    // source ABC takes index 1 but not index 2 (XYZ).
    for (const TItemDef& item : kTargetItems) {
      const int32_t fid = WriteItem(writer, item, zones);
      for (size_t i = 0; i < std::size(kSourceItems); ++i) {
        if (SameItem(kSourceItems[i], item)) fids[i] = fid;
      }
    }
  }
  for (size_t i = 0; i < std::size(kSourceItems); ++i) {
    const TItemDef& item = kSourceItems[i];
    // Items the Target lacks, such as TOP C, PERM or TOP B with source XYZ, get no values there.
    if (fids[i] == 0) continue;
    for (int well = 1; well <= wells; ++well) {
      // Every 1 selects all wells. SEAL POROSITY, with Every 6 and Offset 3, selects wells 3, 9,
      // 15 and so on.
      if (well % item.Every != item.Offset) continue;
      // The Target also skips each well it lacks and every eleventh well, leaving those values
      // only in the Source.
      if (!source && (!InTarget(well) || well % 11 == 0)) continue;
      WriteValue(writer, side, well, source ? well : TargetWsn(well), zones.at(item.Zone), fids[i],
                 static_cast<int>(i));
    }
  }
  if (source) return;
  // Locks: a whole well header, one well's symbol code, one well's surface
  // location, every well's offshore block, and one well's value of TOP A.
  const auto lock = [&](int32_t wsn, int32_t code) {
    writer.Append("LCKFLDS").Set("WSN", wsn).Set("FID", code).Set("LOCKED", kLocked).Post();
  };
  // kAllWells puts one lock row in place for every well at once.
  lock(kAllWells, kLockOffshore);
  lock(TargetWsn(10), kLockWholeWell);
  lock(TargetWsn(15), kLockSymcode);
  lock(TargetWsn(20), kLockSurface);
  // Here FID carries an item number, the Target's number for TOP A, rather than a negative field
  // code.
  lock(TargetWsn(25), fids[0]);
}

void WriteProject(const fs::path& folder, TSide side, int wells) {
  const fs::path db = folder / "DB";
  CreateProjectTables(db.string());
  {
    // The writer lives in its own block, so it is destroyed before the settings file is written.
    TRecordWriter writer(db.string());
    WriteWells(writer, side, wells);
    WriteZoneData(writer, side, wells);
  }
  // The settings file is named after the project folder and opened in binary mode, so the explicit
  // CR LF line ends are written unchanged.
  std::ofstream ini(folder / (folder.filename().string() + ".ini"), std::ios::binary);
  ini << "[PROJDEF]\r\nProjectName=" << kDemoProjectName << "\r\nDescription="
      << (side == TSide::Source ? "Demo project, most current data" : "Demo project, to be updated")
      << "\r\nDateAccessed=2024-03-01\r\nLastAccessedBy=demo\r\n";
  if (!ini.flush())
    throw std::runtime_error("Cannot write the settings file of " + folder.string());
}

}  // namespace

void WriteDemoProjects(const std::string& folder, const TDemoShape& shape) {
  const fs::path source = fs::path(folder) / kDemoSourceFolder;
  const fs::path target = fs::path(folder) / kDemoTargetFolder;
  // Both folders are checked before either is written, so an existing one stops the call before
  // this call writes anything.
  for (const fs::path& project : {source, target}) {
    if (fs::exists(project)) {
      throw std::runtime_error(project.string() + " exists already; choose an empty folder");
    }
  }
  WriteProject(source, TSide::Source, shape.Wells);
  WriteProject(target, TSide::Target, shape.Wells);
}

}  // namespace morvasync::demo
