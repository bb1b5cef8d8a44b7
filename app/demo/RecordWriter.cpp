/*
 * Appends records through a session, a database and a table component, bound together by one
 * session name and a fixed database alias that points at the folder. Append opens the named table
 * only when a different one is needed, or none is open, and begins an insert. Set writes one field
 * of the record being inserted, and Post writes the record and can read back its auto-increment
 * number. A record is therefore built by Append, then any Sets, then Post.
 */
#include "app/demo/RecordWriter.h"

#include "components/StrataBlobStream.h"

namespace morvasync::demo {
namespace {

constexpr const char* kDatabaseName = "MorvaSyncDemo";

// Each writer gets a session name of its own.
std::string NextSessionName() {
  // The counter is shared by every writer in the process, so the second writer made gets the
  // session "MorvaSyncDemoWriter2".
  static int count = 0;
  return "MorvaSyncDemoWriter" + std::to_string(++count);
}

}  // namespace

TRecordWriter::TRecordWriter(const std::string& db_folder)
    : session_(this), database_(this), table_(this) {
  // One name ties the three components together; the database and the table also share the alias
  // kDatabaseName, which the database points at db_folder.
  const std::string name = NextSessionName();
  session_.SetSessionName(name);
  database_.SetSessionName(name);
  database_.SetDatabaseName(kDatabaseName);
  database_.SetDirectory(db_folder);
  table_.SetSessionName(name);
  table_.SetDatabaseName(kDatabaseName);
}

TRecordWriter::~TRecordWriter() {
  try {
    // An insert begun but never posted is cancelled before the table closes.
    if (table_.GetState() == strata::dsInsert) table_.Cancel();
    // Closed from the innermost component outward: the table, then the database, then the session.
    table_.Close();
    database_.Close();
    session_.Close();
  } catch (const std::exception&) {
    // Closing after a failure: the failure is what the caller reports.
  }
}

TRecordWriter& TRecordWriter::Append(std::string_view table_name) {
  // Appending many records to one table keeps it open; asking for another table closes the current
  // one first.
  if (!table_.GetActive() || table_.GetTableName() != table_name) {
    table_.Close();
    table_.SetTableName(std::string(table_name));
    table_.Open();
  }
  table_.Append();
  return *this;
}

TRecordWriter& TRecordWriter::Set(std::string_view field, int32_t value) {
  table_.FieldByName(std::string(field)).SetAsInteger(value);
  return *this;
}

TRecordWriter& TRecordWriter::Set(std::string_view field, double value) {
  table_.FieldByName(std::string(field)).SetAsFloat(value);
  return *this;
}

TRecordWriter& TRecordWriter::Set(std::string_view field, std::string_view text) {
  table_.FieldByName(std::string(field)).SetAsString(text);
  return *this;
}

TRecordWriter& TRecordWriter::Set(std::string_view field, TBlobBytes blob) {
  // The stream writes all the bytes in one call and is released when Set returns.
  strata::TStrataBlobStream stream(table_.FieldByName(std::string(field)), strata::bmWrite);
  stream.Write(blob.Bytes.data(), static_cast<int64_t>(blob.Bytes.size()));
  return *this;
}

int32_t TRecordWriter::Post(std::string_view numbered_field) {
  table_.Post();
  // With no field named, Post returns 0 without reading any field.
  if (numbered_field.empty()) return 0;
  return table_.FieldByName(std::string(numbered_field)).AsInteger();
}

}  // namespace morvasync::demo
