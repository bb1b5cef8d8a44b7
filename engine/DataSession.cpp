/*
 * Keeps one engine session's settings, passwords and open data directories. Setters go through
 * Assign, which writes only a changed value. OpenDataDirectory turns a database name and path into
 * a directory path. It then reuses a listed directory whose path matches by SameDirectoryPath and
 * raises its open count, or creates one with count 1. CloseDataDirectory undoes one open and frees
 * the directory when its count reaches zero.
 */
#include "engine/DataSession.h"

#include <algorithm>

#include "engine/DataDirectory.h"
#include "engine/Engine.h"
#include "engine/base/PathText.h"
#include "platform/DirectoryIdentity.h"
#include "platform/HostEnvironment.h"

namespace strata {

namespace {

template <typename T>
void Assign(T& field, T value) {
  if (field != value) field = value;
}

// Two normalised directory paths name the same data directory when they are
// equal without regard to case, unless they are two different directories on
// disk (the host's file names are case-sensitive: "/p/DB/" and "/p/db/" may
// both exist, and their tables must not be mixed up).
bool SameDirectoryPath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!SameTextIgnoringCase(a, b)) return false;
  const auto identity_a = DirectoryIdentity(a);
  const auto identity_b = DirectoryIdentity(b);
  // Paths equal without regard to case are one directory unless both identities are known and
  // differ. On a case-sensitive disk, "/p/DB/" and "/p/db/" give two identities and return false.
  // If either identity is unavailable, the paths count as the same directory.
  return !(identity_a && identity_b && !(*identity_a == *identity_b));
}

}  // namespace

TDataSession::TDataSession(bool is_server)
    : is_server_(is_server),
      working_directory_(WithTrailingDelimiter(CurrentDirectory())),
      private_dir_(WithTrailingDelimiter(TemporaryDirectory())) {}

TDataSession::~TDataSession() {
  ForgetEngineSession(this);
  passwords_.clear();
  // Newest first, so that a directory never outlives one opened before it.
  while (!directories_.empty()) directories_.pop_back();
}

void TDataSession::SetProgressSteps(uint16_t value) {
  Assign(progress_steps_, value);
}
void TDataSession::SetForceBufferFlush(bool value) {
  Assign(force_buffer_flush_, value);
}
void TDataSession::SetStrictChangeDetection(bool value) {
  Assign(strict_change_detection_, value);
}
void TDataSession::SetLockRetryCount(uint8_t value) {
  Assign(lock_retry_count_, value);
}
void TDataSession::SetLockWaitTime(uint16_t value) {
  Assign(lock_wait_time_, value);
}
void TDataSession::SetLockProtocol(TLockProtocol value) {
  Assign(lock_protocol_, value);
}
void TDataSession::SetMaxDataBufferSize(int32_t value) {
  Assign(max_data_buffer_size_, value);
}
void TDataSession::SetMaxDataBufferCount(int32_t value) {
  Assign(max_data_buffer_count_, value);
}
void TDataSession::SetMaxIndexBufferSize(int32_t value) {
  Assign(max_index_buffer_size_, value);
}
void TDataSession::SetMaxBlobBufferSize(int32_t value) {
  Assign(max_blob_buffer_size_, value);
}
void TDataSession::SetMaxBlobBufferCount(int32_t value) {
  Assign(max_blob_buffer_count_, value);
}

void TDataSession::SetPrivateDir(std::string_view dir) {
  std::string value = WithTrailingDelimiter(dir);
  if (value != private_dir_) private_dir_ = std::move(value);
}

std::string TDataSession::GetPrivateDir() const {
  // An empty private directory falls back to the working directory.
  return private_dir_.empty() ? working_directory_ : private_dir_;
}

void TDataSession::AddPassword(std::string_view password) {
  // Refusing empty and already-listed text keeps the list free of blanks and duplicates, so
  // RemovePassword's single erase removes the only copy.
  if (password.empty() || HasPassword(password)) return;
  passwords_.emplace_back(password);
}

void TDataSession::RemovePassword(std::string_view password) {
  auto it = std::find(passwords_.begin(), passwords_.end(), password);
  if (it != passwords_.end()) passwords_.erase(it);
}

void TDataSession::RemoveAllPasswords() {
  passwords_.clear();
}

bool TDataSession::HasPassword(std::string_view password) const {
  return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

TDataDirectory& TDataSession::OpenDataDirectory(std::string_view database_name,
                                                std::string_view path) {
  const bool memory_store =
      SameTextIgnoringCase(database_name, TDataDirectory::kMemoryDatabaseName);
  std::string directory_path;
  // The in-memory store only gets a trailing delimiter. For other names, a blank path means the
  // working directory and any other path is normalised against it.
  if (memory_store) {
    directory_path = WithTrailingDelimiter(path);
  } else if (TrimBlanks(path).empty()) {
    directory_path = working_directory_;
  } else {
    directory_path = NormaliseDirectoryPath(path, working_directory_);
  }

  for (const auto& directory : directories_) {
    // A match reuses the existing object, so opening "db" and then "DB" of the same directory
    // yields one object that needs two closes.
    if (SameDirectoryPath(TrimBlanks(directory->GetDirectoryPath()), directory_path)) {
      ++directory->open_count_;
      return *directory;
    }
  }
  auto created = std::make_unique<TDataDirectory>(*this, std::string(database_name),
                                                  std::move(directory_path));
  created->open_count_ = 1;
  directories_.push_back(std::move(created));
  return *directories_.back();
}

void TDataSession::CloseDataDirectory(TDataDirectory* directory) {
  auto it = std::find_if(directories_.begin(), directories_.end(),
                         [directory](const auto& entry) { return entry.get() == directory; });
  if (it == directories_.end()) return;
  // Only the last close frees it: after two opens, the first close lowers the count from 2 to 1
  // and returns.
  if (--directory->open_count_ > 0) return;
  // The entry leaves the vector before freed is destroyed at scope end, so the directory's
  // destructor runs when the session no longer lists it.
  std::unique_ptr<TDataDirectory> freed = std::move(*it);
  directories_.erase(it);
}

TSharedTableFactory TDataSession::GetTableFactory() const {
  // The process-wide factory is looked up on each call rather than stored in the session.
  return table_factory_ ? table_factory_ : GetSharedTableFactory();
}

}  // namespace strata
