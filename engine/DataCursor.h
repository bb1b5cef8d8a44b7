// TDataCursor: one open view of a shared table: its own current index,
// position in that index's order, key range, record bitmaps and record
// buffer.
//
// Positions. In index order the cursor rests on one leaf entry of the
// current index's B-tree: its page and entry number, its key image (which is
// also the bookmark) and its logical position (1-based ordinal among all keys
// of the index, from the subtree counts). In natural order (index 255, or the
// primary index of a table without a primary key) it rests on a physical
// record number and moves through the visible-record bitmap.
//
// Invariants while open:
// - BOF and EOF both set means "no records": logical position 0, record 0;
//   otherwise the cursor rests on an entry that is inside the range and
//   visible; BOF (EOF) alone is the crack before the first (after the last)
//   record the cursor rests on;
// - the held page and entry number are only trusted while the cursor's change
//   counters equal the table's; any difference re-seeks by the held key;
// - range first/last are 0 together (empty range) or 1 <= first <= last + 1;
// - every operation except open and close runs inside an operation bracket
//   that synchronises first and releases the table read lock it took on every
//   exit, normal or by error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CallbackFilterCondition.h"
#include "engine/CursorBitmaps.h"
#include "engine/Filter.h"
#include "engine/base/EngineError.h"
#include "engine/files/BlobBuffer.h"  // record modification: open BLOB values
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexDescriptor.h"
#include "engine/files/IndexTree.h"
#include "engine/files/RecordImage.h"
#include "engine/lang/LanguageCharMaps.h"

namespace strata {

class TDataDirectory;
class TDataTable;
struct TFlushOptions;
class TIndexFile;
class TPage;
class TPageRef;
enum class TLeafStatus;
struct TIndexKeyLayout;
enum TReadDirection : int;

// One bound of a key range: a key image, or a record buffer whose key is
// built; FieldCount index fields are given (0 = all), PartialLength leading
// characters of the next field (string fields only). A bound without Data is
// an open end of the range.
struct TKeyBound {
  const uint8_t* Data = nullptr;
  bool IsImage = true;
  int FieldCount = 0;
  int PartialLength = 0;
};

class TDataCursor final : private TBitmapSource {
 public:
  // Index number of natural order.
  static constexpr int kNaturalOrder = 255;
  // Bookmark of natural order: the 4-byte record number.
  static constexpr int kRecordNumberBookmarkSize = 4;
  // Largest key image: the longest key plus the row-id suffix.
  static constexpr int kMaxKeyImage = kMaxKeyLength + kRowIdSuffixSize;
  // Restarts of one operation after changes noticed under it before the
  // table is reported as never holding still.
  static constexpr int kMaxRestarts = 16;

  // Asked for a password when the table is encrypted; answering false gives up.
  using TPasswordCallback = std::function<bool(void* user, TDataCursor& cursor)>;

  // CreateCursor: a closed cursor on the primary index.
  explicit TDataCursor(TDataDirectory& directory);
  // Closes the cursor (errors while closing are swallowed).
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // --- options (only while closed; otherwise STRATA_TABLEOPEN) ---
  // The name is stripped of its directory and of a ".DAT" extension.
  void SetTableName(std::string_view name);
  const std::string& GetTableName() const { return table_name_; }
  void SetExclusive(bool value);
  bool GetExclusive() const { return exclusive_; }
  void SetReadOnly(bool value);
  bool GetReadOnly() const { return read_only_; }
  void SetInMemory(bool value);
  bool GetInMemory() const { return in_memory_; }
  bool GetNoLocking() const { return no_locking_; }
  void SetPasswordCallback(void* user, TPasswordCallback callback);

  // --- life cycle ---
  void OpenCursor();
  void CloseCursor(bool discard = false);
  bool IsOpen() const { return table_ != nullptr; }
  TDataDirectory& GetDirectory() const { return directory_; }
  TDataTable& GetTable() const { return *table_; }

  // --- table facts copied at open ---
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  int RecordSize() const { return record_size_; }
  const std::vector<TFieldDescriptor>& Fields() const { return fields_; }
  uint16_t LanguageId() const { return language_id_; }
  uint16_t SortId() const { return sort_id_; }
  // The record as last read.
  const uint8_t* RecordBuffer() const { return record_.data(); }

