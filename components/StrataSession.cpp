/*
 * Manages a session component's lifecycle around one engine session. Settings are kept in fields,
 * pushed to the engine by ApplySettings when the session opens, and pushed again by each setter
 * while it is active. Opening a non-default session first opens the default session, all under the
 * process-wide re-entrant engine lock. The session tracks the databases that connect through it in
 * connected_, and owns the on-demand databases in temporaries_. CloseSession disconnects those
 * databases newest first before freeing the engine session. TSessionEntry holds the engine lock
 * for the duration of one component call.
 */
#include "components/StrataSession.h"

#include <algorithm>
#include <string>

#include "components/DatabaseError.h"
#include "components/StrataDBDataSet.h"
#include "components/StrataDatabase.h"
#include "components/StrataSessionList.h"
#include "engine/DataDirectory.h"
#include "engine/Engine.h"
#include "engine/base/EngineError.h"
#include "engine/base/PathText.h"

namespace strata {

// The check runs before registration, so a constructor that raises leaves the session list
// unchanged. It only rejects an owner whose existing session is auto-named; SetAutoSessionName
// applies the stricter rule.
TStrataSession::TStrataSession(const void* owner) : TComponent(owner) {
  if (owner != nullptr) {
    for (TStrataSession* other : Sessions().Sessions()) {
      if (other->GetOwner() == owner && other->auto_session_name_) {
        DatabaseError(texts::kAutoSessionExists, this);
      }
    }
  }
  Sessions().Add(this);
}

// The default session does not register itself, because the session list pushes it into sessions_
// directly and owns it.
TStrataSession::TStrataSession(TDefaultTag)
    : is_default_(true), session_name_(kDefaultSessionName) {}

// Close errors are swallowed so destruction always continues. The auto number is returned so a
// later auto-named session can reuse it.
TStrataSession::~TStrataSession() {
  try {
    Close();
  } catch (...) {
    // A session being freed cannot report; its engine session is gone anyway.
  }
  if (auto_number_ >= 0) Sessions().ReleaseAutoNumber(auto_number_);
  // The default session is never removed, because it is destroyed by the list that holds it.
  if (!is_default_) Sessions().Remove(this);
}

void TStrataSession::CheckInactive() const {
  if (GetActive()) DatabaseError(texts::kSessionActive, this);
}

// Setting the state it already has does nothing. The lock is recursive, so the nested Open of the
// default session inside OpenSession does not deadlock on the same thread.
void TStrataSession::SetActive(bool value) {
  if (value == GetActive()) return;
  std::lock_guard<std::recursive_mutex> guard(Sessions().EngineLock());
  if (value) {
    OpenSession();
  } else {
    CloseSession();
  }
}

void TStrataSession::OpenSession() {
  // The startup handler runs before any check, so it can still set the name or other settings that
  // the checks below read.
  if (OnStartup) OnStartup(*this);
  // A name of only blanks is rejected here, although SetSessionName accepts it.
  if (TrimBlanks(session_name_).empty()) DatabaseError(texts::kSessionNameMissing, this);
  for (TStrataSession* other : Sessions().Sessions()) {
    if (other != this && GetOwner() != nullptr && other->GetOwner() == GetOwner() &&
        other->auto_session_name_ && other->GetActive()) {
      DatabaseError(texts::kAutoSessionNotOnlyActive, this);
    }
  }
  // This open is a no-op when the default session is already active.
  if (!is_default_) Sessions().DefaultSession().Open();
  if (session_type_ == stRemote) {
    // Only local sessions can be opened: a remote one must not quietly work
    // on local files instead.
    RaiseEngineError(STRATA_REMOTECONNECT, {.ServerName = RemoteAddress});
  }
  InitializeEngine();
  engine_ = CreateEngineSession(false);
  // The default session's engine session is the engine's default one.
  if (is_default_) SetDefaultEngineSession(engine_);
  // If a setting fails, the engine session is freed again so engine_ returns to null and the
  // session stays inactive, then the error propagates.
  try {
    ApplySettings();
  } catch (...) {
    CloseSession();
    throw;
  }
}

// The stored fields are what survives a close, so every reopen re-sends all of them, including
// each stored password in order.
void TStrataSession::ApplySettings() {
  engine_->SetPrivateDir(private_dir_);
  engine_->SetStrictChangeDetection(strict_change_detection_);
  engine_->SetForceBufferFlush(force_buffer_flush_);
  engine_->SetLockRetryCount(lock_retry_count_);
  engine_->SetLockWaitTime(lock_wait_time_);
  engine_->SetLockProtocol(lock_protocol_);
  engine_->SetProgressSteps(progress_steps_);
  engine_->SetMaxDataBufferSize(max_data_buffer_size_);
  engine_->SetMaxDataBufferCount(max_data_buffer_count_);
  engine_->SetMaxIndexBufferSize(max_index_buffer_size_);
  engine_->SetMaxBlobBufferSize(max_blob_buffer_size_);
  engine_->SetMaxBlobBufferCount(max_blob_buffer_count_);
  for (const std::string& password : passwords_) engine_->AddPassword(password);
}

// An inactive session returns here, so closing twice is harmless.
void TStrataSession::CloseSession() {
  if (engine_ == nullptr) return;
  // Databases close last first; each closes its tables.
  while (!connected_.empty()) {
    TStrataDatabase& database = *connected_.back();
    database.Disconnect();
    // After this call the reference is dangling, so it must not be used again in this pass.
    if (database.IsTemporary()) FreeTemporary(database);
  }
  // Any temporaries still held, for example ones never connected, are destroyed here.
  temporaries_.clear();
  if (is_default_) SetDefaultEngineSession(nullptr);
  FreeEngineSession(engine_);
  engine_ = nullptr;
}

// Turning the flag off keeps the generated name and the taken number.
void TStrataSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  CheckInactive();
  if (!value) {
    auto_session_name_ = false;
    return;
  }
  // Any other session of the same owner blocks this, not only auto-named ones, so one owner has at
  // most that single session.
  for (TStrataSession* other : Sessions().Sessions()) {
    if (other != this && GetOwner() != nullptr && other->GetOwner() == GetOwner()) {
      DatabaseError(texts::kAutoSessionExists, this);
    }
  }
  // A number taken once is kept across off/on toggles, so the name stays stable; the first number,
  // 0, shows as 1 in the name.
  if (auto_number_ < 0) auto_number_ = Sessions().TakeAutoNumber();
  auto_session_name_ = true;
  session_name_ =
      FormatText(texts::kAutoSessionNameFormat, {GetName(), std::to_string(auto_number_ + 1)});
  // The components of the same owner follow the session.
  for (TStrataDatabase* database : Sessions().Databases()) {
    if (database->GetOwner() == GetOwner() && !database->GetConnected()) {
      database->SetSessionName(session_name_);
    }
  }
  for (TStrataDBDataSet* dataset : Sessions().DataSets()) {
    if (dataset->GetOwner() == GetOwner() && !dataset->GetActive()) {
      dataset->SetSessionName(session_name_);
    }
  }
}

