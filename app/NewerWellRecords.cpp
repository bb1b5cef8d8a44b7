/*
 * Narrows the Source records of a per-well step to those that should overwrite their Target
 * counterparts, and leaves the writing to the caller's callback.
 */
#include "app/NewerWellRecords.h"

#include "app/WellMapping.h"

namespace morvasync {

void ForEachNewerWellRecord(TSyncRun& run, int32_t record_lock,
                            const std::function<void(int32_t, const std::string&)>& update) {
  TSyncProjects& projects = run.Projects;
  strata::TStrataTable& source = projects.StrataTable1;
  strata::TStrataTable& target = projects.StrataTable2;
  for (source.First(); !source.GetEOF(); source.Next()) {
    // NextRecord is asked before each record; when it returns false the walk stops and the
    // remaining records are not visited.
    if (!run.NextRecord()) break;
    run.CurrentWSN = source.FieldByName("WSN").AsInteger();
    std::string uwi;
    const int32_t target_wsn =
        FindTargetWSN(projects.WSNTable1, projects.WSNTable2, run.CurrentWSN, uwi);
    // Well number 0 is "no counterpart", never a key to look up.
    if (target_wsn == 0 || !target.FindKey({target_wsn})) continue;
    if (IsLocked(projects.FLDLCKTable, target_wsn, record_lock)) continue;
    // Written as a negated greater-than, so equal dates and any comparison with a NaN both skip
    // the record: only a strictly later Source date goes on.
    if (!(source.FieldByName("CHGDATE").AsFloat() > target.FieldByName("CHGDATE").AsFloat())) {
      continue;
    }
    update(target_wsn, uwi);
  }
}

}  // namespace morvasync
