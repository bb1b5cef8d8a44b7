/*
 * Brings Source top values to the Target. UpdateTopsData creates one TTopValues and passes its
 * Record to RunValueStep as the callback for each record. Each call reads the current StrataTable1
 * value and finds the top's name and code in StrataTable3. It then maps them to the Target item
 * through StrataTable4 and to the Target well, and hands the result to SyncValueRecord. The same
 * object serves every callback, so last_accepted_fid_ carries over from one record to the next.
 */
#include "app/TopValueStep.h"

#include <string>

#include "app/ItemDefinitions.h"
#include "app/ValueRecords.h"
#include "app/ValueStep.h"
#include "app/ZoneKind.h"

namespace morvasync {

namespace {

class TTopValues {
 public:
  explicit TTopValues(TSyncRun& run) : run_(run), projects_(run.Projects) {}

  void Record() {
    strata::TStrataTable& source = projects_.StrataTable1;
    if (source.FieldByName("ZID").AsInteger() != kTopsZone) return;
    const int32_t wsn = source.FieldByName("WSN").AsInteger();
    const int32_t fid = source.FieldByName("FID").AsInteger();
    // Values come in item-number order: the selection is asked once per top.
    if (fid != last_accepted_fid_) {
      if (!run_.View.TopIsSelected(fid)) return;
      last_accepted_fid_ = fid;
    }
    strata::TStrataTable& source_definitions = projects_.StrataTable3;
    // A value whose top has no Source definition is skipped.
    if (!source_definitions.FindKey({fid, kTopsZone})) return;
    const std::string name = source_definitions.FieldByName("NAME").AsString();
    const std::string code = source_definitions.FieldByName("SOURCE").AsString();

    TValueItem item{.Zone = kTopsZone, .Label = name, .Source = code};
    // This is 0 when the Target lacks the definition; FindTargetItemAndWell then falls back to the
    // item list.
    item.TargetFID = FindFid(projects_.StrataTable4, kTopsZone, name, code);
    if (!FindTargetItemAndWell(run_, {kTopsZone, fid, name, code}, wsn, item)) return;
    // UpdateTops decides only about existing values; whether values are added is decided inside,
    // by AddTops.
    SyncValueRecord(run_, item, {.UpdateExisting = run_.Options().UpdateTops});
  }

 private:
  TSyncRun& run_;
  TSyncProjects& projects_;
  int32_t last_accepted_fid_ = 0;
};

}  // namespace

void UpdateTopsData(TSyncRun& run) {
  TTopValues tops(run);
  RunValueStep(run,
               {.OpeningStatus = "Opening Tops Data Tables",
                .SourceFilter = kTopsFilter,
                .Tag = "TOPS",
                .Title = "Tops Data",
                .UpdatingStatus = "Updating Tops Data",
                .Closing = "Top Data Updated"},
               [&] { tops.Record(); });
}

}  // namespace morvasync