  // --- current index ---
  void SetIndexName(std::string_view name);
  const std::string& GetIndexName() const { return index_name_; }
  int GetIndexNumber() const { return index_number_; }
  bool NaturalOrder() const;
  // Key length of the current index (0 in natural order).
  int KeyLength() const;

  // --- navigation ---
  void SetToBegin();
  void SetToEnd();
  // Codes: 0, STRATA_BOF, STRATA_EOF, STRATA_NOCURRREC. A buffer given
  // receives RecordSize bytes (zeros with a code). With the lock flag the
  // read starts an edit (GetCurRecordForEdit).
  uint16_t GetCurRecord(uint8_t* buffer, bool lock = false);
  uint16_t GetNextRecord(uint8_t* buffer);
  uint16_t GetPriorRecord(uint8_t* buffer);
  // Reads up to count records forward into consecutive slots of buffer;
  // count becomes the number placed; returns the first non-zero code or 0.
  uint16_t ReadRecordBlock(int32_t& count, uint8_t* buffer);
  // Physical number of the record the cursor rests on; 0 with no records.
  int32_t GetPhysicalRecordNumber() const { return (bof_ && eof_) ? 0 : pos_.Record; }
  bool GetBOF() const { return bof_; }
  bool GetEOF() const { return eof_; }

  // --- record numbers ---
  bool SetToRecNo(int32_t n);
  int32_t GetRecNo();
  int32_t GetRecordCount();

  // --- bookmarks ---
  int BookmarkSize() const;
  // Writes BookmarkSize bytes.
  void GetBookmark(uint8_t* buffer);
  std::vector<uint8_t> GetBookmark();
  bool SetToBookmark(const uint8_t* bookmark, bool nearest);
  int CompareBookmarks(const uint8_t* a, const uint8_t* b);
  // 0, or STRATA_RECNOTFOUND when the other cursor's record is not here.
  uint16_t SetToCursor(TDataCursor& other);
  void Refresh();

  // --- ranges ---
  void SetRange(const TKeyBound& start, const TKeyBound& end);
  void ResetRange();
  bool RangeIsActive() const { return range_active_; }

  // --- key search ---
  // The key image of a record for the current index (KeyLength bytes).
  std::vector<uint8_t> BuildKey(const uint8_t* record) const;
  // Every byte from p on replaced by the lowest (highest) value of its segment.
  void PadKeyLow(std::vector<uint8_t>& key, size_t p) const;
  void PadKeyHigh(std::vector<uint8_t>& key, size_t p) const;
  // Order of a and b over their first n bytes in the current index's order.
  int CompareKeys(const uint8_t* a, const uint8_t* b, size_t n) const;
  // Whether the current (unique or system) index holds a key equal to key.
  bool KeyExists(const uint8_t* key);
  // Positions on key (an image, or a record buffer whose key is built) and
  // answers whether it was found; see the key-search notes in the source.
  bool Find(bool key_is_image, const uint8_t* key, uint8_t* output, int partial_length,
            bool nearest, int field_count);

  // --- copies ---
  // The clone shows the same order, range, filters and position.
  std::unique_ptr<TDataCursor> CloneCursor();

  // --- filters (engine/DataCursorFilters.cpp) ---
  //
  // A cursor holds up to kMaxFilters filters in list order. Active filters
  // turn bitmap navigation on: their bitmaps are computed when a filter is
  // activated and whenever the table changed, and every move, search and
  // count then works through the visible bitmap. Adding a filter changes
  // nothing the cursor shows until it is activated.
  static constexpr int kMaxFilters = 64;
  // STRATA_INTERNALLIMIT when the cursor already holds kMaxFilters filters.
  void RequireFilterRoom() const;
  // A new inactive filter with this condition (its optimisation level is
  // asked once, under the cursor's read lock); STRATA_INTERNALLIMIT.
  TFilter* AddFilter(std::unique_ptr<TFilterCondition> condition, const TFilterFlags& flags);
  // A callback filter; STRATA_INVALIDFILTER without a function.
  TFilter* AddFilter(TFilterCallback callback, void* user, bool narrow_after);
  // One filter, or every filter for nullptr; STRATA_NOSUCHFILTER for a
  // filter that is not in this cursor's list.
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  void DropFilter(TFilter* filter);
  int GetFilterCount() const { return static_cast<int>(filters_.size()); }
  // STRATA_INVALIDFILTER for this table with the given detail text.
  [[noreturn]] void RaiseFilterError(const std::string& detail) const;

