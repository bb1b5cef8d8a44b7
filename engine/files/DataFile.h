// TDataFile: the data file (".DAT") of a table: header, field descriptors,
// record slots and the record cache.
//
// Invariants while open: the header image passed the open checks (format 5,
// at most 1024 fields, RecordSize at least the 9-byte record header,
// 1 <= NextRecordNumber, 0 <= FirstFreeRecord < NextRecordNumber); the
// descriptors array holds FieldCount images; every cached record has a number
// in 1 .. NextRecordNumber - 1 and appears once in the record map and once in
// the use list, and on the dirty list exactly while it is dirty; record
// objects and their images live in the file's record arena. Record
// numbers outside 1 .. NextRecordNumber are refused before any read is sized
// from them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/DirtyList.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/FileHandler.h"
#include "engine/files/NumberMap.h"
#include "engine/files/Record.h"
#include "engine/files/RecordArena.h"
#include "engine/files/RecordLinks.h"
#include "engine/files/TableFileOwner.h"
#include "engine/files/TableHeader.h"

namespace strata {

enum TReadDirection : int { ReadForward = 0, ReadBackward = 1 };

// Checks a field's min, max or default text against the field's type.
using TValueTextValidator = std::function<bool(const TFieldDescriptor& field, std::string_view)>;
// Whether the platform knows the locale of (language id, sort id).
using TLanguageCheck = std::function<bool(uint16_t language_id, uint16_t sort_id)>;

// Statistics of the record cache.
struct TRecordCacheStats {
  int64_t HitsAndAppends = 0;
  int64_t BatchReads = 0;
  int64_t ReadCalls = 0;
  int64_t WriteCalls = 0;
};

class TWriteUndo;

class TDataFile : public TFileHandler {
 public:
  static constexpr int kReadAheadBytes = 8192;
  static constexpr int kRecencyCheckDepth = 4;
  static constexpr int kListGrowth = 64;
  // A write-back walks the whole cache in number order, rather than sorting
  // the dirty list, once at least 1 / kCacheWalkDivisor of the cache is dirty.
  static constexpr size_t kCacheWalkDivisor = 4;
  static constexpr int32_t kDefaultMaxDataBufferSize = 16384;
  static constexpr int32_t kDefaultMaxDataBufferCount = 8192;

  explicit TDataFile(TTableFileOwner* owner = nullptr);
  ~TDataFile() override;

  // Session cache settings, read when the file is opened.
  int32_t MaxDataBufferSize = kDefaultMaxDataBufferSize;
  int32_t MaxDataBufferCount = kDefaultMaxDataBufferCount;
  // Whether the table has a primary key (its primary index has fields):
  // only then are deleted slots reused. Set by the table object.
  bool HasPrimaryKey = false;
  // Checks used by VerifyHeader; when empty, the engine's text forms and the
  // table-language layer decide.
  TValueTextValidator ValueTextValidator;
  TLanguageCheck LanguageAvailable;

  void SetOwner(TTableFileOwner* owner);

  // --- header and descriptors ---
  void Open() override;
  void Close() override;
  void ReadHeader();
  bool HeaderChanged();
  bool WriteHeader(bool force);
  void TouchHeader();
  void ReadFieldDescriptors();
  bool WriteFieldDescriptors();
  // Sets up the header and descriptors of a new table and creates the empty
  // file; nothing is created when a limit is exceeded. The descriptors must
  // already be laid out (see LayOutFields).
  void CreateHeader(uint16_t language_id, uint16_t sort_id,
                    const std::vector<TFieldDescriptor>& fields, uint32_t blob_block_size,
                    std::string_view description, std::string_view password, bool encrypted,
                    uint16_t user_major_version, uint16_t user_minor_version);
  void VerifyHeader();
  void CheckVersion() const;
  int32_t NextRowId();
  void SetLastRowId(int32_t value);
  int32_t NextBlobOwnerId();
  bool FindFieldByNumber(int number, TFieldDescriptor& field) const;
  bool FindFieldByName(std::string_view name, TFieldDescriptor& field, int& position) const;
  int FieldPosition(std::string_view name) const;
  // Descriptor at position 1 .. FieldCount (no copy).
  const TFieldDescriptor& Field(int position) const;
  int32_t RecordSlotCount() const { return header_.NextRecordNumber - 1; }
  TTableHeader GetTableInfo() const { return header_; }
  std::string GetPassword() const;
  std::string GetDescription() const;

  int FieldCount() const { return header_.FieldCount; }
  int RecordSize() const { return header_.RecordSize; }
  int BlobFieldCount() const { return header_.BlobFieldCount; }
  uint32_t BlobBlockSize() const { return header_.EffectiveBlobBlockSize(); }
  uint16_t LanguageId() const { return header_.LanguageId; }
  uint16_t SortId() const { return header_.SortId; }
  bool Encrypted() const { return header_.Encrypted; }
  int32_t LastRowId() const { return header_.LastRowId; }
  int32_t ChangeCount() const { return header_.ChangeCount; }
  int32_t FirstFreeRecord() const { return header_.FirstFreeRecord; }
  int32_t NextRecordNumber() const { return header_.NextRecordNumber; }
  bool HeaderPending() const { return header_.PendingFlag; }
  bool DescriptorsPending() const { return descriptors_pending_; }
  const TTableHeader& Header() const { return header_; }

  // Derives PhysicalSize and PhysicalDecimals, numbers the fields 1..n and
  // assigns offsets in order from 9 (the auto-increment field at 5, computed
  // fields none). Returns the record size the fields need.
  static int64_t LayOutFields(std::vector<TFieldDescriptor>& fields);

