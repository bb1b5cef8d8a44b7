/*
 * Manages an index file made of fixed-size pages and its header of 33 index descriptors: it reads,
 * checks and writes the header, caches pages per slot, hands out and recycles pages, and defines
 * indexes. header_ is the working copy. Setters mark PendingFlag; WriteIndexHeader bumps the
 * change counter and writes the header without temporary descriptors; HeaderChanged and TakeHeader
 * pick up another process's header and re-add this process's temporary indexes. Pages of slots
 * that IsTemporarySlot reports live in a private file with its own numbering. GetPage pins pages
 * that callers later release with ReleasePage, and WriteBackPages writes unpinned dirty pages.
 * SetTableContext must precede key building and verification.
 */
#include "engine/files/IndexFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <random>

#include "engine/base/EngineError.h"
#include "engine/files/ChangeCount.h"
#include "engine/files/LockRegions.h"
#include "engine/files/Scramble.h"
#include "engine/files/WriteUndo.h"
#include "engine/lang/Language.h"

namespace strata {

namespace {

// Every index-name comparison goes through this, so " idx " and "IDX" match. Only spaces are
// trimmed, and upper-casing uses the ANSI language rules.
std::string TrimUpper(const std::string& name) {
  size_t b = 0;
  size_t e = name.size();
  while (b < e && name[b] == ' ') ++b;
  while (e > b && name[e - 1] == ' ') --e;
  std::string out = name.substr(b, e - b);
  LanguageUpperCase(kAnsiLanguageId, 0, out);
  return out;
}

// A name starts with a letter, "_" or a byte 128..254.
bool ValidNameStart(const std::string& trimmed_upper) {
  // A blank name, trimmed to empty, has no valid start.
  if (trimmed_upper.empty()) return false;
  const auto c = static_cast<uint8_t>(trimmed_upper[0]);
  // Byte 255 is excluded, as is every digit and punctuation mark.
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 128 && c <= 254);
}

// Widened to 64 bits before multiplying so large page numbers do not overflow. Numbers start at 1,
// so the first page-sized stretch of a file, where the header is read from offset 0, is never a
// page.
int64_t PageOffset(int32_t page_number) {
  return static_cast<int64_t>(page_number) * static_cast<int64_t>(kIndexPageSize);
}

}  // namespace

// Every slot gets a layout from the start, because pages keep a pointer into layouts_.
TIndexFile::TIndexFile() {
  header_ = TIndexFileHeader::NewFile();
  for (int slot = 0; slot < kIndexSlotCount; ++slot) RebuildLayout(slot);
}

// A destructor must not throw, so a failing close or delete of the private temporary file is
// swallowed.
TIndexFile::~TIndexFile() {
  if (temp_file_ && temp_file_->IsOpen) {
    try {
      temp_file_->Close();
      temp_file_->RemoveFile();
    } catch (...) {
      // Nothing sensible can be done about a failing delete during destruction.
    }
  }
}

std::string TIndexFile::ErrorTableName() const {
  // An owner that reports no table name makes errors name the file instead.
  std::string table = Owner->OwnerTableName();
  return table.empty() ? FileName : table;
}

// Fills the error context with the owner's database and table names. Callers treat this as not
// returning, as the cleanup done before it in InsertIntoCache and GetPage shows.
void TIndexFile::Raise(uint16_t code, const std::string& index_name,
                       const std::string& field_name) const {
  const std::string table = ErrorTableName();
  const std::string database = Owner->OwnerDatabaseName();
  RaiseEngineError(code, {.DatabaseName = database,
                          .TableName = table,
                          .FieldName = field_name,
                          .IndexName = index_name});
}

void TIndexFile::RaiseCorrupt(const std::string& detail) const {
  const std::string table = ErrorTableName();
  const std::string database = Owner->OwnerDatabaseName();
  RaiseEngineError(STRATA_HEADERCORRUPT,
                   {.DatabaseName = database, .TableName = table, .DetailText = detail});
}

void TIndexFile::SetTableContext(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                                 uint16_t sort_id) {
  // Cached pages were built with the old layouts, so all of them go first, temporary slots
  // included.
  DropPageCaches(true);
  fields_ = fields;
  // Points at the member copy, so the context stays valid after the caller's vector is gone.
  context_.Fields = &fields_;
  context_.LanguageId = language_id;
  context_.SortId = sort_id;
  for (int slot = 0; slot < kIndexSlotCount; ++slot) RebuildLayout(slot);
}

void TIndexFile::RebuildLayout(int slot) {
  // Must run after every change to a slot's descriptor or to the context. Pages hold
  // &layouts_[slot], so the layout is replaced in place and the pointer stays valid.
  layouts_[slot] = MakeKeyLayout(context_, header_.Descriptors[slot], slot);
}

// ---------------------------------------------------------------------------
// Opening, creating, closing and the header.

void TIndexFile::Open() {
  // On any failure after the base open, the handle is closed again before the exception continues,
  // so a failed Open leaves the file closed.
  TFileHandler::Open();
  try {
    ReadIndexHeader();
    if (header_.FormatVersion != kIndexFormatVersion) Raise(STRATA_OLDVERSION);
    if (header_.SecondaryCount > kMaxSecondaryIndexes || header_.NextPageNumber < 1) {
      Raise(STRATA_HEADERCORRUPT);
    }
  } catch (...) {
    TFileHandler::Close();
    throw;
  }
  // The primary index counts as defined once the file either has primary fields or explicitly has
  // no primary key; SetPrimaryIndex refuses to run again after that.
  primary_defined_ = header_.NoPrimaryKey || header_.Descriptors[kPrimaryIndexSlot].FieldCount > 0;
}