// Repeating the current name returns even while active.
void TStrataSession::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  // This specific message takes precedence over the generic one from CheckInactive.
  if (auto_session_name_ && GetActive()) DatabaseError(texts::kAutoSessionActive, this);
  CheckInactive();
  TStrataSession* other = Sessions().FindSession(name);
  // A blank name makes FindSession return the default session, so the blank check keeps that from
  // counting as a duplicate.
  if (!TrimBlanks(name).empty() && other != nullptr && other != this) {
    DatabaseError(FormatText(texts::kDuplicateSessionName, {name}), this);
  }
  session_name_ = name;
}

void TStrataSession::SetForceBufferFlush(bool value) {
  force_buffer_flush_ = value;
  if (engine_ != nullptr) engine_->SetForceBufferFlush(value);
}

void TStrataSession::SetLockRetryCount(uint8_t value) {
  lock_retry_count_ = value;
  if (engine_ != nullptr) engine_->SetLockRetryCount(value);
}

void TStrataSession::SetLockWaitTime(uint16_t value) {
  lock_wait_time_ = value;
  if (engine_ != nullptr) engine_->SetLockWaitTime(value);
}

void TStrataSession::SetLockProtocol(TLockProtocol value) {
  lock_protocol_ = value;
  if (engine_ != nullptr) engine_->SetLockProtocol(value);
}

void TStrataSession::SetPrivateDir(std::string_view value) {
  // Delimiters are converted first, so the stored value matches what the engine received.
  private_dir_ = WithHostDelimiters(value);
  if (engine_ != nullptr) engine_->SetPrivateDir(private_dir_);
}

void TStrataSession::SetProgressSteps(uint16_t value) {
  // Out-of-range values are dropped silently; for example, 150 leaves the previous value in place.
  if (value > kMaxProgressSteps) return;
  progress_steps_ = value;
  if (engine_ != nullptr) engine_->SetProgressSteps(value);
}