  // --- records and the record cache ---
  // The cached record with the given number, pinned. Number NextRecordNumber
  // appends a slot (the caller fills it with InitImage). A cursor-sized batch
  // (cursor_batch_count > 0) reads that many slots (at most the read-ahead
  // count) in the direction of travel, clamped to the table. Returns false
  // with no record when the owner's change check reported a change on a
  // cache miss.
  bool GetRecord(int32_t number, TRecord*& record, TReadDirection direction = ReadForward,
                 int cursor_batch_count = 0, bool batch_allowed = true);
  void ReleaseRecord(TRecord* record);
  // A pinned record for a new row: the head of the deleted-slot chain when the
  // table has a primary key, else a new slot. Returns false like GetRecord.
  bool AllocateRecord(TRecord*& record);
  void FreeRecord(TRecord* record);
  bool WriteBackRecords();
  void DropRecordCache();
  void TrimRecordCache();
  // --- repair of a table held exclusively (nothing is written until the
  // header's write-back) ---
  // Whole record slots the file holds after the descriptors; -1 when the
  // file ends inside a slot.
  int64_t WholeSlotsInFile();
  // NextRecordNumber := slot_count + 1; call before any record is read.
  void SetRecordSlotCount(int32_t slot_count);
  void SetFirstFreeRecord(int32_t number);
  void SetLastBlobOwnerId(int32_t value);

  // Walks the deleted-slot chain (bounded by the slot count) and returns its
  // length; a link out of range, to a live slot, or a cycle raises
  // STRATA_FILECORRUPT.
  int32_t CheckDeletedChain();

  int ReadAheadCount() const { return read_ahead_count_; }
  int CacheLimit() const { return cache_limit_; }
  size_t CachedRecordCount() const { return records_.Size(); }
  size_t DirtyRecordCount() const { return dirty_.Count(); }
  size_t CacheListCapacity() const { return list_capacity_; }
  const TRecordCacheStats& CacheStats() const { return stats_; }
  // Whether the record with this number is cached (no pin, no use-list move).
  bool IsCached(int32_t number) const;

  // --- undo of a failed modification (DataFileUndo.cpp) ---
  // While set, every record handed out is reported to it first.
  TWriteUndo* Undo = nullptr;
  // The cached record (no pin, no use-list move), or nullptr.
  const TRecord* CachedRecord(int32_t number) const { return FindCached(number); }
  // Puts an image back into the cache, installing the record when it was
  // evicted (the cache grows rather than write anything back).
  void RestoreRecord(int32_t number, const uint8_t* image, bool dirty);
  // Drops a record appended by a failed modification (unless pinned).
  void ForgetRecord(int32_t number);
  void RestoreHeader(const TTableHeader& header) { header_ = header; }

 private:
  TTableFileOwner& owner() const { return *owner_; }
  [[noreturn]] void Raise(uint16_t code, std::string_view detail = {}) const;
  void CheckOpenHeader(const TTableHeader& header) const;
  // Checks a header read again while open: also the version, and the same
  // field count and record size as the header in use.
  void CheckRereadHeader(const TTableHeader& header) const;
  int64_t SlotOffset(int32_t number) const;
  double NowAsDateTime() const;

  void SetUpRecordCache();
  void ClearRecordCache();
  TRecord* FindCached(int32_t number) const;
  void InsertCached(TRecordPtr record);
  TRecordPtr RemoveCached(TRecord* record);
  // Puts a cached record on the dirty list or takes it off, as its flag says.
  void FollowDirty(TRecord* record);
  // A record object for a slot not yet cached, in no list yet, its image not
  // yet filled; evicts the
  // least recently used clean, unpinned record when the cache is full.
  TRecordPtr ObtainRecord(int32_t number);
  // A fresh or recycled record object for the slot, clean and attached to
  // the dirty list; its image is the caller's to fill (InitImage, LoadImage).
  TRecordPtr PrepareRecord(TRecordPtr record, int32_t number);
  // The most recent record that read-ahead may evict: the one behind the
  // first keep_recent records of the use list (nullptr when there is none).
  const TRecord* RecentBoundary(int keep_recent) const;
  // The least recently used clean, unpinned record, looking from `from`
  // towards the head as far as `last` (nullptr: none may go); with
  // keep_recent, records within the use list's recent span stay too.
  TRecord* EvictableRecord(TRecord* from, const TRecord* last, bool keep_recent) const;
  // Reads count slots from number in the direction of travel; the record
  // with the asked number comes back pinned (nullptr when not read).
  void BatchRead(int32_t number, int count, TReadDirection direction, TRecord*& asked);
  // Installs the slots of a batch other than the asked one (read ahead).
  void InstallReadAhead(const uint8_t* buffer, int32_t first, int32_t slots, int32_t asked,
                        TReadDirection direction);

  TTableFileOwner* owner_;
  TTableHeader header_;
  std::vector<TFieldDescriptor> descriptors_;  // position i at index i - 1
  bool descriptors_pending_ = false;
  // Set while the descriptors and the record cache follow header_'s layout.
  bool layout_fixed_ = false;

  // Record cache. The arena holds the record objects and outlives the map.
  TRecordArena arena_;
  TNumberMap<TRecord, TRecordSlots> records_{TRecordSlots{&arena_}};  // by record number
  size_t list_capacity_ = 0;
  TRecordDirtyList dirty_{TRecordDirtyLinks{&arena_}};
  TRecordUseList use_{TRecordUseLinks{&arena_}};
  int read_ahead_count_ = 1;
  int cache_limit_ = 1;
  std::vector<uint8_t> batch_buffer_;  // slots of the last batch read
  int64_t window_offset_ = 0;
  int64_t window_length_ = 0;
  TRecordCacheStats stats_;

  friend class TRecord;  // FollowDirty
};

}  // namespace strata