void TIndexFile::CreateNew() {
  // The fresh header is marked pending, so the next WriteIndexHeader writes it even without force.
  TFileHandler::CreateNew();
  DropPageCaches(true);
  header_ = TIndexFileHeader::NewFile();
  header_.PendingFlag = true;
  primary_defined_ = false;
  for (int slot = 0; slot < kIndexSlotCount; ++slot) RebuildLayout(slot);
}

void TIndexFile::Close() {
  // Walking down from the top lets each temporary slot that is currently the highest lower
  // SecondaryCount in turn. With SecondaryCount 5 and temporary slots 4 and 5, the count falls to
  // 4, then 3.
  for (int slot = kIndexSlotCount - 1; slot >= 0; --slot) {
    if (IsTemporarySlot(slot)) {
      ResetSlotPages(slot);
      header_.Descriptors[slot] = TIndexDescriptor();
      if (slot == header_.SecondaryCount) --header_.SecondaryCount;
      RebuildLayout(slot);
    }
  }
  // The private file goes with the temporary indexes, and page numbering for a new one restarts at
  // 1.
  if (temp_file_) {
    if (temp_file_->IsOpen) {
      temp_file_->Close();
      temp_file_->RemoveFile();
    }
    temp_file_.reset();
    temp_next_page_number_ = 1;
  }
  // Done before the base close so no cached page outlives the handle it belongs to.
  DropPageCaches(true);
  TFileHandler::Close();
}

void TIndexFile::ReadIndexHeader() {
  // Reads under the file guard so the header bytes are taken in one piece.
  std::vector<uint8_t> image(TIndexFileHeader::kSize);
  int64_t got = 0;
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    got = ReadBytes(image.data(), static_cast<int64_t>(image.size()), true);
  }
  // A file too short for its header is a damaged header, as for the data
  // and BLOB files.
  if (got < static_cast<int64_t>(image.size())) Raise(STRATA_HEADERCORRUPT);
  // The header is stored scrambled with the same seed as the pages when the file is encrypted.
  if (Encrypted) ScrambleBytes(image.data(), image.size(), kDataScrambleSeed);
  TakeHeader(image.data());
}

void TIndexFile::TakeHeader(const uint8_t* image) {
  // Decoded into a local header, so a header that fails any check leaves header_ and the layouts
  // untouched.
  TIndexFileHeader h;
  if (!h.Decode(image)) Raise(STRATA_HEADERCORRUPT);
  // Also a header re-read after another process's change: every loop over
  // the index slots is bounded by SecondaryCount.
  if (h.FormatVersion != kIndexFormatVersion) Raise(STRATA_OLDVERSION);
  if (h.SecondaryCount > kMaxSecondaryIndexes || h.NextPageNumber < 1) {
    Raise(STRATA_HEADERCORRUPT);
  }
  // The set of indexes is the descriptors in slots 0 .. SecondaryCount and
  // nothing else: a header that says otherwise is damaged, and taking it
  // would let the next header write drop or invent an index.
  if (const int slot = TIndexFileHeader::FirstDirtyUnusedSlot(image); slot != 0) {
    RaiseCorrupt("index slot " + std::to_string(slot) + " is unused but holds non-zero bytes");
  }
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (h.Descriptors[slot].TemporaryIndex) {
      RaiseCorrupt("index slot " + std::to_string(slot) +
                   " is marked temporary, which is never stored");
    }
  }
  // The header taken matches what the file holds, so nothing is pending.
  h.PendingFlag = false;
  // Temporary indexes are private to this process and never in the file:
  // they stay, after the file's own secondary indexes.
  for (int slot = 1; slot <= kMaxSecondaryIndexes; ++slot) {
    if (!IsTemporarySlot(slot)) continue;
    if (slot <= h.SecondaryCount) Raise(STRATA_HEADERCORRUPT);
    // Worked example: the file says SecondaryCount 2 and this process has a temporary index in
    // slot 3. The slot is copied over and the count becomes 3. If the file itself already used
    // slot 3, the header is rejected above.
    h.Descriptors[slot] = header_.Descriptors[slot];
    h.SecondaryCount = std::max<uint8_t>(h.SecondaryCount, static_cast<uint8_t>(slot));
  }
  header_ = h;
  // Descriptors may all have changed, so every layout is rebuilt.
  for (int slot = 0; slot < kIndexSlotCount; ++slot) RebuildLayout(slot);
}

bool TIndexFile::HeaderChanged() {
  // The cheap check reads only the stored counter, which is why the counter must open the header.
  static_assert(TIndexFileHeader::kOffChangeCount == 0, "the change counter leads the header");
  int32_t stored = 0;
  // When the cheap read fails or the counter differs, the whole header is read and compared again
  // before anything is taken.
  if (ReadStoredChangeCount(stored, Encrypted) && stored == header_.ChangeCount) return false;
  std::vector<uint8_t> image(TIndexFileHeader::kSize);
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    ReadBytes(image.data(), static_cast<int64_t>(image.size()));
  }
  if (Encrypted) ScrambleBytes(image.data(), image.size(), kDataScrambleSeed);
  if (DecodeI32LE(image.data() + TIndexFileHeader::kOffChangeCount) == header_.ChangeCount) {
    return false;
  }
  // Returns true only when a different counter was found and that header was taken.
  TakeHeader(image.data());
  return true;
}

