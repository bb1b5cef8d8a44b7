// Record slots and the record cache of TDataFile.
//
// Cached records live in a list sorted by record number (binary search) and
// in a use list (head = most recently used). Reads are batched in the
// direction of travel; writes go out in runs of consecutive slots. The
// window of a batch read in progress keeps write-back away from the slots
// being read.
#include <algorithm>

#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/LockRegions.h"

namespace strata {

void TDataFile::SetUpRecordCache() {
  ClearRecordCache();
  const int record_size = std::max<int>(header_.RecordSize, kRecordHeaderSize);
  read_ahead_count_ = std::max(1, kReadAheadBytes / record_size);
  const int32_t by_size = std::max<int32_t>(MaxDataBufferSize, 0) / record_size;
  cache_limit_ = std::max(1, std::min(by_size, MaxDataBufferCount));
  list_capacity_ = static_cast<size_t>(cache_limit_);
  sorted_.reserve(list_capacity_);
  window_offset_ = 0;
  window_length_ = 0;
}

void TDataFile::ClearRecordCache() {
  sorted_.clear();
  use_head_ = nullptr;
  use_tail_ = nullptr;
  pool_.Clear();
}

bool TDataFile::IsCached(int32_t number) const {
  bool found = false;
  FindSorted(number, found);
  return found;
}

size_t TDataFile::FindSorted(int32_t number, bool& found) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), number,
                             [](const std::unique_ptr<TRecord>& record, int32_t wanted) {
                               return record->RecordNumber() < wanted;
                             });
  found = it != sorted_.end() && (*it)->RecordNumber() == number;
  return static_cast<size_t>(it - sorted_.begin());
}

void TDataFile::InsertSorted(std::unique_ptr<TRecord> record) {
  bool found = false;
  const size_t at = FindSorted(record->RecordNumber(), found);
  if (found) {
    UseListUnlink(record.get());
    pool_.Give(std::move(record));
    Raise(STRATA_FILECORRUPT, "record cached twice");
  }
  sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
}

std::unique_ptr<TRecord> TDataFile::RemoveSorted(TRecord* record) {
  bool found = false;
  const size_t at = FindSorted(record->RecordNumber(), found);
  if (!found || sorted_[at].get() != record) Raise(STRATA_FILECORRUPT, "record not in cache");
  std::unique_ptr<TRecord> owned = std::move(sorted_[at]);
  sorted_.erase(sorted_.begin() + static_cast<std::ptrdiff_t>(at));
  return owned;
}

void TDataFile::UseListPushHead(TRecord* record) {
  record->Prev = nullptr;
  record->Next = use_head_;
  if (use_head_) use_head_->Prev = record;
  use_head_ = record;
  if (!use_tail_) use_tail_ = record;
}

void TDataFile::UseListUnlink(TRecord* record) {
  if (record->Prev) {
    record->Prev->Next = record->Next;
  } else if (use_head_ == record) {
    use_head_ = record->Next;
  }
  if (record->Next) {
    record->Next->Prev = record->Prev;
  } else if (use_tail_ == record) {
    use_tail_ = record->Prev;
  }
  record->Next = nullptr;
  record->Prev = nullptr;
}

void TDataFile::UseListMoveToHead(TRecord* record) {
  if (use_head_ == record) return;
  UseListUnlink(record);
  UseListPushHead(record);
}

TRecord* TDataFile::EvictableRecord() const {
  for (TRecord* record = use_tail_; record; record = record->Prev) {
    if (!record->Dirty() && record->PinCount() == 0) return record;
  }
  return nullptr;
}

std::unique_ptr<TRecord> TDataFile::ObtainRecord(int32_t number) {
  std::unique_ptr<TRecord> record;
  if (sorted_.size() < list_capacity_) {
    record = pool_.Take(this, header_.RecordSize);
  } else {
    TRecord* victim = EvictableRecord();
    if (!victim && !owner().TransactionLocked()) {
      WriteBackRecords();
      victim = EvictableRecord();
    }
    if (victim) {
      record = RemoveSorted(victim);
      UseListUnlink(victim);
    } else {
      list_capacity_ += kListGrowth;
      record = pool_.Take(this, header_.RecordSize);
    }
  }
  record->record_number_ = number;
  record->InitImage(false);
  UseListPushHead(record.get());
  return record;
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
    std::unique_ptr<TRecord> fresh = ObtainRecord(number);
    TRecord* appended = fresh.get();
    InsertSorted(std::move(fresh));
    appended->Pin();
    ++header_.NextRecordNumber;
    header_.PendingFlag = true;
    ++stats_.HitsAndAppends;
    record = appended;
    return true;
  }

  // The few most recently used records serve re-reads of the current record.
  int depth = 0;
  for (TRecord* recent = use_head_; recent && depth < kRecencyCheckDepth;
       recent = recent->Next, ++depth) {
    if (recent->RecordNumber() == number) {
      UseListMoveToHead(recent);
      recent->Pin();
      ++stats_.HitsAndAppends;
      record = recent;
      return true;
    }
  }
  bool found = false;
  const size_t at = FindSorted(number, found);
  if (found) {
    TRecord* cached = sorted_[at].get();
    UseListMoveToHead(cached);
    cached->Pin();
    ++stats_.HitsAndAppends;
    record = cached;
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
  return true;
}

