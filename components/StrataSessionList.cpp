#include "components/StrataSessionList.h"

#include <algorithm>

#include "components/DatabaseError.h"
#include "components/StrataSession.h"
#include "engine/base/PathText.h"

namespace strata {

namespace {

template <typename T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TStrataSessionList& TStrataSessionList::Instance() {
  static TStrataSessionList list;
  return list;
}

TStrataSessionList::TStrataSessionList()
    : default_(new TStrataSession(TStrataSession::TDefaultTag{})) {
  sessions_.push_back(default_.get());
}

TStrataSessionList::~TStrataSessionList() {
  // The default session goes last; the others belong to their creators.
  default_.reset();
}

TStrataSession* TStrataSessionList::FindSession(std::string_view name) {
  if (TrimBlanks(name).empty()) return default_.get();
  std::lock_guard<std::mutex> guard(list_lock_);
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

void TStrataSessionList::Add(TStrataSession* session) {
  std::lock_guard<std::mutex> guard(list_lock_);
  sessions_.push_back(session);
}

void TStrataSessionList::Remove(TStrataSession* session) {
  std::lock_guard<std::mutex> guard(list_lock_);
  Erase(sessions_, session);
}

void TStrataSessionList::Add(TStrataDatabase* database) {
  std::lock_guard<std::mutex> guard(list_lock_);
  databases_.push_back(database);
}

void TStrataSessionList::Remove(TStrataDatabase* database) {
  std::lock_guard<std::mutex> guard(list_lock_);
  Erase(databases_, database);
}

void TStrataSessionList::Add(TStrataDBDataSet* dataset) {
  std::lock_guard<std::mutex> guard(list_lock_);
  datasets_.push_back(dataset);
}

void TStrataSessionList::Remove(TStrataDBDataSet* dataset) {
  std::lock_guard<std::mutex> guard(list_lock_);
  Erase(datasets_, dataset);
}

int TStrataSessionList::TakeAutoNumber() {
  std::lock_guard<std::mutex> guard(list_lock_);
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
  if (number >= 0 && number < static_cast<int>(auto_numbers_.size())) {
    auto_numbers_[static_cast<size_t>(number)] = false;
  }
}

}  // namespace strata