bool TIndexFile::WriteIndexHeader(bool force) {
  // Without force, nothing is written unless some setter marked the header pending.
  if (!force && !header_.PendingFlag) return false;
  // The counter is bumped before writing, so other processes see the change through HeaderChanged.
  header_.ChangeCount = NextChangeCount(header_.ChangeCount);
  TIndexFileHeader copy = header_;
  // Temporary indexes always occupy the highest secondary slots, so dropping one per temporary
  // descriptor leaves the permanent count. For example, SecondaryCount 4 with temporary slots 3
  // and 4 is written as 2.
  for (int slot = kMaxSecondaryIndexes; slot >= 1; --slot) {
    if (copy.Descriptors[slot].TemporaryIndex) {
      copy.Descriptors[slot] = TIndexDescriptor();
      if (copy.SecondaryCount > 0) --copy.SecondaryCount;
    }
  }
  std::vector<uint8_t> image(TIndexFileHeader::kSize);
  copy.Encode(image.data());
  if (Encrypted) ScrambleBytes(image.data(), image.size(), kDataScrambleSeed);
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    WriteBytes(image.data(), static_cast<int64_t>(image.size()));
  }
  // The flush happens only when the owner asks for forced buffer flushing.
  if (Owner->ForceBufferFlush()) FlushToDisk();
  Owner->SetWritten();
  // Cleared only after the write, so a write that throws leaves the header pending.
  header_.PendingFlag = false;
  return true;
}

void TIndexFile::TouchHeader() {
  // Bumps the counter without writing; the pending flag makes the next WriteIndexHeader carry it
  // to the file.
  header_.ChangeCount = NextChangeCount(header_.ChangeCount);
  header_.PendingFlag = true;
}

void TIndexFile::SetRootPage(int slot, int32_t page) {
  // This setter and the three below it change only the working copy; the file sees the change on
  // the next WriteIndexHeader.
  header_.Descriptors[slot].RootPage = page;
  header_.PendingFlag = true;
}

void TIndexFile::IncLiveRecordCount() {
  ++header_.LiveRecordCount;
  header_.PendingFlag = true;
}

void TIndexFile::DecLiveRecordCount() {
  --header_.LiveRecordCount;
  header_.PendingFlag = true;
}

void TIndexFile::SetNoPrimaryKey(bool value) {
  header_.NoPrimaryKey = value;
  header_.PendingFlag = true;
}

int32_t TIndexFile::NextPageNumber(int slot) const {
  // Temporary slots number their pages in the private file, apart from the header's count.
  return IsTemporarySlot(slot) ? temp_next_page_number_ : header_.NextPageNumber;
}

int TIndexFile::FindIndex(const std::string& name) const {
  const std::string wanted = TrimUpper(name);
  // A blank name means the primary index, which is found only once defined.
  if (wanted.empty()) return primary_defined_ ? kPrimaryIndexSlot : -1;
  // Covers temporary indexes too, since they sit within SecondaryCount; the first slot whose
  // trimmed, upper-cased name matches wins.
  for (int slot = 1; slot <= header_.SecondaryCount && slot <= kMaxSecondaryIndexes; ++slot) {
    if (TrimUpper(header_.Descriptors[slot].Name) == wanted) return slot;
  }
  return -1;
}

bool TIndexFile::IsSlotInUse(int slot) const {
  if (slot == kPrimaryIndexSlot) return header_.Descriptors[slot].FieldCount > 0;
  // The row-id index is always present, while the primary and full-text slots count as in use only
  // with fields.
  if (slot == kSysDeletedSlot) return true;
  if (slot == kSysTextSlot) return header_.Descriptors[slot].FieldCount > 0;
  return slot <= header_.SecondaryCount;
}

std::vector<uint8_t> TIndexFile::KeyOf(int slot, const uint8_t* record, size_t record_size) const {
  std::vector<uint8_t> key;
  KeyOf(slot, record, record_size, key);
  return key;
}

void TIndexFile::KeyOf(int slot, const uint8_t* record, size_t record_size,
                       std::vector<uint8_t>& key) const {
  // The key always has the descriptor's KeyLength and starts zero-filled.
  key.assign(header_.Descriptors[slot].KeyLength, 0);
  if (slot == kSysDeletedSlot) {
    // A record shorter than the record header, or a key shorter than five bytes, leaves the row-id
    // key all zero.
    if (record_size >= static_cast<size_t>(kRecordHeaderSize) &&
        key.size() >= kSysDeletedKeyLength) {
      BuildSysDeletedKey(record, key.data());
    }
  } else {
    BuildKeyImage(context_, header_.Descriptors[slot], record, record_size, key.data());
  }
}

// ---------------------------------------------------------------------------
// Page cache.

TFileHandler& TIndexFile::FileOfSlot(int slot) {
  // The private file is created on the first request for a temporary slot.
  if (IsTemporarySlot(slot)) {
    EnsureTemporaryFile();
    return *temp_file_;
  }
  return *this;
}

