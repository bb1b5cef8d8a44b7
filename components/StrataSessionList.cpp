/*
 * Implements the process-wide registry of sessions, databases and datasets, plus the pool of
 * automatic session numbers. Reads return copies of the vectors taken under the list lock, so
 * callers can iterate while components register or unregister. The default session is created with
 * the list and is the first entry of sessions_.
 */
#include "components/StrataSessionList.h"

#include <algorithm>

#include "components/DatabaseError.h"
#include "components/StrataSession.h"
#include "engine/base/PathText.h"

namespace strata {

// A function-local static, so the list and its default session are built on first use, with
// initialization that is thread-safe under the language rules.
TStrataSessionList& TStrataSessionList::Instance() {
  static TStrataSessionList list;
  return list;
}

TStrataSessionList::TStrataSessionList()
    : default_(new TStrataSession(TStrataSession::TDefaultTag{})) {
  // The tagged constructor does not register itself, so the list adds the default session here.
  sessions_.push_back(default_.get());
}

TStrataSessionList::~TStrataSessionList() {
  // The default session goes last; the others belong to their creators.
  default_.reset();
}

TStrataSession* TStrataSessionList::FindSession(std::string_view name) {
  // Blank text resolves to the default session without taking the lock.
  if (TrimBlanks(name).empty()) return default_.get();
  std::lock_guard<std::mutex> guard(list_lock_);
  // Linear search; the first case-insensitive match wins.
  for (TStrataSession* session : sessions_) {
    if (SameTextIgnoringCase(session->GetSessionName(), name)) return session;
  }
  return nullptr;
}

TStrataSession& TStrataSessionList::GetSession(std::string_view name) {
  TStrataSession* session = FindSession(name);
  if (session == nullptr) DatabaseError(FormatText(texts::kInvalidSessionName, {name}));
  return *session;
}

// Returns a copy rather than a reference, so a loop over it stays valid while entries are added or
// removed.
std::vector<TStrataSession*> TStrataSessionList::Sessions() {
  std::lock_guard<std::mutex> guard(list_lock_);
  return sessions_;
}

std::vector<TStrataDatabase*> TStrataSessionList::Databases() {
  std::lock_guard<std::mutex> guard(list_lock_);
  return databases_;
}

std::vector<TStrataDBDataSet*> TStrataSessionList::DataSets() {
  std::lock_guard<std::mutex> guard(list_lock_);
  return datasets_;
}

template <typename T>
void TStrataSessionList::Insert(std::vector<T*>& list, T* item) {
  std::lock_guard<std::mutex> guard(list_lock_);
  list.push_back(item);
}

template <typename T>
void TStrataSessionList::Erase(std::vector<T*>& list, T* item) {
  std::lock_guard<std::mutex> guard(list_lock_);
  std::erase(list, item);
}

void TStrataSessionList::Add(TStrataSession* session) {
  Insert(sessions_, session);
}

void TStrataSessionList::Remove(TStrataSession* session) {
  Erase(sessions_, session);
}

void TStrataSessionList::Add(TStrataDatabase* database) {
  Insert(databases_, database);
}

void TStrataSessionList::Remove(TStrataDatabase* database) {
  Erase(databases_, database);
}

void TStrataSessionList::Add(TStrataDBDataSet* dataset) {
  Insert(datasets_, dataset);
}

void TStrataSessionList::Remove(TStrataDBDataSet* dataset) {
  Erase(datasets_, dataset);
}

int TStrataSessionList::TakeAutoNumber() {
  std::lock_guard<std::mutex> guard(list_lock_);
  // Picks the lowest free slot; for example, [true, false, true] yields 1. If every slot is taken,
  // for example [true, true], slot 2 is appended.
  const auto free = std::find(auto_numbers_.begin(), auto_numbers_.end(), false);
  const auto number = static_cast<int>(free - auto_numbers_.begin());
  if (free == auto_numbers_.end()) {
    auto_numbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TStrataSessionList::ReleaseAutoNumber(int number) {
  std::lock_guard<std::mutex> guard(list_lock_);
  // Numbers outside the pool, such as -1, are ignored; a released slot is the first to be reused.
  if (number >= 0 && number < static_cast<int>(auto_numbers_.size())) {
    auto_numbers_[static_cast<size_t>(number)] = false;
  }
}

}  // namespace strata
