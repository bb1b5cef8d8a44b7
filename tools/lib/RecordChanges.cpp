/*
 * Runs the load and apply commands, which write records from a file of JSON lines. RunLoad and
 * RunApply each give RunLines an open mode and a per-line action. RunLines opens the table through
 * OpenForLines, feeds it each non-blank line, frees the cursor's BLOB buffers after every line,
 * and stops at the first exception. A load line is parsed by TLoadLine and appended. An apply line
 * is parsed as JSON and sent by ApplyOperation to Insert, Update or Delete; Update and Delete
 * first position the cursor with FindByKey. Every path fills fields through FillRecord or
 * FillField, and BLOB values go through the cursor's BLOB calls.
 */
#include "tools/lib/RecordChanges.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/IndexFile.h"
#include "tools/lib/JsonObjectLine.h"
#include "tools/lib/RecordDump.h"
#include "tools/lib/ToolCursor.h"
#include "tools/lib/ToolTable.h"

namespace strata::tool {

namespace {

// A line that cannot be applied for a reason of its own (not the engine's).
class ELineError : public std::runtime_error {
 public:
  explicit ELineError(const std::string& message) : std::runtime_error(message) {}
};

// Turns a nonzero engine code from a BLOB call into an engine error naming the directory, table
// and field. It never returns, so FillField stops at the first failing BLOB call.
[[noreturn]] void RaiseBlobCode(TDataCursor& cursor, uint16_t code, const TFieldDescriptor& field) {
  RaiseEngineError(static_cast<TEngineErrorCode>(code),
                   {.DatabaseName = cursor.GetDirectory().GetDirectoryPath(),
                    .TableName = cursor.GetTableName(),
                    .FieldName = field.Name});
}

// Writes one named value into a record image; a BLOB value goes into a BLOB
// buffer of the cursor that the next append or modify stores.
void FillField(TToolCursor& table, const std::string& name, const TJson& value,
               TRecordImage& image) {
  // Record number and row id keys from a dump are dropped here, before the lookup would reject
  // them as unknown field names.
  if (name == kRecnoKey || name == kRowIdKey) return;
  TDataCursor& cursor = table.Cursor();
  // A result of 0 is treated as no such field. Other results are 1-based while Fields() is
  // 0-based, so field number 3 is Fields()[2].
  const int number = table.FindField(name);
  if (number == 0) throw ELineError("the table has no field \"" + name + "\"");
  const TFieldDescriptor& field = cursor.Fields()[static_cast<size_t>(number - 1)];
  // The engine assigns auto-increment values.
  if (field.IsAutoIncField()) return;
  // Non-BLOB values are converted and written straight into the image; a value that does not fit
  // throws from SetFieldValue.
  if (!field.IsBlobField()) {
    table.Values().SetFieldValue(field, value, image);
    return;
  }
  // The BLOB is opened on this record buffer and truncated to zero before the put, so an update
  // replaces all old contents instead of overwriting only a prefix. Null or empty contents leave
  // the BLOB empty. Each step runs only while code is still 0, so the first failing call's code is
  // the one raised.
  uint8_t* record = image.Data();
  const std::string contents = table.Values().BlobContents(field, value);
  int64_t size = 0;
  uint16_t code = cursor.OpenBlob(number, record, 0, size);
  if (code == 0) code = cursor.TruncateBlob(number, record, 0);
  if (code == 0 && !contents.empty()) {
    code =
        cursor.PutBlob(number, record, 0, static_cast<int64_t>(contents.size()), contents.data());
  }
  if (code != 0) RaiseBlobCode(cursor, code, field);
}

// Writes the named values into a record buffer.
void FillRecord(TToolCursor& table, const TJson& values, uint8_t* record) {
  // A non-object is refused before any field is written.
  if (!values.is_object()) throw ELineError("the values are not a JSON object");
  // Fields are filled in the JSON member order. When one throws, the fields before it are already
  // in the buffer; the caller either never appends that buffer or cancels the edit.
  TRecordImage image(record, table.Cursor().RecordSize());
  for (const auto& item : values.items()) FillField(table, item.key(), item.value(), image);
}

void Insert(TToolCursor& table, const TJson& values) {
  TDataCursor& cursor = table.Cursor();
  // InitRecord prepares the buffer before filling, so fields the line does not name keep whatever
  // InitRecord put there.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.InitRecord(record.data());
  FillRecord(table, values, record.data());
  cursor.AppendRecord(record.data(), false);
}

// load: one line appended as a record. The line's members and the record
// buffer are reused from line to line.
class TLoadLine {
 public:
  // Follows the same steps as Insert, but parses with TJsonObjectLine and reuses its own buffer. A
  // line that does not parse as an object becomes a line error.
  void operator()(TToolCursor& table, const std::string& text) {
    if (!line_.Parse(text)) throw ELineError("the line is not a JSON object");
    TDataCursor& cursor = table.Cursor();
    // The reused buffer is zeroed to this table's record size before InitRecord, so nothing of the
    // previous line carries over.
    record_.assign(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.InitRecord(record_.data());
    TRecordImage image(record_.data(), cursor.RecordSize());
    for (const TJsonMember& member : line_.Members()) {
      FillField(table, member.Name, member.Value, image);
    }
    cursor.AppendRecord(record_.data(), false);
  }

 private:
  // These members keep their state between lines because RunLines holds a single TLoadLine inside
  // its std::function for the whole run.
  TJsonObjectLine line_;
  std::vector<uint8_t> record_;
};

// Positions the cursor on the record with the key; its image in record.
void FindByKey(TToolCursor& table, const TJson& operation, std::vector<uint8_t>& record) {
  TDataCursor& cursor = table.Cursor();
  std::string index_name;
  // When "index" is absent, the name stays empty; the checks and the message below treat that as
  // the primary index.
  if (operation.contains("index")) {
    if (!operation["index"].is_string()) throw ELineError("\"index\" is not a string");
    index_name = operation["index"].get<std::string>();
  }
  if (!operation.contains("key") || !operation["key"].is_array() || operation["key"].empty()) {
    throw ELineError("\"key\" must be a non-empty array of values");
  }
  const TJson& key = operation["key"];
  // With no index named and no primary key, the search is refused before the cursor's index is
  // changed.
  if (index_name.empty() && cursor.GetTable().GetIndexFile().NoPrimaryKey()) {
    throw ELineError("the table has no primary key: name an index with \"index\"");
  }
  cursor.SetIndexName(index_name);
  // A cursor left in natural order has no index to search, whatever name was set.
  if (cursor.NaturalOrder()) throw ELineError("the table has no primary key to search");
  const TIndexDescriptor& index =
      cursor.GetTable().GetIndexFile().Descriptor(cursor.GetIndexNumber());
  // The key may name fewer values than the index has fields, giving a search on the leading
  // fields, but never more. For example, an index on 3 fields accepts 1 to 3 values and refuses 4.
  if (key.size() > index.FieldCount) {
    throw ELineError("\"key\" has " + std::to_string(key.size()) + " values, the index " +
                     std::to_string(index.FieldCount) + " fields");
  }
  // The search image starts zeroed. Only the key fields are set, each converted by the same rules
  // as stored values, so key value i goes into the field numbered FieldNumbers[i].
  std::vector<uint8_t> search(static_cast<size_t>(cursor.RecordSize()), 0);
  TRecordImage image(search.data(), cursor.RecordSize());
  for (size_t i = 0; i < key.size(); ++i) {
    const int number = index.FieldNumbers[i];
    // The index's field number is range-checked before it is used to index Fields().
    if (number < 1 || number > cursor.FieldCount()) throw ELineError("the index names no field");
    table.Values().SetFieldValue(cursor.Fields()[static_cast<size_t>(number - 1)], key[i], image);
  }
  record.assign(static_cast<size_t>(cursor.RecordSize()), 0);
  // Find searches on key.size() fields and copies the found record into record. When nothing is
  // found, the error names the key and the index.
  if (!cursor.Find(false, search.data(), record.data(), 0, false, static_cast<int>(key.size()))) {
    throw ELineError("no record has the key " + key.dump() + " in the index \"" +
                     (index_name.empty() ? std::string("primary") : index_name) + "\"");
  }
}

void Update(TToolCursor& table, const TJson& operation) {
  TDataCursor& cursor = table.Cursor();
  // "values" is checked before the search, so such a line fails without moving the cursor.
  if (!operation.contains("values")) throw ELineError("an update needs \"values\"");
  std::vector<uint8_t> record;
  FindByKey(table, operation, record);
  // The found record is taken for editing before any field changes; a refusal is raised as an
  // engine error with nothing yet written.
  const uint16_t code = cursor.GetCurRecordForEdit(record.data());
  if (code != 0) {
    RaiseEngineError(static_cast<TEngineErrorCode>(code),
                     {.DatabaseName = cursor.GetDirectory().GetDirectoryPath(),
                      .TableName = cursor.GetTableName()});
  }
  // When filling or modifying throws, the BLOB buffers are freed and the edit begun above is
  // cancelled before the error goes on. This way the cursor is not left in edit state for the next
  // line.
  try {
    FillRecord(table, operation["values"], record.data());
    cursor.ModifyRecord(record.data(), true, false);
  } catch (...) {
    cursor.FreeAllBlobs(true);
    cursor.CancelRecord();
    throw;
  }
}

// Deletes the record that FindByKey positioned on, using the image it read.
void Delete(TToolCursor& table, const TJson& operation) {
  std::vector<uint8_t> record;
  FindByKey(table, operation, record);
  table.Cursor().DeleteRecord(record.data(), false);
}

// The operation name must match exactly and is case-sensitive. Insert checks "values" here, while
// update checks it inside Update and delete ignores it.
void ApplyOperation(TToolCursor& table, const TJson& operation) {
  if (!operation.is_object() || !operation.contains("op") || !operation["op"].is_string()) {
    throw ELineError("the line is not an operation ({\"op\": ...})");
  }
  const std::string op = operation["op"].get<std::string>();
  if (op == "insert") {
    if (!operation.contains("values")) throw ELineError("an insert needs \"values\"");
    Insert(table, operation["values"]);
  } else if (op == "update") {
    Update(table, operation);
  } else if (op == "delete") {
    Delete(table, operation);
  } else {
    throw ELineError("unknown op \"" + op + "\" (insert, update or delete)");
  }
}

using TLineAction = std::function<void(TToolCursor& table, const std::string& line)>;

// How a command that changes records opens its table.
enum class TOpenMode {
  Shared,     // every change written under the write lock as it is made
  Exclusive,  // nobody else may open the table; changes written at closing
  // Exclusive when nobody else has the table open, shared otherwise.
  ExclusiveWhenFree,
};

// --exclusive is checked first, so it wins when both flags are given. RunLoad refuses that
// combination before calling here, but RunApply does not.
TOpenMode OpenModeOf(const TToolArguments& arguments, TOpenMode unspecified) {
  if (arguments.Has("exclusive")) return TOpenMode::Exclusive;
  if (arguments.Has("shared")) return TOpenMode::Shared;
  return unspecified;
}

// incoming_bytes carries the input file's size into the cursor options.
std::unique_ptr<TToolCursor> OpenForLines(const TTablePath& path, const std::string& password,
                                          TOpenMode mode, int64_t incoming_bytes) {
  const auto open = [&](bool exclusive) {
    return std::make_unique<TToolCursor>(
        path, password,
        TToolCursorOptions{.Exclusive = exclusive, .IncomingBytes = incoming_bytes});
  };
  // Only ExclusiveWhenFree tries twice. It falls back to shared only when the exclusive open fails
  // with STRATA_OSEACCES; any other error propagates.
  if (mode != TOpenMode::ExclusiveWhenFree) return open(mode == TOpenMode::Exclusive);
  try {
    return open(true);
  } catch (const EStrataEngineError& e) {
    // Refused because the table is open elsewhere: share it instead.
    if (e.ErrorCode != STRATA_OSEACCES) throw;
  }
  return open(false);
}

// Runs action on every non-blank line of the file; the first failure ends the
// run with its line number. The caches grow for the file's size.
int RunLines(const TToolArguments& arguments, const TTablePath& path, const char* command,
             TOpenMode mode, TLineAction action, const char* done, std::ostream& out,
             std::ostream& err) {
  // The second positional argument names the input file.
  const std::string file_name = arguments.Positionals[1];
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    err << kToolName << " " << command << ": cannot read \"" << file_name << "\"\n";
    return kExitFailure;
  }
  // When the size cannot be read, 0 incoming bytes is passed and the table is still opened.
  std::error_code no_size;
  const auto file_size = std::filesystem::file_size(file_name, no_size);
  const std::unique_ptr<TToolCursor> opened = OpenForLines(
      path, arguments.Value("password"), mode, no_size ? 0 : static_cast<int64_t>(file_size));
  TToolCursor& table = *opened;
  std::string line;
  int line_number = 0;
  int applied = 0;
  std::string failure;
  while (std::getline(in, line)) {
    ++line_number;
    // Lines holding only spaces, tabs or CR are skipped but still counted, so reported line
    // numbers match the file. Stripping CR also lets CRLF files pass.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      action(table, line);
      // The BLOB buffers filled for this line are released before the next line reuses the cursor.
      table.Cursor().FreeAllBlobs(true);
      ++applied;
    } catch (const TJson::parse_error& e) {
      failure = std::string("not JSON: ") + e.what();
    } catch (const EStrataEngineError& e) {
      failure = EngineErrorText(e);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // line_number still holds the failing line when the loop breaks.
    if (!failure.empty()) {
      table.Cursor().FreeAllBlobs(true);
      break;
    }
  }
  // Closing writes the lines applied before a failure.
  table.Close();
  if (!failure.empty()) {
    err << kToolName << " " << command << ": line " << line_number << ": " << failure << "\n";
    err << kToolName << " " << command << ": " << applied << " " << done << " before it\n";
    return kExitFailure;
  }
  // On success a single line is printed, such as "12 changes applied".
  out << applied << " " << done << "\n";
  return kExitOk;
}

}  // namespace

// Both mode flags together are a usage error. With neither flag, load opens exclusively if it can
// and shared otherwise.
int RunLoad(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
            std::ostream& err) {
  if (arguments.Has("exclusive") && arguments.Has("shared")) {
    err << kToolName << " load: --exclusive and --shared exclude each other\n";
    return kExitUsage;
  }
  return RunLines(arguments, path, "load", OpenModeOf(arguments, TOpenMode::ExclusiveWhenFree),
                  TLoadLine(), "records loaded", out, err);
}

// Each line goes through TJson::parse, whose parse_error RunLines reports as "not JSON". With no
// flag given, the table is shared.
int RunApply(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
             std::ostream& err) {
  return RunLines(
      arguments, path, "apply", OpenModeOf(arguments, TOpenMode::Shared),
      [](TToolCursor& table, const std::string& line) {
        ApplyOperation(table, TJson::parse(line));
      },
      "changes applied", out, err);
}

}  // namespace strata::tool