void TIndexFile::EnsureTemporaryFile() {
  if (temp_file_) return;
  // The atomic counter differs for every file this process creates, and the random_device value
  // keeps names from different processes apart.
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  auto handler = std::make_unique<TFileHandler>();
  std::string dir = PrivateDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  handler->FileName = dir + "_ti" + std::to_string(rd()) + "_" + std::to_string(++counter) + ".idx";
  handler->InMemory = InMemory;
  // The private file is opened exclusive and temporary, in the same storage kind as this file.
  handler->Exclusive = true;
  handler->Temporary = true;
  handler->CreateNew();
  // Taken into temp_file_ only after CreateNew returns, so a failed creation leaves no half-made
  // file behind.
  temp_file_ = std::move(handler);
  temp_next_page_number_ = 1;
}

void TIndexFile::CheckAppendFollowsFile(int32_t page_number) {
  // Page page_number - 1 ends where the new page starts: it is in the file,
  // or this object appended it and it waits in a cache for write-back.
  if (page_number == 1) return;
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (IsTemporarySlot(slot)) continue;
    // A dirty cached page page_number - 1 in any non-temporary slot will fill the gap when written
    // back.
    if (const TPage* previous = LookUp(slot, page_number - 1); previous && previous->Dirty())
      return;
  }
  // Page p - 1 ends at p times the page size, because of the unused first stretch. Page 5
  // therefore needs a file of at least five page sizes.
  if (GetFileSize() >= static_cast<int64_t>(page_number) * static_cast<int64_t>(kIndexPageSize)) {
    return;
  }
  RaiseCorrupt("NextPageNumber " + std::to_string(page_number) +
               " lies beyond the pages the file holds");
}

TPage* TIndexFile::LookUp(int slot, int32_t page_number) {
  // Does not pin, touch or read.
  return caches_[slot].Pages.Find(page_number);
}

size_t TIndexFile::BasePageCount() const {
  // Never below 1, even when MaxIndexBufferSize is smaller than the bytes budgeted per page.
  return static_cast<size_t>(std::max<int32_t>(1, MaxIndexBufferSize / kIndexBufferBytesPerPage));
}

std::unique_ptr<TPage> TIndexFile::TakePageObject(int slot, int32_t page_number) {
  TSlotCache& cache = caches_[slot];
  // Capacity may have grown above the base earlier; it is only raised here, never lowered.
  cache.Capacity = std::max(cache.Capacity, BasePageCount());
  cache.Use.SetRecentSpan(BasePageCount() / kRecentSpanDivisor);
  std::unique_ptr<TPage> page;
  if (cache.Pages.Size() >= cache.Capacity) {
    // Only clean, unpinned pages may be evicted.
    const auto may_go = [](const TPage* p) { return !p->Dirty() && p->PinCount == 0; };
    TPage* victim = cache.Use.LeastRecent(may_go);
    // Writing back is skipped while this file or its owner is transaction-locked; the cache then
    // grows instead.
    if (victim == nullptr && !TransactionLocked && !Owner->TransactionLocked()) {
      WriteBackPages(IsTemporarySlot(slot));
      victim = cache.Use.LeastRecent(may_go);
    }
    if (victim != nullptr) {
      page = RemoveFromCache(victim);
    } else {
      // With no page to evict, the slot's cache grows past its capacity.
      cache.Capacity += kPageCacheGrowth;
    }
  }
  // An evicted page's object is reused first, then one from the recycled stack, and only then a
  // new allocation.
  if (!page && !page_stack_.empty()) {
    page = std::move(page_stack_.back());
    page_stack_.pop_back();
  }
  if (!page) page = std::make_unique<TPage>();
  dirty_.Attach(page.get());
  // Reset binds the object to the slot's layout and page number; the dirty tracker has already
  // been attached above.
  page->Reset(&layouts_[slot], page_number);
  page->File = this;
  page->Slot = slot;
  return page;
}

void TIndexFile::ReturnPageObject(std::unique_ptr<TPage> page) {
  // Every caller has already taken the page out of the cache map and use list. Past
  // kPageStackCapacity the object is destroyed when the unique_ptr goes out of scope.
  dirty_.Detach(page.get());
  page->UseLink = TUseLink<TPage>{};
  if (page_stack_.size() < kPageStackCapacity) page_stack_.push_back(std::move(page));
}

TPage* TIndexFile::InsertIntoCache(int slot, std::unique_ptr<TPage> page) {
  TSlotCache& cache = caches_[slot];
  TPage* raw = page.get();
  // A page number already cached means two objects for one page, which is treated as index
  // corruption.
  if (!cache.Pages.Insert(raw->PageNumber, page)) {
    // The page stays with us when the number is taken.
    ReturnPageObject(std::move(page));
    Raise(STRATA_INDEXCORRUPT);
  }
  // New pages go to the head of the use list as the most recent.
  cache.Use.PushHead(raw);
  return raw;
}

std::unique_ptr<TPage> TIndexFile::RemoveFromCache(TPage* page) {
  TSlotCache& cache = caches_[page->Slot];
  // The object given must be the one cached under its number; anything else is a stray pointer.
  if (cache.Pages.Find(page->PageNumber) != page) Raise(STRATA_INDEXCORRUPT);
  std::unique_ptr<TPage> taken = cache.Pages.Take(page->PageNumber);
  cache.Use.Unlink(page);
  // The page also leaves the dirty list, so an unwritten change in it is dropped with it.
  dirty_.Detach(page);
  return taken;
}

