// TCursorIndexAccess: filter optimisation's view of a cursor: the table's
// record slots, its indexes by first field, key ranges counted and scanned
// by walking the index keys, and records read by number, all through the
// cursor's public filter-computation reads.
//
// The index a condition selects is only remembered here (by slot); the
// cursor's own current index and position are never touched. A read that
// finds the table changed answers false, which aborts the computation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/expr/FilterIndexAccess.h"

namespace strata {

class TCursorIndexAccess final : public TFilterIndexAccess {
 public:
  explicit TCursorIndexAccess(TDataCursor& cursor);

  int32_t RecordCount() override { return cursor_.SlotCount(); }
  int32_t RecordLength() override { return cursor_.RecordSize(); }
  bool SelectIndex(uint16_t field_no, bool case_insensitive) override;
  void RestoreIndex() override;
  const TFirstFieldKeys& SelectedKeys() override;
  int32_t SelectedKeyLength() override;
  bool CountRange(const TKeyRange& range, int32_t& count) override;
  bool ScanRange(const TKeyRange& range, TRecordsBitmap& bitmap) override;
  bool ReadRecord(int32_t n, const uint8_t*& data, int& size, bool& deleted) override;
  bool AllowsComplementScan() override { return cursor_.LanguageId() == 0; }

 private:
  // Visits the record numbers of the selected index's keys inside the range.
  template <typename TVisit>
  bool WalkRange(const TKeyRange& range, TVisit&& visit);

  TDataCursor& cursor_;
  TKeyContext context_;
  std::map<int, std::unique_ptr<TFirstFieldKeys>> keys_;  // by index slot
  std::vector<int> selected_;                             // innermost last
  std::vector<uint8_t> record_;
};

}  // namespace strata
