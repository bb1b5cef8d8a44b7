// How a Source value record ("ZDATA": WSN, ZID, FID, Z, ...) reaches the
// Target: appended when the Target well has no value of the item, updated
// when the Source value changed later. Shared by the top values and the
// zone item values steps; StrataTable1 stands on the Source value record
// and StrataTable2 is the Target value table (primary index FID, WSN).
#pragma once

#include <cstdint>
#include <string>

#include "app/SyncOptions.h"
#include "app/SyncRun.h"

namespace morvasync {

// Whether the choices let a run add values to the zone: "New Tops" for the
// tops, "New User Zone Items" for every other zone.
bool AddsNewValues(const TSyncOptions& options, int32_t zone);

// Appends the Source value under the Target well and item numbers unless
// the Target has it already or the choices add no values to the zone;
// reports it as added and counts it. `item_name` and `source_code` make the
// line's label. Returns whether a record was appended (cancelled again in
// report-only mode).
bool AddZoneItem(TSyncRun& run, int32_t target_wsn, int32_t zone, int32_t target_fid,
                 const std::string& uwi, const std::string& item_name,
                 const std::string& source_code);

// One Source value record whose item and well the Target knows.
struct TValueItem {
  int32_t TargetWSN = 0;
  std::string UWI;
  int32_t Zone = 0;       // the Target zone number
  int32_t TargetFID = 0;  // the Target item number, or a stand-in
  std::string Label;      // what the lines call the item
  std::string Source;     // the item's source code
  // The item was added in this report-only run: TargetFID is the item
  // list's stand-in, which numbers nothing in the Target.
  bool AddedInRun = false;
};

// The Source item definition of a value record, as the Source numbers it.
struct TSourceItem {
  int32_t Zone = 0;
  int32_t FID = 0;
  std::string Name;
  std::string Source;
};

// Completes `item`, whose TargetFID is the Target's definition of the item
// or 0, for a value of the Source well `wsn`: failing the definition, the
// item list's stand-in for an item added in this run (which marks it
// AddedInRun); then, with run.CurrentWSN := wsn, the Target well number
// and the UWI. False when the Target knows neither the item nor the well:
// new wells are never added, so such a value stays out.
bool FindTargetItemAndWell(TSyncRun& run, const TSourceItem& source_item, int32_t wsn,
                           TValueItem& item);

// What may happen to a value whose Target record exists.
struct TValueChoices {
  bool UpdateExisting = false;
};

// Brings one value record over: an item added in this run reports the
// value as added; a locked value is left alone; a missing value is added
// (AddZoneItem); an existing one is updated when the Source CHGDATE is
// later. A Target value record that is neither there nor added is shown in
// a message box. run.CurrentWSN is the Source well number.
void SyncValueRecord(TSyncRun& run, const TValueItem& item, TValueChoices choices);

}  // namespace morvasync