void TIndexFile::ReadPageImage(int slot, int32_t page_number, uint8_t* image) {
  TFileHandler& file = FileOfSlot(slot);
  int64_t got = 0;
  {
    TFileGuard guard(file);
    file.SeekTo(SEEK_FROM_START, PageOffset(page_number));
    got = file.ReadBytes(image, static_cast<int64_t>(kIndexPageSize), true);
  }
  // A page appended but never written back reads short: the rest is zero.
  if (got < static_cast<int64_t>(kIndexPageSize)) {
    // A short read is zero-filled, and a negative count is treated as 0.
    std::memset(image + std::max<int64_t>(got, 0), 0,
                kIndexPageSize - static_cast<size_t>(std::max<int64_t>(got, 0)));
  }
  // Only bytes that came from the file are descrambled; an all-zero image of a page never written
  // back stays zero.
  if (Encrypted && got > 0) ScrambleBytes(image, kIndexPageSize, kDataScrambleSeed);
  ++PageReads;
}

TPage* TIndexFile::GetPage(int slot, int32_t page_number, bool new_page) {
  // Every page returned is pinned, and each caller must pair it with ReleasePage.
  const bool temporary = IsTemporarySlot(slot);
  if (temporary) EnsureTemporaryFile();  // numbers its pages from 1
  int32_t& next = temporary ? temp_next_page_number_ : header_.NextPageNumber;
  // Numbers run from 1 up to and including the next unused one; asking for the next one appends a
  // page.
  if (page_number <= 0 || page_number > next) Raise(STRATA_INDEXCORRUPT);
  if (page_number == next) {
    // Page p ends at (p + 1) page sizes because of the first stretch, so that end must fit within
    // kMaxTableFileSize.
    if (page_number > kMaxIndexPages ||
        (static_cast<int64_t>(page_number) + 1) * static_cast<int64_t>(kIndexPageSize) >
            kMaxTableFileSize) {
      Raise(STRATA_TABLEFULL);
    }
    if (!temporary) CheckAppendFollowsFile(page_number);
    TPage* raw = InsertIntoCache(slot, TakePageObject(slot, page_number));
    // An appended page exists only in the cache until written back, so it starts dirty.
    raw->MarkDirty();
    raw->PinCount = 1;
    ++next;
    if (!temporary) header_.PendingFlag = true;
    // true tells the undo log the page is newly appended.
    if (Undo != nullptr) Undo->SavePage(*raw, true);
    return raw;
  }
  if (TPage* hit = LookUp(slot, page_number)) {
    ++hit->PinCount;
    caches_[slot].Use.Touch(hit);
    ++PageHits;
    if (Undo != nullptr) Undo->SavePage(*hit, false);
    return hit;
  }
  if (!temporary && !StrictChangeDetection && !Owner->StrictChangeDetection() &&
      no_change_check_ == 0 && Owner->CheckForChanges()) {
    return nullptr;
  }
  std::unique_ptr<TPage> page = TakePageObject(slot, page_number);
  std::vector<uint8_t> image(kIndexPageSize);
  try {
    ReadPageImage(slot, page_number, image.data());
  } catch (...) {
    ReturnPageObject(std::move(page));
    throw;
  }
  if (!page->DecodeImage(image.data())) {
    ReturnPageObject(std::move(page));
    Raise(STRATA_INDEXCORRUPT);
  }
  // Saved as read, before a new page is cleared.
  if (Undo != nullptr) Undo->SavePage(*page, false);
  // new_page reuses the slot of a page read from the file, but its contents are cleared.
  if (new_page) {
    page->Clear();
    page->Free = false;
  }
  page->PinCount = 1;
  return InsertIntoCache(slot, std::move(page));
}

void TIndexFile::ReleasePage(TPage* page) {
  // Tolerates null and unpinned pages.
  if (page && page->PinCount > 0) --page->PinCount;
}

TPage* TIndexFile::AllocatePage(int slot) {
  TIndexDescriptor& d = header_.Descriptors[slot];
  const int32_t head = d.FirstFreePage;
  // With an empty free chain, a new page is appended at the next number.
  if (head == 0) return GetPage(slot, NextPageNumber(slot), true);

  const int32_t next = NextPageNumber(slot);
  // head is non-zero here and must name an existing page.
  if (head < 0 || head >= next) Raise(STRATA_INDEXCORRUPT);
  TPage* page = nullptr;
  {
    // Suppresses the change check so GetPage cannot return nullptr here.
    TNoChangeCheck no_check(*this);
    page = GetPage(slot, head);
  }
  // Only a page that really is on the free chain may be handed out again.
  if (!page->Free || page->PinCount > 1 || page->NextPage < 0 || page->NextPage >= next ||
      page->NextPage == head) {
    ReleasePage(page);
    Raise(STRATA_INDEXCORRUPT);
  }
  // Unlinks the head; the page is returned still pinned for the caller to release.
  d.FirstFreePage = page->NextPage;
  if (!IsTemporarySlot(slot)) header_.PendingFlag = true;
  page->Clear();
  page->Free = false;
  page->Level = LEVEL_ROOT_INTERIOR;
  page->PrevPage = 0;
  page->NextPage = 0;
  page->MarkDirty();
  return page;
}

void TIndexFile::FreePage(int slot, TPage* page) {
  // Pushes the page onto the head of the slot's free chain; its pin is not released. Freeing 12
  // while the chain is 7 leaves the chain 12, then 7.
  TIndexDescriptor& d = header_.Descriptors[slot];
  page->Clear();
  page->Free = true;
  page->PrevPage = 0;
  page->NextPage = d.FirstFreePage;
  page->MarkDirty();
  d.FirstFreePage = page->PageNumber;
  if (!IsTemporarySlot(slot)) header_.PendingFlag = true;
}