  // What a filter computation reads. Only valid while this cursor computes
  // its filters or asks a condition for its optimisation level (inside one
  // of its operations); the reads answer false when the table changed under
  // them, and the computation is then started again.
  // The table's record slots.
  int32_t SlotCount() const;
  // The descriptor of an index slot that holds a usable index, else nullptr.
  const TIndexDescriptor* FilterIndex(int slot) const;
  // Visits the keys of the index in slot from the first key not below start
  // (a leading part of a key image; the rest is filled with the lowest
  // values) until visit answers false or the keys end.
  using TKeyVisitor = std::function<bool(const uint8_t* key, int32_t record)>;
  bool WalkIndexKeys(int slot, std::span<const uint8_t> start, const TKeyVisitor& visit);
  // Record n (1..SlotCount) into out (RecordSize bytes); deleted tells a
  // deleted slot.
  bool ReadRecordForFilter(int32_t record, uint8_t* out, bool& deleted);
  // The whole content of a stored BLOB value.
  std::string ReadBlobForFilter(const TBlobReference& reference);

  // The read-lock half of the operation bracket: remembers whether the table
  // was read-locked when the operation began; Finish (or the destructor, on
  // an error path) releases a read lock taken since.
  class TOperation {
   public:
    explicit TOperation(TDataCursor& cursor);
    ~TOperation();
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;
    void Finish();

   private:
    TDataCursor& cursor_;
    bool was_locked_ = false;
    bool finished_ = false;
  };

 private:
  // One position in index order.
  struct TPosition {
    int Slot = kPrimaryIndexSlot;
    int32_t Page = 0;
    int Entry = 0;
    int32_t Logical = 0;
    int32_t Record = 0;
    std::vector<uint8_t> Key;

    // No position on the given slot; the key keeps its buffer.
    void Reset(int slot) {
      Slot = slot;
      Page = 0;
      Entry = 0;
      Logical = 0;
      Record = 0;
      Key.clear();
    }
  };

  // TBitmapSource
  int32_t RecordSlotCount() override;
  int32_t ActiveRecordCount() override;
  bool RangeActive() override;
  bool MarkRange(TRecordsBitmap& range, TRangeMarking& marking) override;
  bool MarkDeletedRecords(TRecordsBitmap& deleted) override;
  bool RebuildFilterBitmaps(const TRecordsBitmap& range, const TRecordsBitmap& live) override;
  TEngineErrorNames ErrorNames() override;

  // Filters.
  bool AnyFilterActive() const;
  size_t FilterPosition(const TFilter* filter) const;
  // Computes one filter's bitmap from the candidates of range and live.
  bool ComputeFilter(TFilter& filter, const TRecordsBitmap& range, const TRecordsBitmap& live);
  // CombineBitmaps: the visible bitmap from range, live and the active filters.
  void CombineBitmaps();
  // After a change of the filters: navigation and bitmaps brought up to date
  // (compute: the one filter whose bitmap is needed, all when nullptr and
  // rebuild is set), then back on the record the cursor rested on.
  void RefilterAndKeepPosition(TFilter* compute, bool rebuild);
  // The record hooks' share of the filters: record n of this image was
  // written, or deleted, by this cursor.
  void FilterRecordWritten(const uint8_t* record, int32_t n);
  void FilterRecordDeleted(int32_t n);
  // Whether a key of the current index lies inside the active range.
  bool KeyInRange(const std::vector<uint8_t>& key) const;

