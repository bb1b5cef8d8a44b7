// What TWriteUndo asks of TIndexFile: pages and the header put back without
// writing anything.
#include <algorithm>

#include "engine/files/IndexFile.h"

namespace strata {

void TIndexFile::RestoreState(const TState& state) {
  header_ = state.Header;
  temp_next_page_number_ = state.TemporaryNextPage;
}

const TPage* TIndexFile::CachedPage(int slot, int32_t page_number) const {
  return caches_[slot].Pages.Find(page_number);
}

TPage* TIndexFile::CachedOrInstalledPage(int slot, int32_t page_number) {
  if (TPage* page = LookUp(slot, page_number)) return page;
  // Room for one more, so that taking the object evicts nothing.
  TSlotCache& cache = caches_[slot];
  cache.Capacity = std::max({cache.Capacity, BasePageCount(), cache.Pages.Size() + 1});
  return InsertIntoCache(slot, TakePageObject(slot, page_number));
}

void TIndexFile::RestorePage(const TPage& saved, bool dirty) {
  TPage* page = CachedOrInstalledPage(saved.Slot, saved.PageNumber);
  // The cache's own bookkeeping stays; the content is the saved one.
  const TDirtyLink<TPage> dirty_link = page->DirtyLink;
  const TUseLink<TPage> use_link = page->UseLink;
  const uint16_t pins = page->PinCount;
  *page = saved;
  page->DirtyLink = dirty_link;
  page->UseLink = use_link;
  page->PinCount = pins;
  page->File = this;
  if (dirty) {
    page->MarkDirty();
  } else {
    page->MarkClean();
  }
}

void TIndexFile::ForgetPage(int slot, int32_t page_number) {
  TPage* page = LookUp(slot, page_number);
  if (page == nullptr) return;
  if (page->PinCount > 0) {
    // Still held: it stays, but is never written beyond the restored end.
    page->MarkClean();
    return;
  }
  ReturnPageObject(RemoveFromCache(page));
}

void TIndexFile::KeepAsFreePage(int slot, int32_t page_number) {
  FreePage(slot, CachedOrInstalledPage(slot, page_number));
}

}  // namespace strata