void TIndexFile::WriteRun(TFileHandler& file, int32_t first_page, const uint8_t* images,
                          size_t bytes) {
  TFileGuard guard(file);
  file.SeekTo(SEEK_FROM_START, PageOffset(first_page));
  file.WriteBytes(images, static_cast<int64_t>(bytes));
  ++PageWrites;
}

void TIndexFile::WriteBackPages(bool temporary) {
  if (temporary && !temp_file_) return;
  // Pinned pages stay dirty and are left for a later write-back, and only the requested kind of
  // slot is collected.
  const std::vector<TPage*> dirty = dirty_.Collect(
      [this, temporary](const TPage* p) {
        return p->PinCount == 0 && IsTemporarySlot(p->Slot) == temporary;
      },
      [](const TPage* p) { return p->PageNumber; });
  if (dirty.empty()) return;
  TFileHandler& file = temporary ? *temp_file_ : static_cast<TFileHandler&>(*this);
  // Room for the longest run; EncodeImage fills each image whole, so the
  // buffer is not cleared first.
  const size_t run_limit = WriteRunLimit(kIndexPageSize);
  // Sized for the longest run handed over, never more than the dirty page count.
  const auto buffer =
      std::make_unique_for_overwrite<uint8_t[]>(std::min(dirty.size(), run_limit) * kIndexPageSize);
  ForEachRun(
      dirty, [](const TPage* p) { return p->PageNumber; },
      [&](TPage* const* run, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          uint8_t* image = buffer.get() + i * kIndexPageSize;
          // An image that cannot be encoded raises before its run is written; runs already written
          // stay clean.
          if (!run[i]->EncodeImage(image)) Raise(STRATA_INDEXCORRUPT);
          if (Encrypted) ScrambleBytes(image, kIndexPageSize, kDataScrambleSeed);
        }
        WriteRun(file, run[0]->PageNumber, buffer.get(), count * kIndexPageSize);
        // Only pages that reached the file become clean.
        for (size_t i = 0; i < count; ++i) run[i]->MarkClean();
      },
      run_limit);
  // The owner learns of writes to the shared file, not to the private one.
  if (!temporary) Owner->SetWritten();
}

void TIndexFile::TrimPageCache() {
  const size_t base = BasePageCount();
  for (TSlotCache& cache : caches_) {
    TPage* page = cache.Use.Tail();
    // Walks from least to most recent, freeing clean, unpinned pages until the cache is back at
    // the base size.
    while (cache.Pages.Size() > base && page != nullptr) {
      TPage* more_recent = cache.Use.Prev(page);
      if (!page->Dirty() && page->PinCount == 0) ReturnPageObject(RemoveFromCache(page));
      page = more_recent;
    }
    // Pages that could not go keep their room, so capacity never drops below what is cached.
    cache.Capacity = std::max(base, cache.Pages.Size());
  }
}

void TIndexFile::ResetSlotPages(int slot) {
  TSlotCache& cache = caches_[slot];
  // Pinned pages are still on a cursor's path.
  cache.Pages.RemoveUnless([](const TPage* page) { return page->PinCount > 0; },
                           [&](std::unique_ptr<TPage> page) {
                             cache.Use.Unlink(page.get());
                             ReturnPageObject(std::move(page));
                           });
}

void TIndexFile::DropPageCaches(bool include_temporary) {
  // Without include_temporary, the private file's cached pages survive.
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (!include_temporary && IsTemporarySlot(slot)) continue;
    ResetSlotPages(slot);
  }
}

// ---------------------------------------------------------------------------
// Verification.

