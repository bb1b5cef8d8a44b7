// TStrataSession: the component around one engine session.
//
// It keeps the session's published settings and hands them to its engine
// session when it opens (and at once while it is active), owns the
// databases it creates on demand for tables, and brackets every call of a
// component into the engine (TSessionEntry).
//
// Invariants:
// - while active, engine_ is the engine session; while inactive it is null;
// - ProgressSteps never exceeds kMaxProgressSteps;
// - every database in temporaries_ was created on demand by this session and
//   is freed by it, never by anyone else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/Component.h"
#include "engine/DataSession.h"

namespace strata {

class TStrataDatabase;

enum TSessionType : uint8_t { stLocal, stRemote };
enum TRemoteType : uint8_t { rtLAN, rtInternet };

class TStrataSession : public TComponent {
 public:
  static constexpr std::string_view kEngineVersion = "3.30";
  static constexpr uint16_t kMaxProgressSteps = 100;
  static constexpr std::string_view kDefaultSessionName = "Default";

  using TNotifyEvent = std::function<void(TStrataSession&)>;
  using TPasswordEvent = std::function<void(TStrataSession&, bool& carry_on)>;
  using TRemoteLoginEvent = std::function<void(TStrataSession&, std::string& user,
                                               std::string& password, bool& carry_on)>;
  using TRemoteTraceEvent = std::function<void(TStrataSession&, std::string_view message)>;

  // A new inactive session, added to the session list. Raises "This
  // auto-session already exists." when the owner already has an
  // automatically named session.
  explicit TStrataSession(const void* owner = nullptr);
  // Closes the session and removes it from the session list.
  ~TStrataSession() override;

  std::string GetEngineVersion() const { return std::string(kEngineVersion); }
  void SetEngineVersion(std::string_view) {}

  bool GetActive() const { return engine_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool IsDefault() const { return is_default_; }

  bool GetAutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);
  const std::string& GetSessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);

  bool GetForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool GetKeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }
  uint8_t GetLockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t GetLockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol GetLockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& GetPrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view value);
  uint16_t GetProgressSteps() const { return progress_steps_; }
  // Values above kMaxProgressSteps are ignored.
  void SetProgressSteps(uint16_t value);
  bool GetStrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool value);

  // Passwords for encrypted tables, handed to the engine session.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();

  // Remote settings: stored only; this program opens local sessions.
  TSessionType GetSessionType() const { return session_type_; }
  void SetSessionType(TSessionType value);
  TRemoteType GetRemoteType() const { return remote_type_; }
  void SetRemoteType(TRemoteType value);
  std::string RemoteHost;
  std::string RemoteService;
  std::string RemoteUser;
  std::string RemotePassword;
  std::string RemoteAddress = "127.0.0.1";
  int32_t RemotePort = TRemoteSessionSettings::kDefaultPort;
  bool RemoteTrace = false;

  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTraceEvent OnRemoteTrace;

  // --- for databases and tables ---
  // The engine session; opens the session when it is inactive.
  TDataSession& EngineSession();
  // The database a table named: a database component of this session with
  // that name (ignoring case), preferring one of the asking owner, or a
  // temporary database made for it. The database is connected.
  TStrataDatabase& OpenDatabase(std::string_view database_name, const void* owner);
  // A table left the database: a database that no table uses any more and
  // does not keep its connection is closed, a temporary one freed.
  void ReleaseDatabase(TStrataDatabase& database);
  // The connected databases of this session, in opening order.
  const std::vector<TStrataDatabase*>& ConnectedDatabases() const { return connected_; }
  void DatabaseConnected(TStrataDatabase& database);
  void DatabaseDisconnected(TStrataDatabase& database);

 private:
  friend class TStrataSessionList;
  struct TDefaultTag {};
  explicit TStrataSession(TDefaultTag);

  void OpenSession();
  void CloseSession();
  void CheckInactive() const;
  void ApplySettings();
  void FreeTemporary(TStrataDatabase& database);

  bool is_default_ = false;
  TDataSession* engine_ = nullptr;
  bool auto_session_name_ = false;
  int auto_number_ = -1;
  std::string session_name_;
  bool force_buffer_flush_ = false;
  bool keep_connections_ = true;
  uint8_t lock_retry_count_ = TDataSession::kDefaultLockRetryCount;
  uint16_t lock_wait_time_ = TDataSession::kDefaultLockWaitTime;
  TLockProtocol lock_protocol_ = lpPessimistic;
  std::string private_dir_;
  uint16_t progress_steps_ = TDataSession::kDefaultProgressSteps;
  bool strict_change_detection_ = false;
  std::vector<std::string> passwords_;
  TSessionType session_type_ = stLocal;
  TRemoteType remote_type_ = rtLAN;
  // The cache settings handed to the engine session at opening.
  int32_t max_data_buffer_size_ = TDataSession::kDefaultMaxDataBufferSize;
  int32_t max_data_buffer_count_ = TDataSession::kDefaultMaxDataBufferCount;
  int32_t max_index_buffer_size_ = TDataSession::kDefaultMaxIndexBufferSize;
  int32_t max_blob_buffer_size_ = TDataSession::kDefaultMaxBlobBufferSize;
  int32_t max_blob_buffer_count_ = TDataSession::kDefaultMaxBlobBufferCount;
  std::vector<TStrataDatabase*> connected_;
  std::vector<std::unique_ptr<TStrataDatabase>> temporaries_;
};

// Brackets one call of a component into the engine: holds the process-wide
// engine lock (re-entrant, so nested entries of one thread are fine) and
// opens the session when it is inactive.
class TSessionEntry {
 public:
  explicit TSessionEntry(TStrataSession& session);
  ~TSessionEntry();
  TSessionEntry(const TSessionEntry&) = delete;
  TSessionEntry& operator=(const TSessionEntry&) = delete;
};

}  // namespace strata
