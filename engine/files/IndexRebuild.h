// Building every index of a table anew from the records of its data file:
// the primary index (when it has fields), each secondary index and the
// "Sys Deleted" index, plus the index header's LiveRecordCount.
//
// Used when an index file was lost or damaged: the index definitions stay
// as the index file's header holds them, their trees are built from the
// records alone. Every record slot is read once, in record order, through
// the data file's record cache.
//
// Invariants: the trees start empty (RootPage 0 in every slot built) and the
// live count at 0; afterwards every record slot has its one "Sys Deleted"
// entry, every live record counts as live, and every live record whose keys
// fit is in every index. A live record whose key a unique index already
// holds is kept out of all primary and secondary indexes and listed; no
// record is ever changed or dropped.
#pragma once

#include <cstdint>
#include <vector>

namespace strata {

class TDataFile;
class TIndexFile;

// A live record left out of the indexes because a unique index already held
// its key for an earlier record.
struct TUnindexedRecord {
  int32_t RecordNumber = 0;
  int Slot = 0;  // the unique index that refused it
};

struct TIndexRebuild {
  int32_t RecordSlots = 0;
  int32_t LiveRecords = 0;
  std::vector<TUnindexedRecord> Unindexed;
};

// Builds the trees of every index of `index` from `data`. The caller holds
// the table's write lock (or has it exclusively) and writes the pages and
// the header back afterwards. A record that cannot be read raises
// STRATA_READERR; engine errors of the trees pass.
TIndexRebuild RebuildIndexes(TIndexFile& index, TDataFile& data);

}  // namespace strata