void TIndexFile::VerifyIndexHeader() const {
  // Checks the working header against the table context set by SetTableContext, raising on the
  // first mismatch.
  const TIndexFileHeader& h = header_;
  if (h.FormatVersion != kIndexFormatVersion) Raise(STRATA_OLDVERSION);
  if (h.SecondaryCount > kMaxSecondaryIndexes || h.NextPageNumber < 1) Raise(STRATA_HEADERCORRUPT);
  // 0 means no page; any other number must already exist.
  auto page_ok = [&](int32_t n) { return n == 0 || (n >= 1 && n < h.NextPageNumber); };
  // The stored list is read up to the first zero, whatever FieldCount says. A non-zero number
  // after a zero is a gap, and for a primary index without a key, an unknown field ends the list.
  auto check_fields = [&](const TIndexDescriptor& d, bool primary_without_key, int* key_sum) {
    if (d.FieldCount > kMaxIndexFields) return false;
    bool ended = false;
    *key_sum = 0;
    for (int i = 0; i < kMaxIndexFields; ++i) {
      const uint16_t n = d.FieldNumbers[i];
      if (n == 0) {
        ended = true;
        continue;
      }
      if (ended) return false;  // a gap in the field list
      const TFieldDescriptor* f = IndexField(context_, n);
      if (!f) {
        if (primary_without_key) {
          ended = true;
          continue;
        }
        return false;
      }
      if (f->IsBlobField()) return false;
      *key_sum += KeyWidth(f->DataType, f->Size) + 1;
    }
    return true;
  };

  std::vector<std::string> names;
  // Covers temporary slots too, since they sit within SecondaryCount.
  for (int slot = 0; slot <= h.SecondaryCount; ++slot) {
    const TIndexDescriptor& d = h.Descriptors[slot];
    const bool primary = slot == kPrimaryIndexSlot;
    const bool without_key = primary && h.NoPrimaryKey;
    if (primary) {
      if (!d.Name.empty()) Raise(STRATA_HEADERCORRUPT);
      if (!h.NoPrimaryKey && !d.Unique) Raise(STRATA_HEADERCORRUPT);
    } else {
      const std::string name = TrimUpper(d.Name);
      if (!ValidNameStart(name)) Raise(STRATA_HEADERCORRUPT);
      // Secondary names must be distinct after TrimUpper.
      if (std::find(names.begin(), names.end(), name) != names.end()) Raise(STRATA_HEADERCORRUPT);
      names.push_back(name);
    }
    int key_sum = 0;
    if (!check_fields(d, without_key, &key_sum)) Raise(STRATA_HEADERCORRUPT);
    if (key_sum > kMaxKeyLength) Raise(STRATA_HEADERCORRUPT);
    if (key_sum == 0 && !without_key) Raise(STRATA_HEADERCORRUPT);
    // The stored KeyLength must be exactly what the fields and the unique flag give.
    if (key_sum > 0 && d.KeyLength != KeyLengthFromFields(key_sum, d.Unique)) {
      Raise(STRATA_HEADERCORRUPT);
    }
    if (d.Compression > CompressFull) Raise(STRATA_HEADERCORRUPT);
    if (!page_ok(d.RootPage) || !page_ok(d.FirstFreePage) || !page_ok(d.ParamPage)) {
      Raise(STRATA_HEADERCORRUPT);
    }
  }

  // The full-text slot is checked whether or not it is in use; its fields must be strings or memo
  // BLOBs.
  const TIndexDescriptor& text = h.Descriptors[kSysTextSlot];
  if (text.FieldCount > kMaxIndexFields) Raise(STRATA_HEADERCORRUPT);
  bool ended = false;
  for (int i = 0; i < kMaxIndexFields; ++i) {
    const uint16_t n = text.FieldNumbers[i];
    if (n == 0) {
      ended = true;
      continue;
    }
    if (ended) Raise(STRATA_HEADERCORRUPT);
    const TFieldDescriptor* f = IndexField(context_, n);
    const bool memo = f && f->DataType == TypeBlob && f->SubType == SubMemo;
    if (!f || (!IsStringType(f->DataType) && !memo)) Raise(STRATA_HEADERCORRUPT);
  }
  if (!page_ok(text.RootPage) || !page_ok(text.FirstFreePage) || !page_ok(text.ParamPage)) {
    Raise(STRATA_HEADERCORRUPT);
  }
}

// ---------------------------------------------------------------------------
// Index definition.

void TIndexFile::ValidateDefinition(const TIndexDescriptor& index, bool primary) const {
  // Primary definitions skip every name rule, since CompleteDescriptor drops the name anyway.
  const std::string name = TrimUpper(index.Name);
  if (!primary) {
    if (name.empty()) Raise(STRATA_INDEXNAMEREQUIRED);
    if (!ValidNameStart(name) || name.size() > static_cast<size_t>(kMaxNameLength)) {
      Raise(STRATA_INVALIDINDEXNAME, index.Name);
    }
    // Temporary indexes count as existing names.
    for (int slot = 1; slot <= header_.SecondaryCount; ++slot) {
      if (TrimUpper(header_.Descriptors[slot].Name) == name) Raise(STRATA_INDEXEXISTS, index.Name);
    }
    if (header_.SecondaryCount >= kMaxSecondaryIndexes) Raise(STRATA_INDEXLIMIT, index.Name);
  }
  if (index.FieldCount > kMaxIndexFields) Raise(STRATA_INDEXLIMIT, index.Name);
  int key_sum = 0;
  // Only the first FieldCount numbers are examined; the rest are cleared by CompleteDescriptor.
  for (int i = 0; i < index.FieldCount; ++i) {
    const TFieldDescriptor* f = IndexField(context_, index.FieldNumbers[i]);
    if (!f || !IsIndexableType(f->DataType)) {
      Raise(STRATA_SEARCHCOLREQD, index.Name, f ? f->Name : std::to_string(index.FieldNumbers[i]));
    }
    key_sum += KeyWidth(f->DataType, f->Size) + 1;
  }
  if (key_sum > kMaxKeyLength) Raise(STRATA_INVALIDKEY, index.Name);
  if (index.Compression > CompressFull) Raise(STRATA_INVALIDIDXDESC, index.Name);
}

TIndexDescriptor TIndexFile::CompleteDescriptor(const TIndexDescriptor& index, bool primary) const {
  // Copies the definition into the stored form.
  TIndexDescriptor d = index;
  if (primary) {
    d.Name.clear();
    d.Unique = true;
  }
  // Clears entries past FieldCount, so the stored field list has no gap for VerifyIndexHeader to
  // reject.
  for (int i = d.FieldCount; i < kMaxIndexFields; ++i) {
    d.FieldNumbers[i] = 0;
    d.DescendingFields[i] = 0;
  }
  d.KeyLength = static_cast<uint16_t>(IndexKeyLength(context_, d));
  // A new index starts empty, with no root page and no free chain.
  d.RootPage = 0;
  d.FirstFreePage = 0;
  d.ParamPage = 0;
  d.NoCount = false;
  return d;
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& index) {
  // Allowed only once per file, since an opened file that defines a primary index, or says it has
  // none, counts as defined.
  if (primary_defined_) Raise(STRATA_PRIMARYKEYREDEFINE);
  ValidateDefinition(index, true);
  ResetSlotPages(kPrimaryIndexSlot);
  // No fields means the table has no primary key, and the slot is stored empty.
  if (index.FieldCount == 0) {
    header_.Descriptors[kPrimaryIndexSlot] = TIndexDescriptor();
    header_.NoPrimaryKey = true;
  } else {
    header_.Descriptors[kPrimaryIndexSlot] = CompleteDescriptor(index, true);
    header_.NoPrimaryKey = false;
  }
  primary_defined_ = true;
  header_.PendingFlag = true;
  RebuildLayout(kPrimaryIndexSlot);
}

