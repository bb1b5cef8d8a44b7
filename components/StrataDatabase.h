// TStrataDatabase: the component around one data directory of a session,
// named by DatabaseName and found on disk by Directory.
//
// Tables obtain their database through their session (OpenDatabase), which
// connects it; each open table is counted in the reference count and kept
// in the list of tables, and closing the database closes them first.
//
// Invariants: while connected, directory_ is the engine data directory and
// session_ the active session it belongs to; refcount_ equals the number of
// tables in datasets_.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/Component.h"

namespace strata {

class TDataDirectory;
class TStrataSession;
class TStrataDBDataSet;

class TStrataDatabase : public TComponent {
 public:
  static constexpr std::string_view kEngineVersion = "3.30";
  using TNotifyEvent = std::function<void(TStrataDatabase&)>;

  // A closed database registered with the session list. Its SessionName is
  // that of owning_session when a session creates it, else the default
  // session's.
  explicit TStrataDatabase(const void* owner = nullptr, TStrataSession* owning_session = nullptr);
  // Closes the database and leaves the session list.
  ~TStrataDatabase() override;

  std::string GetEngineVersion() const { return std::string(kEngineVersion); }
  void SetEngineVersion(std::string_view) {}

  bool GetConnected() const { return directory_ != nullptr; }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // These four only while closed; "\" becomes the host's delimiter.
  const std::string& GetDatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view value);
  const std::string& GetDirectory() const { return directory_path_; }
  void SetDirectory(std::string_view value);
  const std::string& GetRemoteDatabase() const { return remote_database_; }
  void SetRemoteDatabase(std::string_view value);
  const std::string& GetSessionName() const { return session_name_; }
  void SetSessionName(std::string_view value);

  bool GetHandleShared() const { return handle_shared_; }
  void SetHandleShared(bool value);
  bool GetKeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool value) { keep_connection_ = value; }
  bool IsTemporary() const { return temporary_; }

  TNotifyEvent BeforeConnect;

  // The session this database belongs to (resolved from SessionName), or
  // nullptr when the name names none.
  TStrataSession* Session() const;
  // The engine data directory; raises "Cannot perform this operation on a
  // closed database." while closed.
  TDataDirectory& Directory() const;
  int GetRefCount() const { return static_cast<int>(datasets_.size()); }

  // For tables.
  void AddDataSet(TStrataDBDataSet& dataset);
  // Returns whether this was the last table using the database.
  bool RemoveDataSet(TStrataDBDataSet& dataset);

 private:
  friend class TStrataSession;

  void Connect();
  void Disconnect();
  void CheckInactive() const;
  void CheckDatabaseName(TStrataSession& session) const;

  std::string database_name_;
  std::string directory_path_;
  std::string remote_database_;
  std::string session_name_;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  bool temporary_ = false;
  bool closing_ = false;
  TStrataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  TStrataDatabase* shared_with_ = nullptr;  // HandleShared: owner of directory_
  std::vector<TStrataDBDataSet*> datasets_;
};

}  // namespace strata