void TDataFile::BatchRead(int32_t number, int count, TReadDirection direction, TRecord*& asked) {
  asked = nullptr;
  const int record_size = header_.RecordSize;
  const int32_t first = direction == ReadForward ? number : number - count + 1;
  const int64_t offset = SlotOffset(first);
  const int64_t length = static_cast<int64_t>(count) * record_size;
  std::vector<uint8_t> buffer(static_cast<size_t>(length));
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
    for (int32_t i = slots_read - 1; i >= 0; --i) {
      const int32_t slot = first + i;
      const uint8_t* image = buffer.data() + static_cast<size_t>(i) * record_size;
      bool found = false;
      const size_t at = FindSorted(slot, found);
      TRecord* loaded = nullptr;
      if (found) {
        loaded = sorted_[at].get();
        if (!loaded->Dirty() && loaded->PinCount() == 0) loaded->LoadImage(image);
      } else {
        // Read-ahead slots never make the cache grow: once only pinned or
        // dirty records remain, the rest of the batch is not kept.
        if (slot != number && sorted_.size() >= list_capacity_ && !EvictableRecord()) continue;
        std::unique_ptr<TRecord> fresh = ObtainRecord(slot);
        loaded = fresh.get();
        loaded->LoadImage(image);
        InsertSorted(std::move(fresh));
      }
      // The asked record stays pinned so the rest of the batch cannot evict it.
      if (slot == number) {
        UseListMoveToHead(loaded);
        loaded->Pin();
        asked = loaded;
      }
    }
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
  std::vector<TRecord*> dirty;
  for (const std::unique_ptr<TRecord>& record : sorted_) {
    if (!record->Dirty() || record->PinCount() > 0) continue;
    const int64_t offset = SlotOffset(record->RecordNumber());
    const bool in_window = window_length_ > 0 && offset + record_size > window_offset_ &&
                           offset < window_offset_ + window_length_;
    if (!in_window) dirty.push_back(record.get());
  }
  bool written = false;
  std::vector<uint8_t> buffer;
  size_t start = 0;
  while (start < dirty.size()) {
    size_t end = start + 1;
    while (end < dirty.size() && dirty[end]->RecordNumber() == dirty[end - 1]->RecordNumber() + 1) {
      ++end;
    }
    const size_t run = end - start;
    buffer.assign(run * static_cast<size_t>(record_size), 0);
    for (size_t i = 0; i < run; ++i) {
      dirty[start + i]->StoreImage(buffer.data() + i * static_cast<size_t>(record_size));
    }
    {
      TFileGuard guard(*this);
      SeekTo(SEEK_FROM_START, SlotOffset(dirty[start]->RecordNumber()));
      WriteBytes(buffer.data(), static_cast<int64_t>(buffer.size()));
    }
    ++stats_.WriteCalls;
    owner().SetWritten();
    // Only records that reached the file become clean.
    for (size_t i = start; i < end; ++i) dirty[i]->MarkClean();
    written = true;
    start = end;
  }
  return written;
}

void TDataFile::DropRecordCache() {
  for (std::unique_ptr<TRecord>& record : sorted_) {
    record->Next = nullptr;
    record->Prev = nullptr;
    pool_.Give(std::move(record));
  }
  sorted_.clear();
  use_head_ = nullptr;
  use_tail_ = nullptr;
}

void TDataFile::TrimRecordCache() {
  TRecord* record = use_tail_;
  while (record && sorted_.size() > static_cast<size_t>(cache_limit_)) {
    TRecord* previous = record->Prev;
    if (!record->Dirty() && record->PinCount() == 0) {
      std::unique_ptr<TRecord> owned = RemoveSorted(record);
      UseListUnlink(record);
      pool_.Give(std::move(owned));
    }
    record = previous;
  }
  list_capacity_ = std::max(sorted_.size(), static_cast<size_t>(cache_limit_));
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
