// TRecordWriter: appends records to the tables of one project folder
// through the dataset components, in a session of its own that closes with
// the writer. A record is begun with Append, filled field by field and
// written with Post.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/StrataDatabase.h"
#include "components/StrataSession.h"
#include "components/StrataTable.h"

namespace morvasync::demo {

// Bytes for a BLOB field, to tell them from a text.
struct TBlobBytes {
  std::string_view Bytes;
};

class TRecordWriter {
 public:
  explicit TRecordWriter(const std::string& db_folder);
  ~TRecordWriter();
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // Begins a new record of the table (opening it when another is open).
  TRecordWriter& Append(std::string_view table_name);
  TRecordWriter& Set(std::string_view field, int32_t value);
  TRecordWriter& Set(std::string_view field, double value);
  TRecordWriter& Set(std::string_view field, std::string_view text);
  TRecordWriter& Set(std::string_view field, const char* text) {
    return Set(field, std::string_view(text));
  }
  TRecordWriter& Set(std::string_view field, TBlobBytes blob);
  // Writes the record; returns the value the table gave `numbered_field`
  // (an auto-increment number), or 0 when none is asked for.
  int32_t Post(std::string_view numbered_field = {});

 private:
  strata::TStrataSession session_;
  strata::TStrataDatabase database_;
  strata::TStrataTable table_;
};

}  // namespace morvasync::demo
