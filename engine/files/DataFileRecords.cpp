// Record slots and the record cache of TDataFile.
//
// Cached records live in a map by record number, in a use list (head = most
// recently used) and, while dirty, on the dirty list, so that neither a
// lookup, an eviction nor a write-back walks the whole cache. Reads are
// batched in the direction of travel; writes go out in runs of consecutive
// slots. The window of a batch read in progress keeps write-back away from
// the slots being read.
#include <algorithm>

#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/LockRegions.h"
#include "engine/files/WriteUndo.h"

namespace strata {

void TDataFile::SetUpRecordCache() {
  ClearRecordCache();
  const int record_size = std::max<int>(header_.RecordSize, kRecordHeaderSize);
  read_ahead_count_ = std::max(1, kReadAheadBytes / record_size);
  const int32_t by_size = std::max<int32_t>(MaxDataBufferSize, 0) / record_size;
  cache_limit_ = std::max(1, std::min(by_size, MaxDataBufferCount));
  list_capacity_ = static_cast<size_t>(cache_limit_);
  use_.SetRecentSpan(static_cast<size_t>(cache_limit_) / kRecentSpanDivisor);
  window_offset_ = 0;
  window_length_ = 0;
  layout_fixed_ = true;
}

void TDataFile::ClearRecordCache() {
  records_.ForEach([this](TRecord* record) { dirty_.Detach(record); });
  records_.Clear();
  use_.Clear();
  arena_.Reset(this, header_.RecordSize);
}

bool TDataFile::IsCached(int32_t number) const {
  return FindCached(number) != nullptr;
}

TRecord* TDataFile::FindCached(int32_t number) const {
  return records_.Find(number);
}

void TDataFile::InsertCached(TRecordPtr record) {
  TRecord* raw = record.get();
  if (!records_.Insert(raw->RecordNumber(), record)) {
    // The record stays with us when the number is taken.
    use_.Unlink(raw);
    dirty_.Detach(raw);
    Raise(STRATA_FILECORRUPT, "record cached twice");
  }
}

TRecordPtr TDataFile::RemoveCached(TRecord* record) {
  if (records_.Find(record->RecordNumber()) != record) {
    Raise(STRATA_FILECORRUPT, "record not in cache");
  }
  TRecordPtr owned = records_.Take(record->RecordNumber());
  dirty_.Detach(record);
  return owned;
}

void TDataFile::FollowDirty(TRecord* record) {
  if (record->Dirty()) {
    dirty_.Add(record);
  } else {
    dirty_.Remove(record);
  }
}

const TRecord* TDataFile::RecentBoundary(int keep_recent) const {
  const TRecord* last = use_.Head();
  for (int i = 0; i < keep_recent && last; ++i) last = use_.Next(last);
  return last;
}

TRecord* TDataFile::EvictableRecord(TRecord* from, const TRecord* last, bool keep_recent) const {
  if (!last) return nullptr;
  for (TRecord* record = from; record; record = use_.Prev(record)) {
    // Hits leave records of the recent span in place: from here on towards
    // the head every record is recent.
    if (keep_recent && use_.Recent(record)) break;
    if (!record->Dirty() && record->PinCount() == 0) return record;
    if (record == last) break;
  }
  return nullptr;
}

TRecordPtr TDataFile::PrepareRecord(TRecordPtr record, int32_t number) {
  // Clean: a fresh record and an evicted one both are.
  record->MarkClean();
  dirty_.Attach(record.get());
  record->record_number_ = number;
  return record;
}

TRecordPtr TDataFile::ObtainRecord(int32_t number) {
  if (records_.Size() < list_capacity_) {
    return PrepareRecord(arena_.Take(), number);
  }
  TRecord* victim = EvictableRecord(use_.Tail(), use_.Head(), false);
  if (!victim && !owner().TransactionLocked()) {
    WriteBackRecords();
    victim = EvictableRecord(use_.Tail(), use_.Head(), false);
  }
  if (!victim) {
    list_capacity_ += kListGrowth;
    return PrepareRecord(arena_.Take(), number);
  }
  TRecordPtr record = RemoveCached(victim);
  use_.Unlink(victim);
  return PrepareRecord(std::move(record), number);
}

bool TDataFile::GetRecord(int32_t number, TRecord*& record, TReadDirection direction,
                          int cursor_batch_count, bool batch_allowed) {
  record = nullptr;
  const int32_t next = header_.NextRecordNumber;
  // Numbers outside 1 .. NextRecordNumber never size a read.
  if (number <= 0 || number > next) Raise(STRATA_FILECORRUPT, "record number");

  if (number == next) {
    const int64_t slot_end = header_.RecordsOffset() + static_cast<int64_t>(number) * RecordSize();
    if (number > kMaxRecordSlots || slot_end > kMaxTableFileSize) Raise(STRATA_TABLEFULL);
    TRecordPtr fresh = ObtainRecord(number);
    TRecord* appended = fresh.get();
    appended->InitImage(false);
    use_.PushHead(appended);
    InsertCached(std::move(fresh));
    appended->Pin();
    ++header_.NextRecordNumber;
    header_.PendingFlag = true;
    ++stats_.HitsAndAppends;
    record = appended;
    if (Undo != nullptr) Undo->SaveRecord(*appended, true);
    return true;
  }

  if (TRecord* cached = FindCached(number)) {
    use_.Touch(cached);
    cached->Pin();
    ++stats_.HitsAndAppends;
    record = cached;
    if (Undo != nullptr) Undo->SaveRecord(*cached, false);
    return true;
  }

  // Cache miss: another process may have changed the table.
  if (!owner().StrictChangeDetection() && owner().CheckForChanges()) return false;
  if (number >= header_.NextRecordNumber) Raise(STRATA_FILECORRUPT, "record number");

  int count = 1;
  if (batch_allowed) {
    // A cursor's count is sized from the read-ahead count; never read more.
    count = cursor_batch_count > 0
                ? std::min(cursor_batch_count, read_ahead_count_)
                : std::min<int32_t>(read_ahead_count_, header_.NextRecordNumber - number);
  }
  const int32_t room = direction == ReadForward ? header_.NextRecordNumber - number : number;
  count = std::max(1, std::min<int32_t>(count, room));
  BatchRead(number, count, direction, record);
  if (!record || record->RecordNumber() != number) {
    if (record) record->Unpin();
    record = nullptr;
    Raise(STRATA_FILECORRUPT, "record not read");
  }
  if (Undo != nullptr) Undo->SaveRecord(*record, false);
  return true;
}

void TDataFile::BatchRead(int32_t number, int count, TReadDirection direction, TRecord*& asked) {
  asked = nullptr;
  const int record_size = header_.RecordSize;
  const int32_t first = direction == ReadForward ? number : number - count + 1;
  const int64_t offset = SlotOffset(first);
  const int64_t length = static_cast<int64_t>(count) * record_size;
  // Kept from batch to batch: the read fills what is used.
  std::vector<uint8_t>& buffer = batch_buffer_;
  if (buffer.size() < static_cast<size_t>(length)) buffer.resize(static_cast<size_t>(length));
  window_offset_ = offset;
  window_length_ = length;
  try {
    int64_t got = 0;
    {
      TFileGuard guard(*this);
      SeekTo(SEEK_FROM_START, offset);
      got = ReadBytes(buffer.data(), length, true);
    }
    ++stats_.BatchReads;
    ++stats_.ReadCalls;
    if (got < length) {
      // Slots appended but not yet written are only possible for a table
      // this process holds alone or under a transaction.
      const bool alone = Exclusive || owner().TransactionLocked();
      if (!alone || !owner().TableWritten()) Raise(STRATA_READERR);
    }
    const int32_t slots_read = static_cast<int32_t>(std::max<int64_t>(got, 0) / record_size);
    if (number - first < slots_read) {
      // The asked record first: it goes to the head of the use list, pinned,
      // so that the rest of the batch can neither evict nor refresh it.
      const uint8_t* image = buffer.data() + static_cast<size_t>(number - first) * record_size;
      TRecord* loaded = FindCached(number);
      if (loaded) {
        if (!loaded->Dirty() && loaded->PinCount() == 0) loaded->LoadImage(image);
        use_.MoveToHead(loaded);
      } else {
        TRecordPtr fresh = ObtainRecord(number);
        loaded = fresh.get();
        loaded->LoadImage(image);
        use_.PushHead(loaded);
        InsertCached(std::move(fresh));
      }
      loaded->Pin();
      asked = loaded;
    }
    InstallReadAhead(buffer.data(), first, slots_read, number, direction);
  } catch (...) {
    if (asked) asked->Unpin();
    asked = nullptr;
    window_offset_ = 0;
    window_length_ = 0;
    throw;
  }
  window_offset_ = 0;
  window_length_ = 0;
}

void TDataFile::InstallReadAhead(const uint8_t* buffer, int32_t first, int32_t slots, int32_t asked,
                                 TReadDirection direction) {
  const int record_size = header_.RecordSize;
  // Read-ahead slots join the cold end of the use list: a record the cursor
  // has not asked for yet must not push out the records it works on. They
  // reuse only records older than those, never one of the most recently used
  // ones, and never make the cache grow or write anything back: once nothing
  // else may go, the rest of the batch is not kept. The slots nearest in the
  // direction of travel come first, and the farthest end up coldest.
  // Records of this batch are pushed behind `oldest`; they are never its victims.
  TRecord* oldest = use_.Tail();
  // The most recent record that may go; pushing at the tail and taking out
  // older records leaves the head of the use list as it is.
  const TRecord* last = RecentBoundary(kRecencyCheckDepth);
  bool room = true;
  const int32_t step = direction == ReadForward ? 1 : -1;
  for (int32_t slot = asked + step; slot >= first && slot < first + slots; slot += step) {
    const int32_t i = slot - first;
    const uint8_t* image = buffer + static_cast<size_t>(i) * record_size;
    if (TRecord* cached = FindCached(slot)) {
      if (!cached->Dirty() && cached->PinCount() == 0) cached->LoadImage(image);
      continue;
    }
    if (!room) continue;
    TRecordPtr fresh;
    if (records_.Size() < list_capacity_) {
      fresh = PrepareRecord(arena_.Take(), slot);
    } else if (TRecord* victim = EvictableRecord(oldest, last, true)) {
      if (victim == oldest) oldest = use_.Prev(victim);
      if (victim == last) last = nullptr;  // only recent records are left
      use_.Unlink(victim);
      fresh = PrepareRecord(RemoveCached(victim), slot);
    } else {
      room = false;
      continue;
    }
    TRecord* loaded = fresh.get();
    loaded->LoadImage(image);
    use_.PushTail(loaded);
    InsertCached(std::move(fresh));
  }
}

void TDataFile::ReleaseRecord(TRecord* record) {
  if (record) record->Unpin();
}

bool TDataFile::AllocateRecord(TRecord*& record) {
  record = nullptr;
  const int32_t head = header_.FirstFreeRecord;
  const bool reuse = head != 0 && HasPrimaryKey;
  const int32_t number = reuse ? head : header_.NextRecordNumber;
  // The chain head must be a slot of the file before it is read.
  if (reuse && (head < 1 || head >= header_.NextRecordNumber)) {
    Raise(STRATA_FILECORRUPT, "deleted chain head");
  }
  TRecord* slot = nullptr;
  if (!GetRecord(number, slot, ReadForward, 0, false)) return false;
  int32_t new_head = 0;
  if (reuse) {
    // Handing out a live slot would overwrite a record.
    const int32_t link = slot->ChainLink();
    if (slot->Status() != RecordDeleted || link < 0 || link >= header_.NextRecordNumber ||
        link == number) {
      slot->Unpin();
      Raise(STRATA_FILECORRUPT, "deleted chain");
    }
    new_head = link;
  }
  if (header_.FirstFreeRecord != new_head) {
    header_.FirstFreeRecord = new_head;
    header_.PendingFlag = true;
  }
  record = slot;
  return true;
}

void TDataFile::FreeRecord(TRecord* record) {
  // Freeing a slot twice would link it to itself.
  if (record->Status() == RecordDeleted) return;
  const int32_t link =
      (!HasPrimaryKey || header_.FirstFreeRecord == 0) ? 0 : header_.FirstFreeRecord;
  record->SetStatus(RecordDeleted);
  record->SetChainLink(link);
  header_.FirstFreeRecord = record->RecordNumber();
  header_.PendingFlag = true;
}

bool TDataFile::WriteBackRecords() {
  const int record_size = header_.RecordSize;
  const auto number = [](const TRecord* record) { return record->RecordNumber(); };
  const auto pick = [this, record_size](const TRecord* record) {
    if (record->PinCount() > 0) return false;
    const int64_t offset = SlotOffset(record->RecordNumber());
    return window_length_ == 0 || offset + record_size <= window_offset_ ||
           offset >= window_offset_ + window_length_;
  };
  std::vector<uint8_t> buffer;
  const auto write = [&](TRecord* const* run, size_t count) {
    buffer.assign(count * static_cast<size_t>(record_size), 0);
    for (size_t i = 0; i < count; ++i) {
      run[i]->StoreImage(buffer.data() + i * static_cast<size_t>(record_size));
    }
    {
      TFileGuard guard(*this);
      SeekTo(SEEK_FROM_START, SlotOffset(run[0]->RecordNumber()));
      WriteBytes(buffer.data(), static_cast<int64_t>(buffer.size()));
    }
    ++stats_.WriteCalls;
    owner().SetWritten();
    // Only records that reached the file become clean.
    for (size_t i = 0; i < count; ++i) run[i]->MarkClean();
  };
  TRunWriter<TRecord, decltype(number), decltype(write)> writer(
      number, write, WriteRunLimit(static_cast<size_t>(record_size)));
  bool picked = false;
  if (dirty_.Count() * kCacheWalkDivisor >= records_.Size()) {
    // Much of the cache is dirty: the cache in number order costs a few times
    // what is written to walk, and no sorted copy of the dirty list.
    records_.ForEach([&](TRecord* record) {
      if (!record->Dirty() || !pick(record)) return;
      picked = true;
      writer.Add(record);
    });
  } else {
    for (TRecord* record : dirty_.Collect(pick, number)) {
      picked = true;
      writer.Add(record);
    }
  }
  writer.Finish();
  return picked;
}

void TDataFile::DropRecordCache() {
  records_.RemoveUnless([](const TRecord*) { return false; },
                        [this](TRecordPtr record) { dirty_.Detach(record.get()); });
  use_.Clear();
}

void TDataFile::TrimRecordCache() {
  TRecord* record = use_.Tail();
  while (record && records_.Size() > static_cast<size_t>(cache_limit_)) {
    TRecord* previous = use_.Prev(record);
    if (!record->Dirty() && record->PinCount() == 0) {
      const TRecordPtr owned = RemoveCached(record);  // back to the arena at the end
      use_.Unlink(record);
    }
    record = previous;
  }
  list_capacity_ = std::max(records_.Size(), static_cast<size_t>(cache_limit_));
}

int32_t TDataFile::CheckDeletedChain() {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int32_t slots = RecordSlotCount();
    int32_t length = 0;
    int32_t number = header_.FirstFreeRecord;
    bool stale = false;
    while (number != 0) {
      if (number < 0 || number > slots || length >= slots) {
        Raise(STRATA_FILECORRUPT, "deleted chain");
      }
      TRecord* slot = nullptr;
      if (!GetRecord(number, slot, ReadForward, 0, false)) {
        stale = true;
        break;
      }
      const bool deleted = slot->Status() == RecordDeleted;
      const int32_t link = slot->ChainLink();
      slot->Unpin();
      if (!deleted) Raise(STRATA_FILECORRUPT, "deleted chain");
      ++length;
      number = link;
    }
    if (!stale) return length;
  }
  Raise(STRATA_LOCKTIMEOUT);
}

}  // namespace strata
