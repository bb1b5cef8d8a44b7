/*
 * Dumps a table's records as JSON lines or CSV. RunDump opens the table, applies --index and
 * --filter, and writes a CSV header when asked. It then walks the cursor from SetToBegin until
 * GetNextRecord returns a nonzero code. RecordLine turns each record into text through
 * ForEachValue, which yields the optional record number and row id first and then every field's
 * converted value; BLOB values are read by BlobContents. With --natural on a table that has a
 * primary key, the lines are held with their physical record numbers and sorted before printing.
 */
#include "tools/lib/RecordDump.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/base/EngineError.h"
#include "tools/lib/ToolCursor.h"
#include "tools/lib/ToolFilter.h"

namespace strata::tool {

namespace {

// The contents of a BLOB field of a record read by the cursor.
std::string BlobContents(TDataCursor& cursor, int field_number, uint8_t* record) {
  // OpenBlob reports the size, and the buffer is made that large. It is then trimmed to the bytes
  // GetBlob says it copied, with a negative count treated as 0. A size of 0 gives an empty string.
  // FreeBlob runs whether or not the read worked, before any error is raised.
  int64_t size = 0;
  uint16_t code = cursor.OpenBlob(field_number, record, 0, size);
  std::string contents;
  if (code == 0 && size > 0) {
    contents.resize(static_cast<size_t>(size));
    int64_t copied = 0;
    code = cursor.GetBlob(field_number, record, 0, size, contents.data(), copied);
    contents.resize(static_cast<size_t>(std::max<int64_t>(copied, 0)));
  }
  cursor.FreeBlob(field_number, record);
  if (code != 0) {
    RaiseEngineError(code,
                     {.DatabaseName = cursor.GetDirectory().GetDirectoryPath(),
                      .TableName = cursor.GetTableName(),
                      .FieldName = cursor.Fields()[static_cast<size_t>(field_number - 1)].Name});
  }
  return contents;
}

// Calls cell(name, value) for each value of the record's line, in order.
template <class Cell>
void ForEachValue(TToolCursor& table, uint8_t* record, bool with_recno, Cell cell) {
  TDataCursor& cursor = table.Cursor();
  const TRecordImage image(record, cursor.RecordSize());
  // The record number and row id come first, matching the header order RunDump builds.
  if (with_recno) {
    cell(kRecnoKey, TJson(cursor.GetPhysicalRecordNumber()));
    cell(kRowIdKey, TJson(image.RowId()));
  }
  const auto& fields = cursor.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = fields[i];
    // BLOB field numbers are 1-based, so field i of Fields() is number i + 1.
    cell(table.FieldName(field),
         field.IsBlobField() ? table.Values().BlobValue(
                                   field, BlobContents(cursor, static_cast<int>(i + 1), record))
                             : table.Values().FieldValue(field, image));
  }
}

// The record's output line: a JSON object, or CSV cells straight from the
// values (no object to build per record).
std::string RecordLine(TToolCursor& table, uint8_t* record, bool with_recno, bool csv) {
  if (!csv) {
    TJson object = TJson::object();
    ForEachValue(table, record, with_recno,
                 [&](const std::string& name, TJson value) { object[name] = std::move(value); });
    // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing in dump.
    return object.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  }
  std::string line;
  bool first = true;
  // CSV cells are appended in order as they come, with no JSON object built.
  ForEachValue(table, record, with_recno, [&](const std::string&, const TJson& value) {
    if (!first) line += ',';
    first = false;
    line += TRecordJson::CsvCell(value);
  });
  return line;
}

}  // namespace

int RunDump(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
            std::ostream& err) {
  const bool csv = arguments.Value("format") == "csv";
  const bool with_recno = arguments.Has("with-recno");
  TToolCursor table(path, arguments.Value("password"), false);
  TDataCursor& cursor = table.Cursor();
  if (arguments.Has("index")) cursor.SetIndexName(arguments.Value("index"));
  if (!ApplyFilterOption(cursor, arguments, err)) return kExitFailure;
  // The cursor walks natural order only on a table without a primary key;
  // for the others the records are gathered in primary-key order and put in
  // record-number order here.
  const bool sort_by_record = arguments.Has("natural") && !cursor.NaturalOrder();

  // Header names are held as JSON strings so they get the same CsvCell quoting as data cells.
  if (csv) {
    TJson header = TJson::array();
    if (with_recno) {
      header.push_back(kRecnoKey);
      header.push_back(kRowIdKey);
    }
    for (const TFieldDescriptor& field : cursor.Fields()) header.push_back(table.FieldName(field));
    std::string line;
    for (const TJson& name : header) {
      if (!line.empty()) line += ",";
      line += TRecordJson::CsvCell(name);
    }
    out << line << "\n";
  }

  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  std::vector<std::pair<int32_t, std::string>> held;
  cursor.SetToBegin();
  uint16_t code = 0;
  // STRATA_EOF is the normal end of the walk; any other nonzero code is raised after the loop.
  while ((code = cursor.GetNextRecord(record.data())) == 0) {
    std::string line = RecordLine(table, record.data(), with_recno, csv);
    if (sort_by_record) {
      held.emplace_back(cursor.GetPhysicalRecordNumber(), std::move(line));
    } else {
      out << line << "\n";
    }
  }
  if (code != STRATA_EOF) {
    RaiseEngineError(code, {.DatabaseName = cursor.GetDirectory().GetDirectoryPath(),
                            .TableName = cursor.GetTableName()});
  }
  // held is empty unless sort_by_record, so in other cases sorting and printing here do nothing.
  std::sort(held.begin(), held.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, line] : held) out << line << "\n";
  table.Close();
  return kExitOk;
}

}  // namespace strata::tool