void TStrataSession::SetStrictChangeDetection(bool value) {
  strict_change_detection_ = value;
  if (engine_ != nullptr) engine_->SetStrictChangeDetection(value);
}

void TStrataSession::AddPassword(std::string_view password) {
  // Empty text is ignored. A repeated password is stored once but is still passed to an active
  // engine each time.
  if (password.empty()) return;
  if (std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end()) {
    passwords_.emplace_back(password);
  }
  if (engine_ != nullptr) engine_->AddPassword(password);
}

void TStrataSession::RemovePassword(std::string_view password) {
  // Every stored copy equal to the text is removed.
  passwords_.erase(std::remove(passwords_.begin(), passwords_.end(), password), passwords_.end());
  if (engine_ != nullptr) engine_->RemovePassword(password);
}

void TStrataSession::RemoveAllPasswords() {
  passwords_.clear();
  if (engine_ != nullptr) engine_->RemoveAllPasswords();
}

void TStrataSession::SetSessionType(TSessionType value) {
  // Setting the current value is allowed even while active; only a real change requires an
  // inactive session.
  if (value == session_type_) return;
  CheckInactive();
  session_type_ = value;
}

void TStrataSession::SetRemoteType(TRemoteType value) {
  if (value == remote_type_) return;
  CheckInactive();
  remote_type_ = value;
}

// Opens on demand, so the returned reference is to a live engine session.
TDataSession& TStrataSession::EngineSession() {
  Open();
  return *engine_;
}

TStrataDatabase& TStrataSession::OpenDatabase(std::string_view database_name, const void* owner) {
  TStrataDatabase* found = nullptr;
  // Matches this session's databases by name, ignoring case. The first match is kept unless a
  // later one belongs to the asking owner; for example, with databases for owners A and B and
  // owner B asking, B's database is chosen whatever the list order.
  for (TStrataDatabase* database : Sessions().Databases()) {
    if (database->Session() != this ||
        !SameTextIgnoringCase(database->GetDatabaseName(), database_name)) {
      continue;
    }
    if (found == nullptr || (database->GetOwner() == owner && found->GetOwner() != owner)) {
      found = database;
    }
  }
  if (found == nullptr) {
    // The on-demand database has no owner. The session frees it through FreeTemporary or
    // CloseSession.
    auto temporary = std::make_unique<TStrataDatabase>(nullptr, this);
    temporary->temporary_ = true;
    temporary->SetDatabaseName(database_name);
    // The memory database has no directory, so every other name doubles as its directory path.
    if (!SameTextIgnoringCase(database_name, TDataDirectory::kMemoryDatabaseName)) {
      temporary->SetDirectory(database_name);
    }
    temporary->SetKeepConnection(keep_connections_);
    found = temporary.get();
    temporaries_.push_back(std::move(temporary));
  }
  try {
    found->Open();
  } catch (...) {
    // Only a temporary made here is freed on failure; a found component stays as it was.
    if (found->IsTemporary()) FreeTemporary(*found);
    throw;
  }
  return *found;
}

void TStrataSession::ReleaseDatabase(TStrataDatabase& database) {
  // The database stays open while a table still uses it, when it keeps its connection, or while it
  // is already closing.
  if (database.GetRefCount() != 0 || database.GetKeepConnection() || database.closing_) return;
  database.Close();
  if (database.IsTemporary()) FreeTemporary(database);
}

void TStrataSession::FreeTemporary(TStrataDatabase& database) {
  // Destroys the database through its unique_ptr, so any reference to it is invalid afterwards.
  std::erase_if(temporaries_, [&](const auto& owned) { return owned.get() == &database; });
}

void TStrataSession::DatabaseConnected(TStrataDatabase& database) {
  // Connection order is kept, so CloseSession can disconnect in reverse.
  connected_.push_back(&database);
}

void TStrataSession::DatabaseDisconnected(TStrataDatabase& database) {
  std::erase(connected_, &database);
}

// The engine lock is re-entrant: an inner entry of the same thread holds it
// once more and the outermost exit releases it.
TSessionEntry::TSessionEntry(TStrataSession& session) {
  // If Open throws, the unique_lock unlocks during unwinding and the destructor never runs.
  std::unique_lock<std::recursive_mutex> lock(Sessions().EngineLock());
  session.Open();
  // Detaches the mutex from the guard while leaving it locked; the destructor performs the
  // matching unlock.
  lock.release();
}

TSessionEntry::~TSessionEntry() {
  Sessions().EngineLock().unlock();
}

}  // namespace strata
