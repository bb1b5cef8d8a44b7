/*
 * Connects a named database component to an engine data directory of its session and keeps the
 * tables opened through it. Connect resolves and opens the session and checks the name. It then
 * either borrows the directory of a connected HandleShared database with the same name in the same
 * session, or opens a directory through the engine. Disconnect closes its tables last first,
 * disconnects the databases that borrowed its directory and closes the directory only when it is
 * the owner. The session is told of each connect and disconnect.
 */
#include "components/StrataDatabase.h"

#include <algorithm>

#include "components/DatabaseError.h"
#include "components/StrataDBDataSet.h"
#include "components/StrataSession.h"
#include "components/StrataSessionList.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/base/PathText.h"

namespace strata {

namespace {

// Characters that make a database name a path rather than a name.
bool NamesAPath(std::string_view name) {
  // A drive colon or a path delimiter anywhere in the name makes it a path.
  return name.find(':') != std::string_view::npos ||
         name.find(kPathDelimiter) != std::string_view::npos;
}

}  // namespace

TStrataDatabase::TStrataDatabase(const void* owner, TStrataSession* owning_session)
    : TComponent(owner),
      session_name_(owning_session != nullptr ? owning_session->GetSessionName()
                                              : Sessions().DefaultSession().GetSessionName()) {
  Sessions().Add(this);
}

TStrataDatabase::~TStrataDatabase() {
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from a destructor; the directory is released.
  }
  Sessions().Remove(this);
}

void TStrataDatabase::CheckInactive() const {
  if (GetConnected()) DatabaseError(texts::kDatabaseOpen, this);
}

void TStrataDatabase::SetDatabaseName(std::string_view value) {
  CheckInactive();
  database_name_ = WithHostDelimiters(value);
}

void TStrataDatabase::SetDirectory(std::string_view value) {
  CheckInactive();
  directory_path_ = WithHostDelimiters(value);
}

void TStrataDatabase::SetRemoteDatabase(std::string_view value) {
  CheckInactive();
  remote_database_ = WithHostDelimiters(value);
}

void TStrataDatabase::SetSessionName(std::string_view value) {
  CheckInactive();
  session_name_ = value;
}

void TStrataDatabase::SetHandleShared(bool value) {
  CheckInactive();
  handle_shared_ = value;
}

TStrataSession* TStrataDatabase::Session() const {
  if (session_ != nullptr) return session_;
  return Sessions().FindSession(session_name_);
}

TDataDirectory& TStrataDatabase::Directory() const {
  if (directory_ == nullptr) DatabaseError(texts::kDatabaseClosed, this);
  return *directory_;
}

void TStrataDatabase::SetConnected(bool value) {
  // Connected means directory_ is set, so a request for the current state does nothing.
  if (value == GetConnected()) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

void TStrataDatabase::CheckDatabaseName(TStrataSession& session) const {
  // Temporary databases skip both the path check and the duplicate check.
  if (temporary_) return;
  if (NamesAPath(database_name_)) {
    DatabaseError(FormatText(texts::kInvalidDatabaseName, {database_name_}), this);
  }
  // A duplicate is another connected, non-temporary database of the same session whose name
  // matches ignoring case. Two such databases may coexist only when both are HandleShared; if
  // either one is not shared, the second to connect raises.
  for (TStrataDatabase* other : Sessions().Databases()) {
    if (other != this && !other->temporary_ && other->GetConnected() &&
        other->Session() == &session && !(handle_shared_ && other->handle_shared_) &&
        SameTextIgnoringCase(other->database_name_, database_name_)) {
      DatabaseError(FormatText(texts::kDuplicateDatabaseName, {database_name_}), this);
    }
  }
}

void TStrataDatabase::Connect() {
  // BeforeConnect runs before any check, so it can still set the name.
  if (BeforeConnect) BeforeConnect(*this);
  // A name of blanks only counts as missing.
  if (TrimBlanks(database_name_).empty()) DatabaseError(texts::kDatabaseNameMissing, this);
  TStrataSession& session = Sessions().GetSession(session_name_);
  session.Open();
  CheckDatabaseName(session);
  if (handle_shared_) {
    for (TStrataDatabase* other : Sessions().Databases()) {
      // Only an owner is borrowed from (its shared_with_ is null), so every borrower points
      // straight at the database that opened the directory.
      if (other != this && other->handle_shared_ && other->GetConnected() &&
          other->shared_with_ == nullptr && other->session_ == &session &&
          SameTextIgnoringCase(other->database_name_, database_name_)) {
        shared_with_ = other;
        directory_ = other->directory_;
        break;
      }
    }
  }
  if (directory_ == nullptr) {
    TSessionEntry entry(session);
    const bool remote = session.GetSessionType() == stRemote;
    // A path-like name passes an empty engine name, leaving the engine only the location:
    // RemoteDatabase for a remote session, Directory otherwise.
    const std::string engine_name = NamesAPath(database_name_) ? std::string() : database_name_;
    directory_ = &session.EngineSession().OpenDataDirectory(
        engine_name, remote ? remote_database_ : directory_path_);
  }
  // session_ is set only after the directory exists, so a failed open leaves the database
  // disconnected.
  session_ = &session;
  session.DatabaseConnected(*this);
}

void TStrataDatabase::Disconnect() {
  // A database that is not connected returns without notifying the session.
  if (directory_ == nullptr) return;
  closing_ = true;
  // Tables close last first; each leaves the list as it closes.
  while (!datasets_.empty()) {
    TStrataDBDataSet* dataset = datasets_.back();
    dataset->Close();
    // A table that could not leave is dropped so the loop ends.
    std::erase(datasets_, dataset);
  }
  closing_ = false;
  // The session is kept in a local because session_ is cleared before the notification below.
  TStrataSession& session = *session_;
  if (shared_with_ == nullptr) {
    // Databases sharing this directory lose it with this one.
    for (TStrataDatabase* other : Sessions().Databases()) {
      // Each borrower disconnects through this same method; its shared_with_ is set, so it leaves
      // the directory open for its owner to close.
      if (other->shared_with_ == this) other->Disconnect();
    }
    TSessionEntry entry(session);
    session.EngineSession().CloseDataDirectory(directory_);
  }
  directory_ = nullptr;
  shared_with_ = nullptr;
  session_ = nullptr;
  session.DatabaseDisconnected(*this);
}

void TStrataDatabase::AddDataSet(TStrataDBDataSet& dataset) {
  // A table already in the list is not added twice, so each table counts once.
  if (std::find(datasets_.begin(), datasets_.end(), &dataset) == datasets_.end()) {
    datasets_.push_back(&dataset);
  }
}

bool TStrataDatabase::RemoveDataSet(TStrataDBDataSet& dataset) {
  std::erase(datasets_, &dataset);
  // The list is empty once the last table has left.
  return datasets_.empty();
}

}  // namespace strata