int TIndexFile::AddSecondaryIndex(const TIndexDescriptor& index) {
  ValidateDefinition(index, false);
  // Permanent indexes come before the temporary ones, which are never written.
  for (int slot = 1; slot <= header_.SecondaryCount; ++slot) {
    if (IsTemporarySlot(slot)) Raise(STRATA_INVALIDIDXDESC, index.Name);
  }
  if (index.FieldCount == 0) Raise(STRATA_INVALIDIDXDESC, index.Name);
  const int slot = header_.SecondaryCount + 1;
  // Removes pages that an earlier index may have left cached under this slot.
  ResetSlotPages(slot);
  header_.Descriptors[slot] = CompleteDescriptor(index, false);
  header_.Descriptors[slot].TemporaryIndex = false;
  header_.SecondaryCount = static_cast<uint8_t>(slot);
  header_.PendingFlag = true;
  RebuildLayout(slot);
  return slot;
}

void TIndexFile::SetFullTextIndex(const TIndexDescriptor& index) {
  // Does not use ValidateDefinition, because the name is replaced with the fixed one below.
  if (index.FieldCount > kMaxIndexFields) Raise(STRATA_INDEXLIMIT, index.Name);
  for (int i = 0; i < index.FieldCount; ++i) {
    const TFieldDescriptor* f = IndexField(context_, index.FieldNumbers[i]);
    const bool memo = f && f->DataType == TypeBlob && f->SubType == SubMemo;
    if (!f || (!IsStringType(f->DataType) && !memo)) {
      Raise(STRATA_SEARCHCOLREQD, index.Name, f ? f->Name : std::to_string(index.FieldNumbers[i]));
    }
  }
  ResetSlotPages(kSysTextSlot);
  TIndexDescriptor d = index;
  d.Name = kSysTextIndexName;
  d.KeyLength = kSysTextKeyLength;
  d.Compression = CompressFull;
  d.RootPage = 0;
  d.FirstFreePage = 0;
  d.ParamPage = 0;
  d.TemporaryIndex = false;
  // Replaces any previous full-text definition in the slot.
  header_.Descriptors[kSysTextSlot] = d;
  header_.PendingFlag = true;
  RebuildLayout(kSysTextSlot);
}

int TIndexFile::AddTemporaryIndex(const TIndexDescriptor& index) {
  ValidateDefinition(index, false);
  if (index.FieldCount == 0) Raise(STRATA_INVALIDIDXDESC, index.Name);
  // Takes the next slot above all current ones, after every permanent index.
  const int slot = header_.SecondaryCount + 1;
  ResetSlotPages(slot);
  header_.Descriptors[slot] = CompleteDescriptor(index, false);
  header_.Descriptors[slot].TemporaryIndex = true;
  // PendingFlag is not set, because temporary descriptors are never written and the file header
  // does not change.
  header_.SecondaryCount = static_cast<uint8_t>(slot);
  RebuildLayout(slot);
  return slot;
}

void TIndexFile::RemoveTemporaryIndex(int slot) {
  // Only temporary slots can be removed this way.
  if (slot < 1 || slot > header_.SecondaryCount || !IsTemporarySlot(slot)) {
    Raise(STRATA_INVALIDINDEXDELETE);
  }
  // The slot being removed and every later one must be free of pins, because later slots move
  // down.
  for (int s = slot; s <= header_.SecondaryCount; ++s) {
    bool pinned = false;
    caches_[s].Pages.ForEach([&](const TPage* p) { pinned = pinned || p->PinCount > 0; });
    if (pinned) Raise(STRATA_INVALIDINDEXDELETE, header_.Descriptors[slot].Name);
  }
  ResetSlotPages(slot);
  // Later temporary indexes move down one slot with their cached pages.
  for (int s = slot; s < header_.SecondaryCount; ++s) {
    // Removing slot 3 of 5 moves slot 4 to 3 and slot 5 to 4, then clears slot 5 and leaves the
    // count at 4.
    header_.Descriptors[s] = header_.Descriptors[s + 1];
    // Swapping moves each cache whole, capacity and use list included.
    std::swap(caches_[s], caches_[s + 1]);
    RebuildLayout(s);
    caches_[s].Pages.ForEach([&](TPage* p) {
      p->Slot = s;
      // Each moved page takes its new slot and the layout that was just rebuilt, since pages point
      // into layouts_.
      p->SetLayout(&layouts_[s]);
    });
  }
  const int last = header_.SecondaryCount;
  header_.Descriptors[last] = TIndexDescriptor();
  caches_[last] = TSlotCache();
  RebuildLayout(last);
  --header_.SecondaryCount;
}

}  // namespace strata
