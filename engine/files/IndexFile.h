// TIndexFile: the index file (".IDX") of a table: its header with the index
// descriptors, and per index slot a cache of pages of that index's B-tree.
//
// Page n occupies bytes n * 4096 .. n * 4096 + 4095; the header and every
// page are scrambled as one unit each when the table is encrypted. Pages of
// temporary indexes live in a temporary file of their own, numbered from 1.
//
// Invariants: every cached page belongs to exactly one slot and is listed once
// in that slot's cache (found by page number) and once on the slot's use list;
// it is on the file's dirty list exactly while it is dirty, so a write-back
// visits only what it writes; a pinned page is never evicted
// or recycled; a page handed out by GetPage/AllocatePage stays valid until
// the matching ReleasePage. Every page number taken from the file is checked
// against 1 .. NextPageNumber - 1 before it is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/DirtyList.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/FileHandler.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexPage.h"
#include "engine/files/NumberMap.h"
#include "engine/files/TableFileOwner.h"

namespace strata {

class TWriteUndo;

// Limits of the index file.
inline constexpr int kMaxTreeDepth = 64;
inline constexpr int32_t kMaxIndexPages = 2000000000;
inline constexpr int32_t kDefaultMaxIndexBufferSize = 16384;
// Cached pages per slot = MaxIndexBufferSize / this.
inline constexpr int32_t kIndexBufferBytesPerPage = 8192;
inline constexpr int kPageCacheGrowth = 4;
inline constexpr size_t kPageStackCapacity = 4;

class TIndexFile : public TFileHandler {
 public:
  TIndexFile();
  ~TIndexFile() override;

  // Set by the table object before Open / CreateNew.
  TTableFileOwner* Owner = &DefaultTableFileOwner();
  bool Encrypted = false;
  // Either this flag or the owner's answer turns the behaviour on.
  bool StrictChangeDetection = false;
  bool TransactionLocked = false;
  int32_t MaxIndexBufferSize = kDefaultMaxIndexBufferSize;
  std::string PrivateDir;  // folder of temporary index files

  // The table's fields and language: key images, comparison and verification
  // depend on them. Rebuilds the key layouts of every slot.
  void SetTableContext(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                       uint16_t sort_id);

  void Open() override;
  void Close() override;
  void CreateNew() override;

  void ReadIndexHeader();
  bool HeaderChanged();
  bool WriteIndexHeader(bool force);
  void TouchHeader();
  const TIndexFileHeader& Header() const { return header_; }

  // Pages. GetPage returns nullptr when a change check on a cache miss found
  // another process's change (the caller restarts its movement).
  TPage* GetPage(int slot, int32_t page_number, bool new_page = false);
  void ReleasePage(TPage* page);
  TPage* AllocatePage(int slot);
  void FreePage(int slot, TPage* page);
  void MarkDirty(TPage* page) { page->MarkDirty(); }
  void WriteBackPages(bool temporary = false);
  void TrimPageCache();
  // Drops every unpinned page (also dirty ones: another process changed the
  // file, or the file closes); temporary slots only when asked.
  void DropPageCaches(bool include_temporary = false);

  // While a modification holds the table's write lock the caches are known
  // to be current: cache misses then skip the change check.
  class TNoChangeCheck {
   public:
    explicit TNoChangeCheck(TIndexFile& file) : file_(file) { ++file_.no_change_check_; }
    ~TNoChangeCheck() { --file_.no_change_check_; }
    TNoChangeCheck(const TNoChangeCheck&) = delete;
    TNoChangeCheck& operator=(const TNoChangeCheck&) = delete;

   private:
    TIndexFile& file_;
  };
  // --- undo of a failed modification (IndexFileUndo.cpp) ---
  // While set, every page handed out is reported to it first.
  TWriteUndo* Undo = nullptr;
  // What a modification changes besides pages.
  struct TState {
    TIndexFileHeader Header;
    int32_t TemporaryNextPage = 1;
  };
  TState SaveState() const { return {header_, temp_next_page_number_}; }
  // The same into a state kept for reuse: its descriptors' names are assigned
  // in place rather than built and destroyed again.
  void SaveState(TState& into) const {
    into.Header = header_;
    into.TemporaryNextPage = temp_next_page_number_;
  }
  void RestoreState(const TState& state);
  // The cached page (no pin, no use-list move), or nullptr.
  const TPage* CachedPage(int slot, int32_t page_number) const;
  // Puts a saved page back into its slot's cache, installing it when it was
  // evicted (the cache grows rather than write anything back).
  void RestorePage(const TPage& saved, bool dirty);
  // Drops a page appended by a failed modification (unless pinned).
  void ForgetPage(int slot, int32_t page_number);
  // Puts a page appended by a failed modification, which may have reached
  // the file, on its slot's free chain.
  void KeepAsFreePage(int slot, int32_t page_number);

  // Pages cached for a slot (for tests and statistics).
  size_t CachedPageCount(int slot) const { return caches_[slot].Pages.Size(); }
  // Dirty pages cached, of every slot.
  size_t DirtyPageCount() const { return dirty_.Count(); }
  int32_t NextPageNumber(int slot) const;

