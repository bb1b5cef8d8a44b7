// TStrataDBDataSet: a dataset linked to a session and a database by name.
// Opening obtains the database through the session (creating a temporary
// one for a name no database component carries) and registers with it;
// closing leaves it again.
#pragma once

#include <string>
#include <string_view>

#include "components/StrataDataSet.h"

namespace strata {

class TStrataDatabase;

class TStrataDBDataSet : public TStrataDataSet {
 public:
  explicit TStrataDBDataSet(const void* owner = nullptr);
  ~TStrataDBDataSet() override;

  // Both only while closed; empty SessionName is the default session.
  const std::string& GetDatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view value);
  const std::string& GetSessionName() const { return session_name_; }
  void SetSessionName(std::string_view value);

  TStrataSession& DataSetSession() const override;
  // The database while open, else nullptr.
  TStrataDatabase* Database() const { return database_; }

 protected:
  void CheckInactive() const;
  // The database's data directory, the database obtained first.
  TDataDirectory& OpenDirectory();
  void ReleaseCursorSource() override;

 private:
  std::string database_name_;
  std::string session_name_;
  TStrataDatabase* database_ = nullptr;
  TStrataSession* session_ = nullptr;
};

}  // namespace strata
