// TPageChangeLog: the entry changes of index pages that an undo follows,
// kept as the steps that take them back, so that saving a page for an undo
// costs a few fields instead of a copy of its entries.
//
// A page follows the log from the moment its undo saves it (TPage::Follow,
// with the id the owner knows it by). Before each change of a single entry
// (insert, delete, new key, pointer or subtree count) the page records here
// what takes the change back. Before any other change of its entries
// (moving entries to another page, clearing, reuse or destruction of the
// page object) the page stops following and hands itself to the owner
// (TOwner::TakeImage), which copies it and takes the recorded steps back on
// the copy (Undo): the copy is then the page as it was when saved.
//
// Invariants: the steps of one page are taken back last to first; once a
// page's steps are taken back they are gone from the log; a page that no
// longer follows the log records nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strata {

class TPage;

class TPageChangeLog {
 public:
  class TOwner {
   public:
    // The page id stops following the log before a change it cannot record.
    virtual void TakeImage(int id, const TPage& page) = 0;

   protected:
    ~TOwner() = default;
  };

  explicit TPageChangeLog(TOwner& owner) : owner_(owner) {}
  TPageChangeLog(const TPageChangeLog&) = delete;
  TPageChangeLog& operator=(const TPageChangeLog&) = delete;

  TOwner& Owner() const { return owner_; }

  // Reports from a followed page, before the change.
  void Inserting(int id, int pos);
  void Deleting(int id, int pos, const uint8_t* key, size_t key_length, int32_t pointer,
                int32_t count);
  void SettingKey(int id, int pos, const uint8_t* old_key, size_t key_length);
  void SettingPointer(int id, int pos, int32_t old_pointer);
  void SettingCount(int id, int pos, int32_t old_count);

  // Takes the recorded steps of page id back on page (a copy of the page as
  // it is now, following no log), last first, and forgets them.
  void Undo(int id, TPage& page);
  // Forgets every step; release also gives the memory back.
  void Clear(bool release);

 private:
  enum TStepKind : uint8_t { STEP_INSERTED, STEP_DELETED, STEP_KEY, STEP_POINTER, STEP_COUNT };
  struct TStep {
    int Id = 0;  // -1 once taken back
    TStepKind Kind = STEP_INSERTED;
    int Pos = 0;
    int32_t Pointer = 0;
    int32_t Count = 0;
    size_t KeyOffset = 0;  // of the old key in keys_ (STEP_DELETED, STEP_KEY)
  };

  size_t KeepKey(const uint8_t* key, size_t key_length);

  TOwner& owner_;
  std::vector<TStep> steps_;
  std::vector<uint8_t> keys_;
};

}  // namespace strata
