// TRecordUseLinks, TRecordDirtyLinks: how cached records link into their data
// file's use list and dirty list: through the 32-bit slot ids of the record
// arena, which At turns back into records.
//
// A record is attached to the dirty list while it is cached and follows its
// dirty flag through its owner (TRecord::SetDirty) until it is detached.
#pragma once

#include <cstdint>

#include "engine/files/DirtyList.h"
#include "engine/files/Record.h"
#include "engine/files/RecordArena.h"
#include "engine/files/UseList.h"

namespace strata {

struct TRecordUseLinks {
  static constexpr int kStampBits = 13;  // TRecord::use_stamp_

  const TRecordArena* Arena = nullptr;

  TRecord* Prev(const TRecord* record) const { return Arena->At(record->use_prev_); }
  TRecord* Next(const TRecord* record) const { return Arena->At(record->use_next_); }
  void SetPrev(TRecord* record, const TRecord* prev) const {
    record->use_prev_ = TRecordArena::SlotOf(prev);
  }
  void SetNext(TRecord* record, const TRecord* next) const {
    record->use_next_ = TRecordArena::SlotOf(next);
  }
  uint32_t Stamp(const TRecord* record) const { return record->use_stamp_; }
  void SetStamp(TRecord* record, uint32_t stamp) const {
    record->use_stamp_ = static_cast<uint16_t>(stamp & ((uint32_t{1} << kStampBits) - 1));
  }
};

struct TRecordDirtyLinks {
  const TRecordArena* Arena = nullptr;

  TRecord* Prev(const TRecord* record) const { return Arena->At(record->dirty_prev_); }
  TRecord* Next(const TRecord* record) const { return Arena->At(record->dirty_next_); }
  void SetPrev(TRecord* record, const TRecord* prev) const {
    record->dirty_prev_ = TRecordArena::SlotOf(prev);
  }
  void SetNext(TRecord* record, const TRecord* next) const {
    record->dirty_next_ = TRecordArena::SlotOf(next);
  }
  bool Listed(const TRecord* record) const { return record->listed_ != 0; }
  void SetListed(TRecord* record, bool listed) const { record->listed_ = listed ? 1 : 0; }
  template <class List>
  void Attach(TRecord* record, List* list) const {
    record->cached_ = 1;
    record->listed_ = 0;
    record->dirty_prev_ = TRecord::kNoSlot;
    record->dirty_next_ = TRecord::kNoSlot;
    if (record->Dirty()) list->Add(record);
  }
  void Detach(TRecord* record) const { record->cached_ = 0; }
};

using TRecordUseList = TUseList<TRecord, TRecordUseLinks>;
using TRecordDirtyList = TDirtyList<TRecord, TRecordDirtyLinks>;

}  // namespace strata
