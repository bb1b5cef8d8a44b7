// TDataCursor: opening and closing, index selection, the operation bracket
// and resynchronisation, and movement in index and natural order.
#include "engine/DataCursor.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/DataCursorInternal.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/PathText.h"
#include "engine/base/ScopeGuard.h"
#include "engine/files/BlobFile.h"
#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexRebuild.h"
#include "engine/files/IndexTree.h"
#include "engine/files/LeafWalker.h"
#include "engine/files/Record.h"

namespace strata {

// ---------------------------------------------------------------------------
// Creation and options

TDataCursor::TDataCursor(TDataDirectory& directory) : directory_(directory) {}

// Closes without discarding the table's buffers, and swallows any error from the close.
TDataCursor::~TDataCursor() {
  try {
    CloseCursor(false);
  } catch (...) {
    // A destructor has nobody to report to; the table object is released by
    // its directory in any case.
  }
}

void TDataCursor::RequireClosed() const {
  if (IsOpen()) Raise(STRATA_TABLEOPEN);
}

void TDataCursor::RequireOpen() const {
  if (!IsOpen()) Raise(STRATA_OSEBADF);  // no open table behind the cursor
}

// The name keeps only its last path part, split at either kind of slash, and loses the data-file
// extension in any letter case. It can be set only while the cursor is closed.
void TDataCursor::SetTableName(std::string_view name) {
  RequireClosed();
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (EndsWithIgnoringCase(name, kDataFileExtension)) {
    name.remove_suffix(std::string_view(kDataFileExtension).size());
  }
  table_name_ = std::string(name);
}

void TDataCursor::SetExclusive(bool value) {
  RequireClosed();
  exclusive_ = value;
}

void TDataCursor::SetReadOnly(bool value) {
  RequireClosed();
  read_only_ = value;
}

void TDataCursor::SetInMemory(bool value) {
  RequireClosed();
  in_memory_ = value;
}

// This can change while the cursor is open. OpenCursor asks this callback again after each true
// answer until the session holds the table's password.
void TDataCursor::SetPasswordCallback(void* user, TPasswordCallback callback) {
  password_user_ = user;
  password_callback_ = std::move(callback);
}

// Every cursor error carries the directory's database name and the table name, plus the index name
// when one is given.
void TDataCursor::Raise(TEngineErrorCode code, const std::string& index_name) const {
  const std::string database = directory_.ErrorDatabaseName();
  RaiseEngineError(code,
                   {.DatabaseName = database, .TableName = table_name_, .IndexName = index_name});
}

TEngineErrorNames TDataCursor::ErrorNames() {
  error_database_ = directory_.ErrorDatabaseName();
  return {.DatabaseName = error_database_, .TableName = table_name_};
}

TIndexFile& TDataCursor::Index() const {
  return table_->GetIndexFile();
}

const TIndexKeyLayout& TDataCursor::Layout() const {
  return Index().Layout(index_number_);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataCursor::OpenCursor() {
  // Opening an open cursor does nothing.
  if (IsOpen()) return;
  TSharedTable* shared = nullptr;
  const uint32_t flags = exclusive_override_ ? OPENTABLE_EXCLUSIVE_OVERRIDE : OPENTABLE_NONE;
  // The directory returns 0 or a negated error code, whose sign is flipped back before raising. A
  // clone asks for the exclusive override through the flags.
  const int32_t result = directory_.OpenSharedTable(
      table_name_, {.InMemory = in_memory_, .Exclusive = exclusive_, .Flags = flags}, shared);
  if (result != 0) Raise(static_cast<TEngineErrorCode>(-result));
  // Only a TDataTable can back a cursor. Any other shared table is closed again, discarding its
  // buffers, before the error.
  auto* table = dynamic_cast<TDataTable*>(shared);
  if (table == nullptr) {
    directory_.CloseSharedTable(shared, true);
    Raise(STRATA_NOTINITIALIZED);
  }
  table_ = table;
  // A failure anywhere below closes the cursor again.
  TOnFailure close([&] { CloseCursor(true); });
  {
    // A read-only table makes the cursor read-only. A read-only attribute also turns locking off.
    if (table_->IsReadOnly()) read_only_ = true;
    if (table_->HasReadOnlyAttribute()) {
      no_locking_ = true;
      read_only_ = true;
    }

    // The first user checks the files under the read lock, so that no
    // writer is half-way through them.
    if (table_->GetOpenCount() == 1) {
      // The lock is released afterwards only when it was not held before, on success and on
      // failure alike.
      const bool was_locked = table_->IsReadLocked();
      table_->ReadLockTable();
      {
        TOnFailure unlock([&] {
          if (!was_locked) table_->ReadUnlockTable();
        });
        table_->GetDataFile().VerifyHeader();
        // A recreated index file was just written by this process; its
        // header holds no index definitions to check against the fields.
        if (!table_->IndexFileRecreated()) table_->GetIndexFile().VerifyIndexHeader();
        if (table_->HasBlobFields()) table_->GetBlobFile().VerifyBlobHeader();
      }
      if (!was_locked) table_->ReadUnlockTable();
    }

    TDataFile& data = table_->GetDataFile();
    if (table_->Encrypted()) {
      const TDataSession& session = directory_.GetSession();
      // A missing callback or a false answer raises insufficient rights. A true answer leads to
      // the session being checked again.
      while (!session.HasPassword(data.GetPassword())) {
        if (!password_callback_ || !password_callback_(password_user_, *this)) {
          Raise(STRATA_NOTSUFFTABLERIGHTS);
        }
      }
    }

    // Language, sort order, record size, fields and change counters are copied from the table.
    // Copying the counters now keeps the first Synchronise from seeing a change.
    language_id_ = table_->LanguageId();
    sort_id_ = table_->SortId();
    GetCharOrderMap(language_id_, sort_id_, char_map_);
    record_size_ = table_->RecordSize();
    fields_.clear();
    for (int i = 1; i <= table_->FieldCount(); ++i) fields_.push_back(data.Field(i));
    CopyCounters();
    record_.assign(static_cast<size_t>(record_size_), 0);
    pos_ = {};
    bof_ = eof_ = false;
    range_active_ = false;
    range_start_.clear();
    range_end_.clear();

    // Recreated indexes are rebuilt before any index is loaded, since the primary index is read
    // right after.
    if (table_->IndexFileRecreated()) RebuildRecreatedIndexes();

    // The cursor starts on the primary slot. Bitmap navigation then follows from natural order and
    // the filters, and positions are built with the cursor resting before the first record.
    LoadIndex(kPrimaryIndexSlot);
    UpdateNavigation();
    Run([&] {
      RebuildPositions();
      RestAtBegin();
    });
  }
}

void TDataCursor::RebuildRecreatedIndexes() {
  TIndexFile& index = Index();
  // A second cursor on the same table object finds the work done.
  if (index.RootPage(kSysDeletedSlot) != 0) return;
  // An empty table leaves nothing to index.
  if (table_->RecordSlotCount() == 0) return;
  const bool was_write_locked = table_->IsWriteLocked();
  // The rebuild runs under the write lock, and its result is flushed together with the index
  // header.
  table_->WriteLockTable();
  {
    TOnFailure unlock([&] {
      if (!was_write_locked) table_->WriteUnlockTable();
    });
    // A half-built index must not reach the file through a later flush.
    TOnFailure discard([&] { table_->DiscardTableBuffers({.Reread = true}); });
    RebuildIndexes(index, table_->GetDataFile());
    table_->MarkTableDirty({.Index = true});
    table_->FlushTable({.WriteIndexHeader = true});
  }
  // Only a write lock taken here is released.
  if (!was_write_locked) table_->WriteUnlockTable();
}

void TDataCursor::CloseCursor(bool discard) {
  if (!IsOpen()) return;
  // The edit lock and the open BLOB buffers go first, while the table is
  // still there to release them.
  ReleaseEditState();
  // Closing drops every filter; the conditions may refer to this cursor.
  compute_only_ = nullptr;
  filters_.clear();
  bitmaps_.SetNavigation(false);
  bitmaps_.Empty();
  range_active_ = false;
  range_start_.clear();
  range_end_.clear();
  range_first_ = range_last_ = 0;
  record_.clear();
  pos_ = {};
  bof_ = eof_ = false;
  TDataTable* table = table_;
  table_ = nullptr;
  fields_.clear();
  index_number_ = kPrimaryIndexSlot;
  index_name_.clear();
  password_callback_ = nullptr;
  password_user_ = nullptr;
  // The result is a negated error code, as with OpenSharedTable.
  const int32_t result = directory_.CloseSharedTable(table, discard);
  if (result != 0) Raise(static_cast<TEngineErrorCode>(-result));
}

// ---------------------------------------------------------------------------
// The operation bracket

TDataCursor::TOperation::TOperation(TDataCursor& cursor)
    : cursor_(cursor), was_locked_(cursor.table_->IsReadLocked()) {}

// finished_ makes finishing happen once; the destructor finishes only when Finish was not already
// called.
TDataCursor::TOperation::~TOperation() {
  if (finished_) return;
  try {
    Finish();
  } catch (...) {
    // Already leaving through an error; that error is the one reported.
  }
}

// A read lock is released only when this operation took it. A lock held at the start stays held,
// and a closed cursor has no table to unlock.
void TDataCursor::TOperation::Finish() {
  finished_ = true;
  TDataTable* table = cursor_.table_;
  if (table != nullptr && !was_locked_ && table->IsReadLocked()) table->ReadUnlockTable();
}

// Any of the three counters differing from the cursor's copy means the table changed since
// CopyCounters last ran.
bool TDataCursor::CountersDiffer() const {
  return data_count_ != table_->DataChangeCount() || index_count_ != table_->IndexChangeCount() ||
         blob_count_ != table_->BlobChangeCount();
}

void TDataCursor::CopyCounters() {
  data_count_ = table_->DataChangeCount();
  index_count_ = table_->IndexChangeCount();
  blob_count_ = table_->BlobChangeCount();
}

// With strict change detection and locking on, taking the read lock reports whether the files
// changed; otherwise only the counters are compared.
void TDataCursor::Synchronise() {
  // Counters are compared even on an exclusive table: its clones share the
  // table object and their changes move the in-memory counters.
  bool changed = false;
  if (table_->Session().GetStrictChangeDetection() && !no_locking_) {
    changed = table_->ReadLockTable();
  }
  if (changed || CountersDiffer()) Resynchronise();
}

void TDataCursor::Resynchronise() {
  // Counters are copied before rebuilding so the same change is not seen again. The record buffer
  // is brought back to full size.
  CopyCounters();
  record_.resize(static_cast<size_t>(record_size_));
  RebuildAndKeepPosition();
}

void TDataCursor::RebuildAndKeepPosition() {
  // The position and crack flags are saved because RestorePosition moves pos_.
  const TPosition mark = pos_;
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  RebuildPositions();
  KeepPosition(mark, was_bof, was_eof);
}

void TDataCursor::KeepPosition(const TPosition& mark, bool was_bof, bool was_eof) {
  bof_ = was_bof;
  eof_ = was_eof;
  if (was_bof && was_eof) {
    // Had no records: rest on the BOF crack of whatever is there now.
    RestAtBegin();
    return;
  }
  RestorePosition(mark, true);
}

// ---------------------------------------------------------------------------
// Index selection

bool TDataCursor::NaturalOrder() const {
  if (index_number_ == kNaturalOrder) return true;
  if (index_number_ != kPrimaryIndexSlot) return false;
  return Index().NoPrimaryKey() || Index().Descriptor(kPrimaryIndexSlot).FieldCount == 0;
}

int TDataCursor::KeyLength() const {
  // 0 while closed or in natural order.
  if (!IsOpen() || NaturalOrder()) return 0;
  return Layout().KeyLength;
}

void TDataCursor::LoadIndex(int number) {
  index_number_ = number;
  // Natural order has no index name.
  index_name_ = number == kNaturalOrder ? std::string() : Index().Descriptor(number).Name;
}

void TDataCursor::UpdateNavigation() {
  // Bitmap navigation is needed in natural order and whenever a filter is active.
  bitmaps_.SetNavigation(NaturalOrder() || AnyFilterActive());
}

void TDataCursor::SetIndexName(std::string_view name) {
  RequireOpen();
  // Selecting the current index again, compared without case, changes nothing; in natural order
  // the request always goes through.
  if (index_number_ != kNaturalOrder && SameTextIgnoringCase(name, index_name_)) return;
  Run([&] {
    const bool had_record = !(bof_ && eof_);
    const bool was_bof = bof_;
    const bool was_eof = eof_;
    const int32_t record_number = pos_.Record;
    // The range is dropped because its keys belong to the old index.
    range_active_ = false;
    range_start_.clear();
    range_end_.clear();
    const int number = Index().FindIndex(std::string(name));
    // A name that maps to no slot in use raises, after positions are rebuilt for the unchanged
    // index without its range.
    if (number < kPrimaryIndexSlot || number > kLastSecondarySlot || !Index().IsSlotInUse(number)) {
      RebuildPositions();
      Raise(STRATA_INVALIDINDEXNAME, std::string(name));
    }
    LoadIndex(number);
    UpdateNavigation();
    RebuildPositions();
    if (!had_record) {
      RestAtBegin();
      return;
    }
    TPosition mark;
    mark.Record = record_number;
    // The old record is found again by its key under the new index, built from a fresh read of its
    // image. In natural order the record number alone is the mark.
    if (!NaturalOrder() && record_number > 0) {
      std::vector<uint8_t> image(static_cast<size_t>(record_size_));
      ReadRecordImage(record_number, image.data(), ReadForward);
      mark.Key = BuildKey(image.data());
    }
    bof_ = was_bof;
    eof_ = was_eof;
    RestorePosition(mark, true);
  });
}

// ---------------------------------------------------------------------------
// Range positions and bitmaps

bool TDataCursor::RangeEmpty() const {
  // Logical positions start at 1, so 0 at either end means no keys; first 5 with last 4 is empty
  // as well.
  return range_first_ == 0 || range_last_ == 0 || range_last_ < range_first_;
}

void TDataCursor::RebuildPositions() {
  // Range positions come first because the bitmap rebuild marks the range from them.
  RecomputeRangePositions();
  if (bitmaps_.GetNavigation()) {
    bitmaps_.Rebuild(*this);
    CombineBitmaps();
  }
}

// In natural order the range is 1 to the active record count. In an index it is 1 to the key
// count, narrowed by the range keys: with keys 10, 20, 30 and 40, start 15 and end 35 give first 2
// and last 3. A start above the end empties it.
void TDataCursor::RecomputeRangePositions() {
  if (NaturalOrder()) {
    range_first_ = 1;
    range_last_ = table_->ActiveRecordCount();
  } else {
    const int32_t count = IndexKeyCount(index_number_);
    range_first_ = 1;
    range_last_ = count;
    if (range_active_) {
      const bool both = !range_start_.empty() && !range_end_.empty();
      if (both && Layout().Compare(range_start_.data(), range_end_.data()) > 0) {
        range_first_ = range_last_ = 0;
      } else {
        if (!range_start_.empty()) range_first_ = RangeFirstFor(range_start_.data());
        if (!range_end_.empty()) range_last_ = RangeLastFor(range_end_.data());
      }
    }
    if (count == 0 || RangeEmpty()) range_first_ = range_last_ = 0;
  }
}

int32_t TDataCursor::RecordSlotCount() {
  return table_->RecordSlotCount();
}

int32_t TDataCursor::ActiveRecordCount() {
  return table_->ActiveRecordCount();
}

bool TDataCursor::RangeActive() {
  // A range has no effect in natural order.
  return range_active_ && !NaturalOrder();
}

// Walks the index from range_first_ for at most the range's size, setting each record's bit. It
// always marks the inside and reports no change, since a change under the walk arrives as a
// TRestartSignal from the page primitives instead.
bool TDataCursor::MarkRange(TRecordsBitmap& range, TRangeMarking& marking) {
  marking = TRangeMarking::Inside;
  if (RangeEmpty()) return false;
  TPosition pos;
  pos.Slot = index_number_;
  if (!SeekLogical(range_first_, pos)) return false;
  const int64_t limit = static_cast<int64_t>(range_last_) - range_first_ + 1;
  for (int64_t n = 0; n < limit; ++n) {
    range.Set(pos.Record);
    if (!StepForward(pos)) break;
  }
  return false;
}

bool TDataCursor::MarkDeletedRecords(TRecordsBitmap& deleted) {
  TPosition pos;
  pos.Slot = kSysDeletedSlot;
  // The walk starts at the deleted marker and stops at the first key whose first byte differs; the
  // slot count plus one bounds the steps.
  uint8_t first_deleted[kSysDeletedKeyLength] = {RecordDeleted, 0, 0, 0, 0};
  if (!SeekAtLeast(first_deleted, pos)) return false;
  const int64_t limit = static_cast<int64_t>(table_->RecordSlotCount()) + 1;
  for (int64_t n = 0; n < limit; ++n) {
    if (pos.Key.empty() || pos.Key[0] != RecordDeleted) break;
    deleted.Set(pos.Record);
    if (!StepForward(pos)) break;
  }
  return false;
}

bool TDataCursor::Visible(int32_t record) const {
  // Without bitmap navigation every record counts as visible.
  if (!bitmaps_.GetNavigation()) return true;
  return bitmaps_.Visible().Test(record);
}

// ---------------------------------------------------------------------------
// Index-order primitives

bool TDataCursor::LeafReached(TLeafStatus status) {
  // Only LEAF_FOUND counts as reached. LEAF_CHANGED is thrown as a TRestartSignal, and
  // LEAF_CORRUPT leaves the switch to raise index corruption.
  switch (status) {
    case TLeafStatus::LEAF_FOUND:
      return true;
    case TLeafStatus::LEAF_END:
      return false;
    case TLeafStatus::LEAF_CHANGED:
      throw TRestartSignal{};
    case TLeafStatus::LEAF_CORRUPT:
      break;
  }
  Raise(STRATA_INDEXCORRUPT);
}

TPageRef TDataCursor::FetchPage(int slot, int32_t number) {
  TPageRef ref;
  // FetchPage serves pages holding a position; FetchAnyPage is used for the root, whose total key
  // count is read.
  LeafReached(TLeafWalker(Index(), slot).Fetch(number, true, ref));
  return ref;
}

TPageRef TDataCursor::FetchAnyPage(int slot, int32_t number) {
  TPageRef ref;
  LeafReached(TLeafWalker(Index(), slot).Fetch(number, false, ref));
  return ref;
}

int64_t TDataCursor::WalkLeaves(int slot, const std::function<bool(int32_t, const TPage&)>& visit) {
  int64_t keys = 0;
  LeafReached(TLeafWalker(Index(), slot).Walk(visit, keys));
  return keys;
}

int32_t TDataCursor::IndexKeyCount(int slot) {
  TIndexFile& index = Index();
  const int32_t root = index.RootPage(slot);
  // An index without a root page has no keys.
  if (root == 0) return 0;
  int64_t total = 0;
  if (index.Layout(slot).NoCount) {
    // Interior pages without subtree counts: the leaves are counted.
    total = WalkLeaves(slot, [](int32_t, const TPage&) { return true; });
  } else {
    TPageRef page = FetchAnyPage(slot, root);
    total = page->TotalKeys();
  }
  // A total that is negative or beyond int32_t marks the index as damaged.
  if (total < 0 || total > INT32_MAX) Raise(STRATA_INDEXCORRUPT);
  return static_cast<int32_t>(total);
}

bool TDataCursor::LoadEntry(const TPage& page, TPosition& pos) {
  // An entry outside 1 to the page's count returns false before pos changes. A record pointer
  // outside the table's slots raises index corruption.
  if (pos.Entry < 1 || pos.Entry > page.Count()) return false;
  pos.Key.assign(page.Key(pos.Entry), page.Key(pos.Entry) + page.KeyLength());
  pos.Record = page.Pointer(pos.Entry);
  if (pos.Record < 1 || pos.Record > table_->RecordSlotCount()) Raise(STRATA_INDEXCORRUPT);
  return true;
}

// Moves pos from leaf `from` (page number from_number) on to the first entry
// of the next non-empty leaf to the right (forward) or the last of the next
// one to the left. A damaged chain that loops back raises instead of handing
// out keys again.
bool TDataCursor::FollowSiblings(int32_t from_number, const TPage& from, bool forward,
                                 TPosition& pos) {
  int32_t number = 0;
  TPageRef page;
  if (!LeafReached(TLeafWalker(Index(), pos.Slot).Follow(from_number, from, forward, number, page)))
    return false;
  pos.Page = number;
  pos.Entry = forward ? 1 : page->Count();
  return LoadEntry(*page, pos);
}

bool TDataCursor::SeekAtLeast(const uint8_t* key, TPosition& pos) {
  TIndexFile& index = Index();
  // An empty index finds nothing, while a failed descent is thrown as a TRestartSignal.
  if (index.RootPage(pos.Slot) == 0) return false;
  TIndexTree tree(index, pos.Slot);
  TIndexPath& path = seek_path_;
  if (!tree.Seek(key, FIND_RANGE_START, path) || path.Steps.empty()) throw TRestartSignal{};
  pos.Page = path.Steps.back().Page;
  pos.Entry = path.Steps.back().Position;
  // AbsolutePosition counts the keys before the found one, so adding 1 makes the position 1-based.
  pos.Logical = static_cast<int32_t>(path.AbsolutePosition + 1);
  if (index.Layout(pos.Slot).NoCount) {
    // The descent counted nothing above the leaf: count the leaves before it.
    const int32_t leaf = pos.Page;
    const int64_t before =
        WalkLeaves(pos.Slot, [&](int32_t number, const TPage&) { return number != leaf; });
    pos.Logical = static_cast<int32_t>(before + pos.Entry);
  }
  TPageRef page = FetchPage(pos.Slot, pos.Page);
  if (pos.Entry <= page->Count()) return LoadEntry(*page, pos);
  // Every key of this leaf is below: the answer is the next leaf's first.
  return FollowSiblings(pos.Page, *page, true, pos);
}

bool TDataCursor::SeekLogical(int32_t logical, TPosition& pos) {
  // Logical positions are 1-based; below 1 nothing is found.
  if (logical < 1) return false;
  TIndexFile& index = Index();
  if (index.RootPage(pos.Slot) == 0) return false;
  if (index.Layout(pos.Slot).NoCount) {
    // No subtree counts to descend by: count along the leaves.
    int64_t remaining = logical - 1;
    bool found = false;
    WalkLeaves(pos.Slot, [&](int32_t number, const TPage& page) {
      if (remaining < page.Count()) {
        pos.Page = number;
        pos.Entry = static_cast<int>(remaining) + 1;
        found = true;
        return false;
      }
      remaining -= page.Count();
      return true;
    });
    if (!found) return false;
    pos.Logical = logical;
    TPageRef page = FetchPage(pos.Slot, pos.Page);
    return LoadEntry(*page, pos);
  }
  TIndexTree tree(index, pos.Slot);
  TIndexPath& path = seek_path_;
  // SeekPosition takes a 0-based position.
  if (!tree.SeekPosition(logical - 1, path) || path.Steps.empty()) {
    // Out of range, or a change noticed on the way down.
    if (logical > IndexKeyCount(pos.Slot)) return false;
    throw TRestartSignal{};
  }
  pos.Page = path.Steps.back().Page;
  pos.Entry = path.Steps.back().Position;
  pos.Logical = logical;
  TPageRef page = FetchPage(pos.Slot, pos.Page);
  return LoadEntry(*page, pos);
}

// A step changes pos only when it succeeds.
bool TDataCursor::StepForward(TPosition& pos) {
  TPageRef page = FetchPage(pos.Slot, pos.Page);
  // Works on step_scratch_ and swaps it in only on success, so a failed step leaves pos alone;
  // afterwards the scratch holds the old position.
  TPosition& next = step_scratch_;
  next = pos;
  // The next entry of the same leaf, or else the first entry of the next non-empty leaf; Logical
  // follows by one.
  if (pos.Entry < page->Count()) {
    ++next.Entry;
    if (!LoadEntry(*page, next)) return false;
  } else if (!FollowSiblings(pos.Page, *page, true, next)) {
    return false;
  }
  next.Logical = pos.Logical + 1;
  std::swap(pos, next);
  return true;
}

bool TDataCursor::StepBackward(TPosition& pos) {
  TPageRef page = FetchPage(pos.Slot, pos.Page);
  TPosition& prior = step_scratch_;
  prior = pos;
  // The previous entry of the same leaf when there is one, or else the last entry of the leaf to
  // the left.
  if (pos.Entry > 1 && pos.Entry - 1 <= page->Count()) {
    --prior.Entry;
    if (!LoadEntry(*page, prior)) return false;
  } else if (!FollowSiblings(pos.Page, *page, false, prior)) {
    return false;
  }
  prior.Logical = pos.Logical - 1;
  std::swap(pos, prior);
  return true;
}

bool TDataCursor::InRange(const TPosition& pos) const {
  return pos.Logical >= range_first_ && pos.Logical <= range_last_;
}

bool TDataCursor::FirstVisibleFrom(TPosition& pos) {
  for (;;) {
    // Steps forward to the first record both in range and visible; passing range_last_ or the
    // index end fails.
    if (pos.Logical > range_last_) return false;
    if (InRange(pos) && Visible(pos.Record)) return true;
    if (!StepForward(pos)) return false;
  }
}

bool TDataCursor::LastVisibleFrom(TPosition& pos) {
  for (;;) {
    // Mirrors FirstVisibleFrom, stepping backward and stopping below range_first_.
    if (pos.Logical < range_first_) return false;
    if (InRange(pos) && Visible(pos.Record)) return true;
    if (!StepBackward(pos)) return false;
  }
}

int32_t TDataCursor::RangeFirstFor(const uint8_t* key) {
  TPosition pos;
  pos.Slot = index_number_;
  // 0 when every key lies below the start, which RangeEmpty treats as an empty range.
  return SeekAtLeast(key, pos) ? pos.Logical : 0;
}

int32_t TDataCursor::RangeLastFor(const uint8_t* key) {
  TPosition pos;
  pos.Slot = index_number_;
  // No key at or above the end means the range runs to the last key. With keys 10, 20, 30 and 40,
  // end 30 gives 3, and end 35 lands on 40 at position 4 and also gives 3.
  if (!SeekAtLeast(key, pos)) return IndexKeyCount(index_number_);
  if (Layout().Compare(pos.Key.data(), key) == 0) return pos.Logical;
  return pos.Logical - 1;
}

// ---------------------------------------------------------------------------
// Cursor-level moves

void TDataCursor::SetNoRecords() {
  // Both crack flags set means no records. bof_ alone rests before the first record, eof_ alone
  // rests after the last, and neither means the cursor is on pos_.
  pos_ = {};
  pos_.Slot = index_number_;
  bof_ = eof_ = true;
}

void TDataCursor::PlaceAt(TPosition& pos) {
  // The swap hands the caller the old pos_.
  std::swap(pos_, pos);
  bof_ = eof_ = false;
}

void TDataCursor::PlaceOnRecord(int32_t record) {
  pos_ = {};
  pos_.Slot = index_number_;
  pos_.Record = record;
  // In natural order the logical position is the record's rank among visible records: with visible
  // records 2, 5 and 9, record 9 gets 3.
  pos_.Logical = bitmaps_.Visible().CountBefore(record) + 1;
  bof_ = eof_ = false;
}

bool TDataCursor::GoFirst() {
  return GoToEnd(true);
}

bool TDataCursor::GoLast() {
  return GoToEnd(false);
}

bool TDataCursor::GoToEnd(bool first) {
  if (NaturalOrder()) {
    const TRecordsBitmap& visible = bitmaps_.Visible();
    // The search starts just outside the bitmap: forward after 0, backward before size + 1.
    int32_t record = first ? 0 : visible.GetSize() + 1;
    if (!(first ? visible.FindNext(record, 1) : visible.FindPrevious(record, 1))) return false;
    PlaceOnRecord(record);
    return true;
  }
  if (RangeEmpty()) return false;
  TPosition pos;
  pos.Slot = index_number_;
  // In an index it seeks the range's end and steps inward past records the filters hide.
  if (!SeekLogical(first ? range_first_ : range_last_, pos)) return false;
  if (!(first ? FirstVisibleFrom(pos) : LastVisibleFrom(pos))) return false;
  PlaceAt(pos);
  return true;
}

void TDataCursor::RestAtBegin() {
  // GoFirst placed the cursor on the first record; it rests just before.
  if (GoFirst()) {
    bof_ = true;
  } else {
    SetNoRecords();
  }
}

void TDataCursor::RestAtEnd() {
  // GoLast placed the cursor on the last record; it rests just after.
  if (GoLast()) {
    eof_ = true;
  } else {
    SetNoRecords();
  }
}

void TDataCursor::MoveBy(int n) {
  // A cursor with no records does not move.
  if (bof_ && eof_) return;
  const bool forward = n > 0;
  const int steps = forward ? n : -n;
  if (NaturalOrder()) {
    for (int i = 0; i < steps; ++i) {
      int32_t record = pos_.Record;
      const bool moved = forward ? bitmaps_.Visible().FindNext(record, 1)
                                 : bitmaps_.Visible().FindPrevious(record, 1);
      // Running off an end sets the crack on that side; pos_ stays on the last record reached.
      if (!moved) {
        bof_ = !forward;
        eof_ = forward;
        return;
      }
      PlaceOnRecord(record);
    }
    return;
  }
  for (int i = 0; i < steps; ++i) {
    // move_scratch_ holds the candidate and is swapped in only when a visible record in range is
    // found, so a failed move leaves pos_ in place.
    TPosition& next = move_scratch_;
    next = pos_;
    bool found = false;
    for (;;) {
      if (!(forward ? StepForward(next) : StepBackward(next))) break;
      if (forward ? next.Logical > range_last_ : next.Logical < range_first_) break;
      if (InRange(next) && Visible(next.Record)) {
        found = true;
        break;
      }
    }
    if (!found) {
      bof_ = !forward;
      eof_ = forward;
      return;
    }
    PlaceAt(next);
  }
}

void TDataCursor::GoToRecordNumber(int32_t record) {
  const TRecordsBitmap& visible = bitmaps_.Visible();
  const int32_t slots = visible.GetSize();
  if (slots == 0 || bitmaps_.GetVisibleCount() == 0) {
    SetNoRecords();
    return;
  }
  // Example: with visible records 2, 5 and 9 in 10 slots, 7 goes on to 9, while 12 is clamped to
  // 10 and, with nothing visible after it, falls back to 9.
  record = std::clamp(record, 1, slots);
  if (visible.Test(record)) {
    PlaceOnRecord(record);
    return;
  }
  int32_t found = record;
  if (visible.FindNext(found, 1)) {
    PlaceOnRecord(found);
    return;
  }
  found = record;
  if (visible.FindPrevious(found, 1)) {
    PlaceOnRecord(found);
    return;
  }
  SetNoRecords();
}

void TDataCursor::RestorePosition(const TPosition& mark, bool keep_crack) {
  if (NaturalOrder()) {
    // Only a single crack flag counts as a crack; a cursor with both flags set goes by record
    // number.
    const bool was_bof = bof_ && !eof_;
    const bool was_eof = eof_ && !bof_;
    if (keep_crack && was_bof) {
      RestAtBegin();
      return;
    }
    if (keep_crack && was_eof) {
      RestAtEnd();
      return;
    }
    GoToRecordNumber(mark.Record);
    return;
  }
  if (mark.Key.size() != static_cast<size_t>(Layout().KeyLength)) {
    // The mark belongs to no key of this index: start at the beginning.
    RestAtBegin();
    return;
  }
  SearchKey(mark.Key.data(), true, keep_crack);
}

// ---------------------------------------------------------------------------
// Records

void TDataCursor::ReadRecordImage(int32_t number, uint8_t* out, TReadDirection direction) {
  // A record number outside the table's slots can only come from a damaged index, and a record
  // that cannot be fetched is thrown as a TRestartSignal.
  if (number < 1 || number > table_->RecordSlotCount()) Raise(STRATA_INDEXCORRUPT);
  TDataFile& data = table_->GetDataFile();
  TRecord* record = nullptr;
  if (!data.GetRecord(number, record, direction)) throw TRestartSignal{};
  // A stored record shorter than record_size_ is zero-filled to the cursor's size, and a longer
  // one is cut.
  const size_t size =
      std::min(static_cast<size_t>(record->Size()), static_cast<size_t>(record_size_));
  std::memcpy(out, record->Data(), size);
  if (size < static_cast<size_t>(record_size_)) std::memset(out + size, 0, record_size_ - size);
  data.ReleaseRecord(record);
}

void TDataCursor::ReadCurrent(uint8_t* buffer, bool backward) {
  // The record always lands in record_, and is copied to buffer only when one is given.
  ReadRecordImage(pos_.Record, record_.data(), backward ? ReadBackward : ReadForward);
  if (buffer != nullptr) std::memcpy(buffer, record_.data(), record_.size());
}

uint16_t TDataCursor::Fail(uint16_t code, uint8_t* buffer) const {
  // Failed reads hand back a zeroed buffer rather than stale data.
  if (buffer != nullptr) std::memset(buffer, 0, static_cast<size_t>(record_size_));
  return code;
}

// ---------------------------------------------------------------------------
// Navigation operations

void TDataCursor::SetToBegin() {
  Run([&] {
    // GoFirst places the cursor on the first record, and stepping back from there runs off the
    // start, which sets bof_ and leaves pos_ on that record.
    if (GoFirst()) {
      MoveBy(-1);
    } else {
      SetNoRecords();
    }
  });
}

void TDataCursor::SetToEnd() {
  Run([&] {
    // Mirrors SetToBegin: stepping past the last record sets eof_.
    if (GoLast()) {
      MoveBy(1);
    } else {
      SetNoRecords();
    }
  });
}

uint16_t TDataCursor::NextStep(uint8_t* buffer) {
  // From the begin crack the first visible record is taken; otherwise the cursor moves one step.
  // With no records the cursor is set empty and STRATA_EOF is returned.
  if (bof_) {
    if (!GoFirst()) {
      SetNoRecords();
      return Fail(STRATA_EOF, buffer);
    }
  } else {
    MoveBy(1);
  }
  if (eof_) return Fail(STRATA_EOF, buffer);
  ReadCurrent(buffer, false);
  return 0;
}

uint16_t TDataCursor::GetNextRecord(uint8_t* buffer) {
  return Run([&] { return NextStep(buffer); });
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* buffer) {
  return Run([&]() -> uint16_t {
    // Mirrors NextStep from the end crack, reading the record in the backward direction.
    if (eof_) {
      if (!GoLast()) {
        SetNoRecords();
        return Fail(STRATA_BOF, buffer);
      }
    } else {
      MoveBy(-1);
    }
    if (bof_) return Fail(STRATA_BOF, buffer);
    ReadCurrent(buffer, true);
    return 0;
  });
}

uint16_t TDataCursor::GetCurRecord(uint8_t* buffer, bool lock) {
  // With the lock flag the read starts an edit of the record.
  if (lock) return GetCurRecordForEdit(buffer);
  return Run([&]() -> uint16_t {
    // A cursor with no records reports no current record before the crack checks.
    if (bof_ && eof_) return Fail(STRATA_NOCURRREC, buffer);
    if (bof_) return Fail(STRATA_BOF, buffer);
    if (eof_) return Fail(STRATA_EOF, buffer);
    ReadCurrent(buffer, false);
    return 0;
  });
}

uint16_t TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffer) {
  const int32_t wanted = count;
  // count reports how many records were read, even when an error stops the block. Record i goes at
  // i * record_size_ in buffer, and a null buffer moves without copying.
  count = 0;
  return Run([&]() -> uint16_t {
    for (int32_t i = 0; i < wanted; ++i) {
      uint8_t* slot = buffer == nullptr ? nullptr : buffer + static_cast<size_t>(i) * record_size_;
      const uint16_t code = NextStep(slot);
      if (code != 0) return code;
      ++count;
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Record numbers

bool TDataCursor::SetToRecNo(int32_t n) {
  return Run([&] {
    if (NaturalOrder()) {
      // In natural order, n below 1 rests before the first record and n above the visible count
      // rests after the last. Otherwise the cursor goes to the n-th visible record.
      const int32_t count = bitmaps_.GetVisibleCount();
      if (count == 0) {
        SetNoRecords();
      } else if (n < 1) {
        GoFirst();
        bof_ = true;
      } else if (n > count) {
        GoLast();
        eof_ = true;
      } else {
        int32_t record = 0;
        if (bitmaps_.Visible().FindNext(record, n)) PlaceOnRecord(record);
      }
    } else if (RangeEmpty()) {
      SetNoRecords();
    } else if (n < 1) {
      RestAtBegin();
    } else if (n > range_last_ - range_first_ + 1) {
      RestAtEnd();
    } else {
      TPosition pos;
      pos.Slot = index_number_;
      // In an index, record n is logical range_first_ + n - 1, so range_first_ 4 and n 2 give
      // logical 5. If that record is hidden, the nearest visible one forward, then backward, is
      // taken.
      if (!SeekLogical(range_first_ + n - 1, pos)) {
        SetNoRecords();
      } else {
        TPosition back = pos;
        if (FirstVisibleFrom(pos)) {
          PlaceAt(pos);
        } else if (LastVisibleFrom(back)) {
          PlaceAt(back);
        } else {
          SetNoRecords();
        }
      }
    }
    // The record is read only when the cursor ended on one.
    if (!(bof_ && eof_) && !(bof_ || eof_)) ReadCurrent(nullptr, false);
    // true only when the cursor landed exactly on record n, not on a neighbour taken in its place.
    return n >= 1 && !(bof_ || eof_) && CurrentRecNo() == n;
  });
}

int32_t TDataCursor::CurrentRecNo() const {
  if (bof_ && eof_) return 0;
  // In natural order this is the visible rank set by PlaceOnRecord. In an index it is relative to
  // the range start, so logical 5 with range_first_ 4 gives 2.
  if (NaturalOrder()) return pos_.Logical;
  if (pos_.Logical <= 0) return 0;
  return pos_.Logical - range_first_ + 1;
}

int32_t TDataCursor::GetRecNo() {
  return Run([&] { return CurrentRecNo(); });
}

int32_t TDataCursor::GetRecordCount() {
  return Run([&]() -> int32_t {
    // With bitmap navigation the visible count is returned; otherwise the size of the range.
    if (bitmaps_.GetNavigation()) return bitmaps_.GetVisibleCount();
    if (RangeEmpty()) return 0;
    return range_last_ - range_first_ + 1;
  });
}

// ---------------------------------------------------------------------------
// Bookmarks

int TDataCursor::BookmarkSize() const {
  if (!IsOpen()) return 0;
  // A record number in natural order, otherwise a full key of the current index.
  return NaturalOrder() ? kRecordNumberBookmarkSize : Layout().KeyLength;
}

void TDataCursor::GetBookmark(uint8_t* buffer) {
  RequireOpen();
  if (NaturalOrder()) {
    // Natural-order bookmarks hold the record number as a little-endian 32-bit value.
    EncodeI32LE(buffer, pos_.Record);
    return;
  }
  const size_t size = Layout().KeyLength;
  // The key is copied only when pos_ holds a full key on a page; otherwise the bookmark is all
  // zeros.
  if (pos_.Key.size() == size && pos_.Page != 0) {
    std::memcpy(buffer, pos_.Key.data(), size);
  } else {
    std::memset(buffer, 0, size);
  }
}

std::vector<uint8_t> TDataCursor::GetBookmark() {
  std::vector<uint8_t> bookmark(static_cast<size_t>(BookmarkSize()));
  if (!bookmark.empty()) GetBookmark(bookmark.data());
  return bookmark;
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool nearest) {
  return Run([&] {
    TPosition mark;
    if (NaturalOrder()) {
      // A record number that is hidden or gone leads to the nearest visible record.
      mark.Record = DecodeI32LE(bookmark);
      GoToRecordNumber(mark.Record);
    } else {
      mark.Key.assign(bookmark, bookmark + Layout().KeyLength);
      SearchKey(mark.Key.data(), true, false);
      if (eof_ && !bof_) {
        // Every key was below the bookmark: rest on the last record.
        eof_ = false;
      }
    }
    // With no records the answer is true only in nearest mode.
    if (bof_ && eof_) return nearest;
    ReadCurrent(nullptr, false);
    if (nearest) return true;
    // Outside nearest mode, success needs the same record number or the same key.
    if (NaturalOrder()) return pos_.Record == mark.Record;
    return pos_.Key == mark.Key;
  });
}

int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
  RequireOpen();
  if (NaturalOrder()) {
    const int32_t ra = DecodeI32LE(a);
    const int32_t rb = DecodeI32LE(b);
    // Record numbers compare numerically as -1, 0 or 1; keys use the index's own comparison.
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
  return Layout().Compare(a, b);
}

uint16_t TDataCursor::SetToCursor(TDataCursor& other) {
  return Run([&]() -> uint16_t {
    // The other cursor must be open on the same table object and resting on a record.
    if (!other.IsOpen() || other.table_ != table_ || (other.bof_ || other.eof_) ||
        other.pos_.Record < 1) {
      return STRATA_RECNOTFOUND;
    }
    const int32_t record = other.pos_.Record;
    if (NaturalOrder()) {
      // A record beyond this cursor's bitmap, or hidden by its filters, is not found.
      if (record > bitmaps_.Visible().GetSize() || !Visible(record)) return STRATA_RECNOTFOUND;
      PlaceOnRecord(record);
    } else {
      std::vector<uint8_t> image(static_cast<size_t>(record_size_));
      ReadRecordImage(record, image.data(), ReadForward);
      // The other record is looked up by its key under this cursor's index, as an exact search.
      const std::vector<uint8_t> key = BuildKey(image.data());
      if (!SearchKey(key.data(), false, false)) return STRATA_RECNOTFOUND;
    }
    ReadCurrent(nullptr, false);
    return 0;
  });
}

void TDataCursor::Refresh() {
  Run([&] {
    // An explicit refresh looks at the files even without strict change
    // detection: warm caches would otherwise hide every change another
    // process made until some page happened to drop out of the cache. The
    // read lock checks the headers and drops the caches of changed files.
    if (!no_locking_ && table_->ReadLockTable()) {
      // When the files changed, the index page caches are dropped and the counters copied before
      // the rebuild.
      table_->GetIndexFile().DropPageCaches(false);
      CopyCounters();
    }
    RebuildAndKeepPosition();
  });
}

// ---------------------------------------------------------------------------
// Copies

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor() {
  RequireOpen();
  auto clone = std::make_unique<TDataCursor>(directory_);
  clone->table_name_ = table_name_;
  clone->exclusive_ = exclusive_;
  // The clone asks the directory for the exclusive override when this cursor is exclusive.
  clone->exclusive_override_ = exclusive_;
  clone->read_only_ = read_only_;
  clone->in_memory_ = in_memory_;
  clone->password_user_ = password_user_;
  clone->password_callback_ = password_callback_;
  clone->OpenCursor();
  TDataCursor& copy = *clone;
  // Every filter, in list order and as active as here.
  for (const auto& filter : filters_) {
    // Each condition is rebound to the clone through CopyFor, keeping its optimisation, flags and
    // active state.
    copy.filters_.push_back(std::make_unique<TFilter>(filter->Condition().CopyFor(copy),
                                                      filter->Optimisation(), filter->Flags()));
    copy.filters_.back()->SetActive(filter->GetActive());
  }
  copy.Run([&] {
    // Index, navigation and range are copied, and positions rebuilt, before the copy is placed.
    copy.LoadIndex(index_number_);
    copy.UpdateNavigation();
    copy.range_active_ = range_active_;
    copy.range_start_ = range_start_;
    copy.range_end_ = range_end_;
    copy.RebuildPositions();
    // No records or the begin crack rests the copy before its first record, and the end crack
    // after its last. On a record, the copy goes to the same place and reads it.
    if (bof_ && eof_) {
      if (copy.GoFirst()) {
        copy.bof_ = true;
      } else {
        copy.SetNoRecords();
      }
    } else if (bof_) {
      if (copy.GoFirst()) {
        copy.bof_ = true;
      } else {
        copy.SetNoRecords();
      }
    } else if (eof_) {
      if (copy.GoLast()) {
        copy.eof_ = true;
      } else {
        copy.SetNoRecords();
      }
    } else {
      copy.RestorePosition(pos_, false);
      if (!(copy.bof_ || copy.eof_)) copy.ReadCurrent(nullptr, false);
    }
  });
  return clone;
}

}  // namespace strata