  [[noreturn]] void Raise(TEngineErrorCode code, const std::string& index_name = {}) const;
  void RequireClosed() const;
  void RequireOpen() const;
  TIndexFile& Index() const;
  const TIndexKeyLayout& Layout() const;
  bool NeverResynchronises() const;
  bool CountersDiffer() const;
  void CopyCounters();
  void Synchronise();
  void Resynchronise();
  // Rebuilds the positions of the current order and returns to the held
  // record, or to the crack the cursor rested on.
  void RebuildAndKeepPosition();
  // Back on the record of mark, or on the crack the cursor rested on
  // (was_bof/was_eof, both for no records).
  void KeepPosition(const TPosition& mark, bool was_bof, bool was_eof);
  // Runs body inside the bracket; a change noticed under it (a page or
  // record that could not be read as cached) re-synchronises and runs the
  // body again from the state it started from.
  template <typename TBody>
  auto Run(TBody&& body);

  // Index selection.
  void LoadIndex(int number);
  void UpdateNavigation();
  // The range's first and last logical positions, then (under bitmap
  // navigation) every bitmap rebuilt and combined.
  void RebuildPositions();
  void RecomputeRangePositions();
  // After the table object recreated a lost index file: builds every index
  // its header defines, and "Sys Deleted", from the records.
  void RebuildRecreatedIndexes();

  // Index-order primitives. A page that cannot be read as cached because the
  // table changed throws the internal restart signal that Run catches.
  TPageRef FetchPage(int slot, int32_t number);
  TPageRef FetchAnyPage(int slot, int32_t number);
  // What a leaf walk reported: true when it reached a leaf, false at the
  // end; a changed table throws the restart signal, a damaged one raises.
  bool LeafReached(TLeafStatus status);
  // Leaf walks for indexes whose interior pages carry no subtree counts.
  // Visits the leaves from the left until visit answers false; returns the
  // keys of the leaves passed before that one.
  int64_t WalkLeaves(int slot, const std::function<bool(int32_t, const TPage&)>& visit);
  int32_t IndexKeyCount(int slot);
  bool LoadEntry(const TPage& page, TPosition& pos);
  bool FollowSiblings(int32_t from_number, const TPage& from, bool forward, TPosition& pos);
  bool SeekAtLeast(const uint8_t* key, TPosition& pos);
  bool SeekLogical(int32_t logical, TPosition& pos);
  bool StepForward(TPosition& pos);
  bool StepBackward(TPosition& pos);
  bool InRange(const TPosition& pos) const;
  bool FirstVisibleFrom(TPosition& pos);
  bool LastVisibleFrom(TPosition& pos);
  int32_t RangeFirstFor(const uint8_t* key);
  int32_t RangeLastFor(const uint8_t* key);

  // Cursor-level moves.
  void SetNoRecords();
  // Takes pos over as the current position; pos receives the previous one,
  // so that the key buffers of both are reused rather than reallocated.
  void PlaceAt(TPosition& pos);
  void PlaceOnRecord(int32_t record);
  bool GoFirst();
  bool GoLast();
  // GoFirst (first) or GoLast: the first or last visible record of the
  // view, in natural order or within the range of the current index.
  bool GoToEnd(bool first);
  // The BOF crack before the first record of the view (RestAtBegin) or the
  // EOF crack after its last (RestAtEnd); no records when the view is empty.
  void RestAtBegin();
  void RestAtEnd();
  void MoveBy(int n);
  void GoToRecordNumber(int32_t record);
  bool SearchKey(const uint8_t* key, bool nearest, bool keep_crack);
  void RestorePosition(const TPosition& mark, bool keep_crack);
  bool Visible(int32_t record) const;
  bool RangeEmpty() const;
  int32_t CurrentRecNo() const;

  // Records.
  void ReadRecordImage(int32_t number, uint8_t* out, TReadDirection direction);
  void ReadCurrent(uint8_t* buffer, bool backward);
  uint16_t Fail(uint16_t code, uint8_t* buffer) const;
  uint16_t NextStep(uint8_t* buffer);

