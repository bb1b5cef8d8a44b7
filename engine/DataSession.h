// TDataSession: an engine session, the root of all table work.
//
// A session holds the locking and buffering settings that every table opened
// through it obeys, the private directory, the passwords the application
// supplied for encrypted tables, and its open data directories in opening
// order.
//
// Invariants:
// - the working directory and a non-empty private directory always end in
//   the path delimiter "/";
// - the password list holds no empty text and no duplicate (case-sensitive);
// - each data directory in the list has an open count of at least 1 and a
//   directory path that no other directory of the session shares (compared
//   without regard to case unless they name two different directories on
//   disk);
// - the session owns its data directories; freeing the session frees them and
//   with them their table objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SharedTable.h"

namespace strata {

class TDataDirectory;

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Settings of sessions that talk to a database server. This program only
// works locally; the fields exist for code that tests the remote flag.
struct TRemoteSessionSettings {
  static constexpr uint16_t kDefaultPort = 12005;
  static constexpr int32_t kDefaultReplyTimeoutSeconds = 300;

  std::string ServerHostName;
  std::string ServerAddress = "127.0.0.1";
  uint16_t ServerPort = kDefaultPort;
  std::string ServiceName;
  std::string UserName;
  std::string UserPassword;
  bool Trace = false;
  bool NoCompression = false;
  bool Connected = false;
  int32_t ReplyTimeoutSeconds = kDefaultReplyTimeoutSeconds;
};

class TDataSession {
 public:
  static constexpr uint16_t kDefaultProgressSteps = 20;
  static constexpr uint8_t kDefaultLockRetryCount = 15;
  static constexpr uint16_t kDefaultLockWaitTime = 100;  // milliseconds
  static constexpr int32_t kDefaultMaxDataBufferSize = 16384;
  static constexpr int32_t kDefaultMaxDataBufferCount = 8192;
  static constexpr int32_t kDefaultMaxIndexBufferSize = 16384;
  static constexpr int32_t kDefaultMaxBlobBufferSize = 32768;
  static constexpr int32_t kDefaultMaxBlobBufferCount = 8192;

  // A session with the default settings. The working directory is the
  // process's current directory now; the private directory the host's
  // temporary-files directory.
  explicit TDataSession(bool is_server = false);
  // Empties the password list, then frees every data directory still open.
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  bool IsServer() const { return is_server_; }
  bool IsRemote() const { return is_remote_; }
  TRemoteSessionSettings& Remote() { return remote_; }

  // --- settings (a setter given the value already held does nothing) ---
  uint16_t GetProgressSteps() const { return progress_steps_; }
  void SetProgressSteps(uint16_t value);
  bool GetForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool GetStrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t GetLockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t GetLockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol GetLockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol value);
  int32_t GetMaxDataBufferSize() const { return max_data_buffer_size_; }
  void SetMaxDataBufferSize(int32_t value);
  int32_t GetMaxDataBufferCount() const { return max_data_buffer_count_; }
  void SetMaxDataBufferCount(int32_t value);
  int32_t GetMaxIndexBufferSize() const { return max_index_buffer_size_; }
  void SetMaxIndexBufferSize(int32_t value);
  int32_t GetMaxBlobBufferSize() const { return max_blob_buffer_size_; }
  void SetMaxBlobBufferSize(int32_t value);
  int32_t GetMaxBlobBufferCount() const { return max_blob_buffer_count_; }
  void SetMaxBlobBufferCount(int32_t value);

  // --- directories ---
  // The process's current directory when the session was created, with a
  // trailing delimiter; used for databases opened with an empty path.
  const std::string& GetWorkingDirectory() const { return working_directory_; }
  // Empty text clears the private directory; other text is trimmed and given
  // a trailing delimiter.
  void SetPrivateDir(std::string_view dir);
  // The private directory, or the working directory when it is empty.
  std::string GetPrivateDir() const;

  // --- passwords (compared exactly, case-sensitive) ---
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view password) const;
  const std::vector<std::string>& GetPasswords() const { return passwords_; }

  // --- data directories ---
  // The data directory for the database name and path, opened once more.
  // "Memory" (any case) as database name selects the in-memory store, whose
  // path stays empty when none is given; any other name with an empty path
  // opens the working directory. A relative path is taken from the working
  // directory.
  TDataDirectory& OpenDataDirectory(std::string_view database_name, std::string_view path);
  // Lowers the directory's open count; at zero frees it and removes it from
  // the session. A directory of another session (or none) is ignored.
  void CloseDataDirectory(TDataDirectory* directory);
  const std::vector<std::unique_ptr<TDataDirectory>>& GetDataDirectories() const {
    return directories_;
  }

  // The factory that creates this session's table objects; an empty one
  // means the process-wide factory (SetSharedTableFactory).
  void SetTableFactory(TSharedTableFactory factory) { table_factory_ = std::move(factory); }
  TSharedTableFactory GetTableFactory() const;

 private:
  bool is_server_;
  bool is_remote_ = false;
  std::vector<std::unique_ptr<TDataDirectory>> directories_;
  std::string working_directory_;
  std::string private_dir_;
  uint16_t progress_steps_ = kDefaultProgressSteps;
  std::vector<std::string> passwords_;
  bool force_buffer_flush_ = false;
  bool strict_change_detection_ = false;
  uint8_t lock_retry_count_ = kDefaultLockRetryCount;
  uint16_t lock_wait_time_ = kDefaultLockWaitTime;
  TLockProtocol lock_protocol_ = lpPessimistic;
  int32_t max_data_buffer_size_ = kDefaultMaxDataBufferSize;
  int32_t max_data_buffer_count_ = kDefaultMaxDataBufferCount;
  int32_t max_index_buffer_size_ = kDefaultMaxIndexBufferSize;
  int32_t max_blob_buffer_size_ = kDefaultMaxBlobBufferSize;
  int32_t max_blob_buffer_count_ = kDefaultMaxBlobBufferCount;
  TRemoteSessionSettings remote_;
  TSharedTableFactory table_factory_;
};

}  // namespace strata
