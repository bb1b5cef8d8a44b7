/*
 * Constructing and destroying the dataset registers it with and removes it from the session list.
 * OpenDirectory resolves the session by name, opens it, obtains the database through it and
 * registers with that database. ReleaseCursorSource undoes those steps once the cursor is gone.
 */
#include "components/StrataDBDataSet.h"

#include "components/DatabaseError.h"
#include "components/StrataDatabase.h"
#include "components/StrataSessionList.h"

namespace strata {

TStrataDBDataSet::TStrataDBDataSet(const void* owner) : TStrataDataSet(owner) {
  Sessions().Add(this);
}

TStrataDBDataSet::~TStrataDBDataSet() {
  Sessions().Remove(this);
}

void TStrataDBDataSet::CheckInactive() const {
  if (GetActive()) DatabaseError(texts::kDataSetOpen, this);
}

void TStrataDBDataSet::SetDatabaseName(std::string_view value) {
  CheckInactive();
  database_name_ = WithHostDelimiters(value);
}

void TStrataDBDataSet::SetSessionName(std::string_view value) {
  CheckInactive();
  session_name_ = value;
}

// While open this is the session obtained at opening; while closed the session is looked up by
// SessionName on each call.
TStrataSession& TStrataDBDataSet::DataSetSession() const {
  if (session_ != nullptr) return *session_;
  return Sessions().GetSession(session_name_);
}

TDataDirectory& TStrataDBDataSet::OpenDirectory() {
  TStrataSession& session = Sessions().GetSession(session_name_);
  session.Open();
  TStrataDatabase& database = session.OpenDatabase(database_name_, GetOwner());
  database.AddDataSet(*this);
  // database_ and session_ are stored only after every earlier step has returned, so a failure on
  // the way leaves both null.
  database_ = &database;
  session_ = &session;
  return database.Directory();
}

// Both pointers are cleared before the database is left, so a throw from RemoveDataSet or
// ReleaseDatabase still leaves the dataset holding no database. A dataset that never opened
// returns here without touching its session.
void TStrataDBDataSet::ReleaseCursorSource() {
  TStrataDatabase* database = database_;
  TStrataSession* session = session_;
  database_ = nullptr;
  session_ = nullptr;
  if (database == nullptr) return;
  database->RemoveDataSet(*this);
  session->ReleaseDatabase(*database);
}

}  // namespace strata