  // Keys.
  void PadKey(std::vector<uint8_t>& key, size_t p, bool high) const;
  size_t PrefixLength(int field_count, int partial_length) const;
  std::vector<uint8_t> BoundKey(const TKeyBound& bound, bool start) const;

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  std::string table_name_;
  bool exclusive_ = false;
  bool exclusive_override_ = false;
  bool read_only_ = false;
  bool no_locking_ = false;
  bool in_memory_ = false;
  void* password_user_ = nullptr;
  TPasswordCallback password_callback_;

  std::vector<TFieldDescriptor> fields_;
  int record_size_ = 0;
  uint16_t language_id_ = 0;
  uint16_t sort_id_ = 0;
  TCharOrderMap char_map_{};
  int32_t data_count_ = 0;
  int32_t index_count_ = 0;
  int32_t blob_count_ = 0;
  std::vector<uint8_t> record_;

  int index_number_ = kPrimaryIndexSlot;
  std::string index_name_;

  TPosition pos_;
  // Where a step builds the next position; its key buffer is reused, so a
  // walk over many keys allocates nothing per key.
  TPosition step_scratch_;
  // Where a key search and a move build the position they then take over,
  // and the descent path of a seek: reused buffers, so a Find or a step
  // allocates nothing once they have grown.
  TPosition seek_scratch_;
  TPosition move_scratch_;
  TIndexPath seek_path_;
  std::vector<uint8_t> search_key_;  // the key image a Find searches for
  // The state an operation restarts from (Run), kept here so that saving it
  // reuses one key buffer; an operation run inside another saves its own.
  TPosition run_saved_;
  int run_depth_ = 0;
  bool bof_ = false;
  bool eof_ = false;

  bool range_active_ = false;
  std::vector<uint8_t> range_start_;
  std::vector<uint8_t> range_end_;
  int32_t range_first_ = 0;
  int32_t range_last_ = 0;

  TCursorBitmaps bitmaps_;
  std::string error_database_;
  std::vector<std::unique_ptr<TFilter>> filters_;
  // While set, a rebuild of the filter bitmaps computes only this filter.
  TFilter* compute_only_ = nullptr;

  // Record modification (engine/DataCursorModify.cpp) --------------------
  //
  // Every modification runs under the table's write lock: validation first
  // (before any lock), then the key checks of every unique index, and only
  // then does anything change. A failure after the write lock was taken
  // drops every buffer the modification made dirty and re-reads the headers
  // before the write lock is released, so no half-made change ever reaches
  // the files. A BLOB field of a record image holds its stored reference or,
  // while the value is open in this cursor, the negated handle of one of the
  // cursor's BLOB buffers (handle = list position + 1).
 public:
  // Most BLOB buffers open at once in one cursor.
  static constexpr int kMaxOpenBlobs = 128;

  // A zeroed image (all fields null) with the field defaults applied.
  void InitRecord(uint8_t* buffer);
  // Presence of field field_number (1-based) of the image; a value buffer
  // given receives the field's stored bytes (the auto-increment field: its
  // 4-byte row id; a BLOB field: its reference or open-buffer handle).
  bool GetFieldValue(int field_number, const uint8_t* record, uint8_t* value) const;
  // Stores a value (nullptr = null). Strings are zero-terminated texts, cut
  // to the field size, trailing blanks removed, case converted as the field
  // asks under the table language, and null when empty; a boolean is stored
  // as 0 or 1; a BLOB field is present when its 8 bytes are not all zero;
  // other types take their stored bytes as given. Computed fields and (for
  // null) the auto-increment field are left alone.
  void SetFieldValue(int field_number, uint8_t* record, const uint8_t* value);
  // The current record's field values in a zeroed image (the row id only
  // with auto-increment suppressed); every non-null BLOB field receives a
  // newly opened buffer holding a copy of the value. STRATA_NOCURRREC
  // (and a zeroed buffer) without a current record.
  uint16_t CloneCurRecord(uint8_t* buffer);
  // GetCurRecord with the lock flag: starts an edit of the current record.
  // buffer holds the caller's copy of the record as last read; a stored
  // record that differs (changed or deleted meanwhile) raises
  // STRATA_KEYORRECDELETED and leaves no lock. Under lpPessimistic the record
  // stays locked until ModifyRecord (unlock-after) or CancelRecord. Then
  // answers as GetCurRecord and fills buffer.
  uint16_t GetCurRecordForEdit(uint8_t* buffer);
  // Appends the record image; the image receives the row id, record number
  // and BLOB references it was written with and becomes the current record.
  void AppendRecord(uint8_t* record, bool reposition);
  // Replaces the record being edited (the current record) by the image.
  void ModifyRecord(uint8_t* record, bool unlock_after, bool reposition);
  // Deletes the current record; record is the caller's copy as last read.
  void DeleteRecord(const uint8_t* record, bool reposition);
  // Ends an edit without writing.
  void CancelRecord();
  void LockRecordForEdit(int32_t record_number);
  void UnlockRecordForEdit(int32_t record_number);
  // Writes the table's dirty buffers (see TDataTable::FlushTable); a cursor
  // opened exclusively only marks the named headers dirty unless write-through
  // is set. Ends by copying the table's change counters into the cursor.
  void FlushBuffers(const TFlushOptions& options, bool write_through = false);
  int32_t GetLockedRecord() const { return locked_record_; }
  bool GetChangedByOther() const { return changed_by_other_; }
  void SetSuppressAutoInc(bool value) { suppress_auto_inc_ = value; }
  bool GetSuppressAutoInc() const { return suppress_auto_inc_; }
  // Releases the edit lock and every BLOB buffer; CloseCursor's share of
  // record modification (safe to call at any time).
  void ReleaseEditState();