  // Root, free chain and counters.
  int32_t RootPage(int slot) const { return header_.Descriptors[slot].RootPage; }
  void SetRootPage(int slot, int32_t page);
  int32_t FirstFreePage(int slot) const { return header_.Descriptors[slot].FirstFreePage; }
  int32_t LiveRecordCount() const { return header_.LiveRecordCount; }
  void IncLiveRecordCount();
  void DecLiveRecordCount();
  bool NoPrimaryKey() const { return header_.NoPrimaryKey; }
  void SetNoPrimaryKey(bool value);
  bool IsPending() const { return header_.PendingFlag; }

  const TIndexDescriptor& Descriptor(int slot) const { return header_.Descriptors[slot]; }
  const TIndexKeyLayout& Layout(int slot) const { return layouts_[slot]; }
  const TKeyContext& KeyContext() const { return context_; }
  // Slot of the index with this name (case-insensitive, trimmed; "" = primary), -1 if none.
  int FindIndex(const std::string& name) const;
  bool IsSlotInUse(int slot) const;

  // Builds the key image of a record for a slot (KeyLength bytes).
  std::vector<uint8_t> KeyOf(int slot, const uint8_t* record, size_t record_size) const;
  // The same into key, reusing its buffer.
  void KeyOf(int slot, const uint8_t* record, size_t record_size, std::vector<uint8_t>& key) const;

  // Checks the header against the table's fields; raises STRATA_HEADERCORRUPT
  // (STRATA_OLDVERSION for the format byte).
  void VerifyIndexHeader() const;

  // Index definition (creation and restructuring). The descriptor's name,
  // fields and flags are taken; KeyLength, pages and counts are computed here.
  void SetPrimaryIndex(const TIndexDescriptor& index);
  int AddSecondaryIndex(const TIndexDescriptor& index);
  void SetFullTextIndex(const TIndexDescriptor& index);
  int AddTemporaryIndex(const TIndexDescriptor& index);
  void RemoveTemporaryIndex(int slot);

  // Raises `code` with this file's table name.
  [[noreturn]] void Raise(uint16_t code, const std::string& index_name = {},
                          const std::string& field_name = {}) const;
  // Raises STRATA_HEADERCORRUPT with a detail that says what is wrong.
  [[noreturn]] void RaiseCorrupt(const std::string& detail) const;

 private:
  // The table name errors carry (the file name when the owner has none).
  std::string ErrorTableName() const;
  struct TSlotCache {
    TNumberMap<TPage> Pages;  // by page number
    TUseList<TPage> Use;
    size_t Capacity = 0;
  };

  bool IsTemporarySlot(int slot) const { return header_.Descriptors[slot].TemporaryIndex; }
  TFileHandler& FileOfSlot(int slot);
  void EnsureTemporaryFile();
  void RebuildLayout(int slot);
  // Takes a decoded header image, keeping this process's temporary indexes.
  void TakeHeader(const uint8_t* image);
  void ValidateDefinition(const TIndexDescriptor& index, bool primary) const;
  TIndexDescriptor CompleteDescriptor(const TIndexDescriptor& index, bool primary) const;
  void ResetSlotPages(int slot);

  TPage* LookUp(int slot, int32_t page_number);
  // Before page page_number is appended to the index file: a header whose
  // NextPageNumber lies beyond the end of the file is damaged, and appending
  // there would grow the file by far more than is written. Raises
  // STRATA_HEADERCORRUPT.
  void CheckAppendFollowsFile(int32_t page_number);
  // Pages a slot keeps when trimmed (MaxIndexBufferSize / 8192, at least 1).
  size_t BasePageCount() const;
  // A page object for this slot, reset to page_number and following the
  // dirty list, evicting or growing the slot's cache as needed; in no cache.
  std::unique_ptr<TPage> TakePageObject(int slot, int32_t page_number);
  // Caches a page taken by TakePageObject at the head of its slot's use list.
  TPage* InsertIntoCache(int slot, std::unique_ptr<TPage> page);
  std::unique_ptr<TPage> RemoveFromCache(TPage* page);
  void ReturnPageObject(std::unique_ptr<TPage> page);
  // The cached page, or an empty one installed without evicting anything.
  TPage* CachedOrInstalledPage(int slot, int32_t page_number);
  void ReadPageImage(int slot, int32_t page_number, uint8_t* image);
  void WriteRun(TFileHandler& file, int32_t first_page, const uint8_t* images, size_t bytes);

  TIndexFileHeader header_;
  std::array<TIndexKeyLayout, kIndexSlotCount> layouts_{};
  std::array<TSlotCache, kIndexSlotCount> caches_{};
  TDirtyList<TPage> dirty_;
  std::vector<std::unique_ptr<TPage>> page_stack_;
  std::vector<TFieldDescriptor> fields_;
  TKeyContext context_;
  bool primary_defined_ = false;
  int no_change_check_ = 0;

  std::unique_ptr<TFileHandler> temp_file_;
  int32_t temp_next_page_number_ = 1;

 public:
  // Statistics.
  uint64_t PageHits = 0;
  uint64_t PageReads = 0;
  uint64_t PageWrites = 0;
};

}  // namespace strata
