// TStrataSessionList: the process-wide list of session components, with the
// default session "Default" and the process-wide engine lock.
//
// The list is created on first use together with the default session (the
// first session of the list) and frees that session when the program ends.
// It also knows every database and table component, so that a session can
// find the databases named after it and hand an automatic session name to
// the components of its owner.
//
// Invariants: the list lock guards every vector below; the engine lock is
// re-entrant and held by TSessionEntry around every engine call.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace strata {

class TStrataSession;
class TStrataDatabase;
class TStrataDBDataSet;

class TStrataSessionList {
 public:
  static TStrataSessionList& Instance();

  TStrataSession& DefaultSession() { return *default_; }
  // The session of that name (ignoring case; empty text: the default
  // session), or nullptr.
  TStrataSession* FindSession(std::string_view name);
  // As FindSession; raises "Session name %s is not valid." when none.
  TStrataSession& GetSession(std::string_view name);
  std::vector<TStrataSession*> Sessions();
  std::vector<TStrataDatabase*> Databases();
  std::vector<TStrataDBDataSet*> DataSets();

  std::recursive_mutex& EngineLock() { return engine_lock_; }

  // Registration, done by the components themselves.
  void Add(TStrataSession* session);
  void Remove(TStrataSession* session);
  void Add(TStrataDatabase* database);
  void Remove(TStrataDatabase* database);
  void Add(TStrataDBDataSet* dataset);
  void Remove(TStrataDBDataSet* dataset);

  // The lowest free automatic session number, now taken; and giving it back.
  int TakeAutoNumber();
  void ReleaseAutoNumber(int number);

 private:
  TStrataSessionList();
  ~TStrataSessionList();
  template <typename T>
  void Insert(std::vector<T*>& list, T* item);
  template <typename T>
  void Erase(std::vector<T*>& list, T* item);

  std::mutex list_lock_;
  std::recursive_mutex engine_lock_;
  std::vector<TStrataSession*> sessions_;
  std::vector<TStrataDatabase*> databases_;
  std::vector<TStrataDBDataSet*> datasets_;
  std::vector<bool> auto_numbers_;
  std::unique_ptr<TStrataSession> default_;
};

// The process-wide session list.
inline TStrataSessionList& Sessions() {
  return TStrataSessionList::Instance();
}

}  // namespace strata