  // BLOB values of a record buffer. Codes as returned by the engine:
  // STRATA_NOTABLOB, STRATA_OPENBLOBLIMIT, STRATA_INVALIDBLOBOFFSET,
  // STRATA_INVALIDBLOBHANDLE, STRATA_ENDOFBLOB (a short read).
  uint16_t OpenBlob(int field_number, uint8_t* record, int mode, int64_t& size);
  uint16_t GetBlob(int field_number, const uint8_t* record, int64_t offset, int64_t length,
                   void* destination, int64_t& copied);
  uint16_t PutBlob(int field_number, uint8_t* record, int64_t offset, int64_t length,
                   const void* source);
  uint16_t TruncateBlob(int field_number, uint8_t* record, int64_t length);
  uint16_t GetBlobSize(int field_number, const uint8_t* record, int64_t& size);
  uint16_t FreeBlob(int field_number, uint8_t* record);
  // all: every buffer; otherwise only those the engine opened for itself.
  void FreeAllBlobs(bool all);

  // Called after a modification changed the caches and before it writes
  // them back; a test installs a failure here to see it undone.
  std::function<void()> BeforeWriteBackHook;

 private:
  bool LocksRecords() const;
  void EndWrite();
  template <typename TBody>
  void RunWrite(TBody&& body);
  void CheckWritable() const;
  void ValidateRecord(const uint8_t* record) const;
  std::vector<int> KeySlots() const;
  bool SlotKeyExists(int slot, const std::vector<uint8_t>& key);
  void WriteRecordBlobs(uint8_t* record, int32_t record_number, bool& blob_written);
  void ReleaseRecordBlobs(int32_t record_number, bool engine_only);
  // Right before a modification's first change: an exclusive table starts
  // its write undo, a shared one writes back earlier changes; sets dirty.
  void StartChanges(bool& dirty);
  void FinishWrite(bool keys_changed, bool blob_written);
  void RepositionOn(const uint8_t* record, int32_t record_number);
  TBlobBuffer* BlobOfField(int field_number, const uint8_t* record, uint16_t& code);
  // Puts the buffer into the first free place of the list; its handle.
  int32_t AddBlobBuffer(std::unique_ptr<TBlobBuffer> buffer);
  const TFieldDescriptor& FieldAt(int field_number) const;
  const TFieldDescriptor* BlobField(int field_number) const;

  int32_t locked_record_ = 0;
  bool changed_by_other_ = false;
  bool suppress_auto_inc_ = false;
  std::vector<std::unique_ptr<TBlobBuffer>> blobs_;
  std::vector<bool> engine_blobs_;  // opened by the engine for its own use
};

}  // namespace strata
