/*
 * Before each change to a followed index page, records a step that reverses it, and replays one
 * page's steps in reverse on a copy. Old keys are appended to one shared byte buffer and steps
 * hold their offset, so every step has a fixed size. Undo hands SetKey and InsertEntry only a
 * pointer into that buffer.
 */
#include "engine/files/PageChangeLog.h"

#include "engine/files/IndexPage.h"

namespace strata {

namespace {

constexpr int kTakenBack = -1;

}  // namespace

size_t TPageChangeLog::KeepKey(const uint8_t* key, size_t key_length) {
  // An offset is kept rather than a pointer, because the insert may reallocate keys_ and move
  // earlier keys.
  const size_t offset = keys_.size();
  keys_.insert(keys_.end(), key, key + key_length);
  return offset;
}

void TPageChangeLog::Inserting(int id, int pos) {
  steps_.push_back({.Id = id, .Kind = STEP_INSERTED, .Pos = pos});
}

void TPageChangeLog::Deleting(int id, int pos, const uint8_t* key, size_t key_length,
                              int32_t pointer, int32_t count) {
  steps_.push_back({.Id = id,
                    .Kind = STEP_DELETED,
                    .Pos = pos,
                    .Pointer = pointer,
                    .Count = count,
                    .KeyOffset = KeepKey(key, key_length)});
}

void TPageChangeLog::SettingKey(int id, int pos, const uint8_t* old_key, size_t key_length) {
  steps_.push_back(
      {.Id = id, .Kind = STEP_KEY, .Pos = pos, .KeyOffset = KeepKey(old_key, key_length)});
}

void TPageChangeLog::SettingPointer(int id, int pos, int32_t old_pointer) {
  steps_.push_back({.Id = id, .Kind = STEP_POINTER, .Pos = pos, .Pointer = old_pointer});
}

void TPageChangeLog::SettingCount(int id, int pos, int32_t old_count) {
  steps_.push_back({.Id = id, .Kind = STEP_COUNT, .Pos = pos, .Count = old_count});
}

void TPageChangeLog::Undo(int id, TPage& page) {
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->Id != id) continue;
    switch (step->Kind) {
      case STEP_INSERTED:
        // Each kind applies the inverse. An insert is undone by deleting at the same position, a
        // delete by reinserting the saved key, pointer and count. Reverse order matters: after an
        // insert at 3 and then a new key at 3, the key is restored first and only then is the
        // entry deleted.
        page.DeleteEntry(step->Pos);
        break;
      case STEP_DELETED:
        page.InsertEntry(step->Pos, keys_.data() + step->KeyOffset, step->Pointer, step->Count);
        break;
      case STEP_KEY:
        page.SetKey(step->Pos, keys_.data() + step->KeyOffset);
        break;
      case STEP_POINTER:
        page.SetPointer(step->Pos, step->Pointer);
        break;
      case STEP_COUNT:
        page.SetSubtreeCount(step->Pos, step->Count);
        break;
    }
  }
  // Forgotten only once all are taken back: a failure half-way leaves the
  // steps for another try on a fresh copy.
  for (TStep& step : steps_) {
    // Steps are marked rather than erased, so the other pages' steps keep their order and key
    // offsets; the marked steps stay in memory until Clear.
    if (step.Id == id) step.Id = kTakenBack;
  }
}

void TPageChangeLog::Clear(bool release) {
  steps_.clear();
  keys_.clear();
  if (release) {
    // Assigning empty vectors gives up their capacity, which clear() alone keeps.
    steps_ = {};
    keys_ = {};
  }
}

}  // namespace strata
