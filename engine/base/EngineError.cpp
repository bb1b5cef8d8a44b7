/*
 * Maps engine error codes to symbolic names and message templates, and keeps a single engine-wide
 * error context under a recursive mutex. RaiseEngineError captures errno first, then refills the
 * context with the clipped names. It formats the code's template by substituting context items,
 * builds an EStrataEngineError from the same clipped texts, and throws it after releasing the
 * lock. The query functions read that context under the same lock, so they report the last raised
 * error until the next raise. EngineErrorCodeOf maps any exception, engine or not, to a code.
 */
#include "engine/base/EngineError.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace strata {

namespace {

// One row per known code. Each value in Items is a TEngineErrorItem index: 0 to 6 select a name
// text, 7 the OS error code and 8 the socket error code.
struct TErrorEntry {
  TEngineErrorCode Code;
  const char* Name;
  // The rows with no message (STRATA_NONE and STRATA_REMOTECALLBACK) format as kUnknownErrorText,
  // just like codes missing from the table.
  const char* Message;  // nullptr: no message of its own
  // Items are taken in placeholder order. For STRATA_KEYVIOL, {5, 3} puts the index name into the
  // first '%s' and the table name into the second, giving "Duplicate key found in the index 'X' of
  // the table 'T'".
  int Items[3];         // context items for the placeholders, in order
};

// Unused trailing entries of Items are 0 but never read: the placeholder
// count of the message decides how many items are taken.
constexpr TErrorEntry kErrorTable[] = {
    {STRATA_NONE, "STRATA_NONE", nullptr, {}},
    {STRATA_BOF, "STRATA_BOF", "Beginning of table '%s' unexpectedly encountered", {3}},
    {STRATA_EOF, "STRATA_EOF", "End of table '%s' unexpectedly encountered", {3}},
    {STRATA_KEYORRECDELETED,
     "STRATA_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {3}},
    {STRATA_NOCURRREC, "STRATA_NOCURRREC", "No current record in the table '%s'", {3}},
    {STRATA_RECNOTFOUND, "STRATA_RECNOTFOUND", "Record not found in the table '%s'", {3}},
    {STRATA_ENDOFBLOB,
     "STRATA_ENDOFBLOB",
     "End of blob data in the table '%s' reached prematurely",
     {3}},
    {STRATA_HEADERCORRUPT,
     "STRATA_HEADERCORRUPT",
     "Header information corrupt in the table '%s'",
     {3}},
    {STRATA_FILECORRUPT,
     "STRATA_FILECORRUPT",
     "Data record buffers corrupt in the table '%s'",
     {3}},
    {STRATA_MEMOCORRUPT, "STRATA_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {3}},
    {STRATA_INDEXCORRUPT,
     "STRATA_INDEXCORRUPT",
     "Index page buffers corrupt in the table '%s'",
     {3}},
    {STRATA_READERR, "STRATA_READERR", "Error reading from the table '%s'", {3}},
    {STRATA_WRITEERR, "STRATA_WRITEERR", "Error writing to the table '%s'", {3}},
    {STRATA_FILEDELETEFAIL, "STRATA_FILEDELETEFAIL", "Cannot delete the table '%s'", {3}},
    {STRATA_FILENOACCESS,
     "STRATA_FILENOACCESS",
     "Error accessing header information for the table '%s'",
     {3}},
    {STRATA_RECTOOBIG, "STRATA_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {3}},
    {STRATA_TABLEFULL,
     "STRATA_TABLEFULL",
     "The table '%s' is full and cannot contain any more data",
     {3}},
    {STRATA_INTERNALLIMIT,
     "STRATA_INTERNALLIMIT",
     "Too many filters defined for the table '%s'",
     {3}},
    {STRATA_INDEXLIMIT,
     "STRATA_INDEXLIMIT",
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table "
     "'%s'",
     {3}},
    {STRATA_FLDLIMIT,
     "STRATA_FLDLIMIT",
     "Maximum or minimum limits on number of fields, auto-increment field value, or field size "
     "exceeded in the table '%s'",
     {3}},
    {STRATA_OPENBLOBLIMIT, "STRATA_OPENBLOBLIMIT", "Too many blobs opened in the table '%s'", {3}},
    {STRATA_BLOBLIMIT,
     "STRATA_BLOBLIMIT",
     "Too many blob fields or invalid blob block size specified for the table '%s'",
     {3}},
    {STRATA_KEYVIOL,
     "STRATA_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {5, 3}},
    {STRATA_MINVALERR,
     "STRATA_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {4, 3}},
    {STRATA_MAXVALERR,
     "STRATA_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {4, 3}},
    {STRATA_REQDERR,
     "STRATA_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {4, 3}},
    {STRATA_OUTOFRANGE,
     "STRATA_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {4, 3}},
    {STRATA_PRIMARYKEYREDEFINE,
     "STRATA_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {3}},
    {STRATA_INVALIDBLOBOFFSET,
     "STRATA_INVALIDBLOBOFFSET",
     "Invalid blob offset into the table '%s' specified",
     {3}},
    {STRATA_INVALIDFLDTYPE,
     "STRATA_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {4, 3}},
    {STRATA_INVALIDVCHKSTRUCT,
     "STRATA_INVALIDVCHKSTRUCT",
     "Invalid default, min or max validity check, or expression specified for the field '%s' in "
     "the table '%s'",
     {4, 3}},
    {STRATA_INDEXNAMEREQUIRED,
     "STRATA_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {3}},
    {STRATA_INVALIDPASSWORD,
     "STRATA_INVALIDPASSWORD",
     "Password provided for the table '%s' is invalid",
     {3}},
    {STRATA_INVALIDINDEXNAME,
     "STRATA_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {5, 3}},
    {STRATA_INVALIDIDXDESC,
     "STRATA_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {4, 5, 3}},
    {STRATA_INVALIDKEY,
     "STRATA_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {5, 3}},
    {STRATA_INDEXEXISTS,
     "STRATA_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {5, 3}},
    {STRATA_INVALIDBLOBLEN, "STRATA_INVALIDBLOBLEN", "Invalid blob length in the table '%s'", {3}},
    {STRATA_INVALIDBLOBHANDLE,
     "STRATA_INVALIDBLOBHANDLE",
     "Invalid blob handle for the table '%s' specified",
     {3}},
    {STRATA_TABLEOPEN, "STRATA_TABLEOPEN", "The table '%s' is already in use", {3}},
    {STRATA_INVALIDFIELDNAME,
     "STRATA_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {4, 3}},
    {STRATA_NOSUCHFILTER,
     "STRATA_NOSUCHFILTER",
     "Invalid filter handle specified for the table '%s'",
     {3}},
    {STRATA_INVALIDFILTER, "STRATA_INVALIDFILTER", "Filter error for the table '%s' - %s", {3, 6}},
    {STRATA_INVALIDINDEXDELETE,
     "STRATA_INVALIDINDEXDELETE",
     "The primary index cannot be removed from the table '%s'",
     {3}},
    {STRATA_LOCKED, "STRATA_LOCKED", "The table '%s' is already locked by another user", {3}},
    {STRATA_UNLOCKFAILED,
     "STRATA_UNLOCKFAILED",
     "Cannot unlock table or record in the table '%s'",
     {3}},
    {STRATA_LOCKTIMEOUT, "STRATA_LOCKTIMEOUT", "General lock failure with the table '%s'", {3}},
    {STRATA_NEEDEXCLACCESS,
     "STRATA_NEEDEXCLACCESS",
     "The table '%s' must be opened exclusively",
     {3}},
    {STRATA_RECLOCKFAILED,
     "STRATA_RECLOCKFAILED",
     "Record in the table '%s' is in use by another user",
     {3}},
    {STRATA_NOTSUFFTABLERIGHTS,
     "STRATA_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {3}},
    {STRATA_NOTABLOB,
     "STRATA_NOTABLOB",
     "Invalid blob field '%s' specified for the table '%s'",
     {4, 3}},
    {STRATA_NOTINITIALIZED, "STRATA_NOTINITIALIZED", "The database engine is not initialized", {}},
    {STRATA_OSENOENT, "STRATA_OSENOENT", "Table '%s' does not exist", {3}},
    {STRATA_OSEMFILE,
     "STRATA_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {3}},
    {STRATA_OSEACCES, "STRATA_OSEACCES", "Access denied to table '%s'", {3}},
    {STRATA_OSEBADF,
     "STRATA_OSEBADF",
     "Invalid operating system file handle for the table '%s'",
     {3}},
    {STRATA_OSENOMEM,
     "STRATA_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {STRATA_OSEINVMEM, "STRATA_OSEINVMEM", "Invalid length for the in-memory table '%s'", {3}},
    {STRATA_OSENODEV,
     "STRATA_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {3}},
    {STRATA_OSENOTSAM, "STRATA_OSENOTSAM", "The table '%s' has been moved", {3}},
    {STRATA_OSUNKNOWN,
     "STRATA_OSUNKNOWN",
     "An unknown operating system error %s occurred with the table '%s'",
     {7, 3}},
    {STRATA_REMOTECOMMLOST,
     "STRATA_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {0}},
    {STRATA_REMOTEUNKNOWN,
     "STRATA_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {6, 0}},
    {STRATA_REMOTECONNECT,
     "STRATA_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {0}},
    {STRATA_REMOTENOLOGIN,
     "STRATA_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {0}},
    {STRATA_REMOTEMAXCONNECT,
     "STRATA_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "connections has been reached",
     {0}},
    {STRATA_REMOTEADDRESSBLOCK,
     "STRATA_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {0}},
    {STRATA_REMOTECALLBACK, "STRATA_REMOTECALLBACK", nullptr, {}},
    {STRATA_REMOTECALLBACKERR,
     "STRATA_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {0}},
    {STRATA_REMOTEVERSION,
     "STRATA_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {0}},
    {STRATA_REMOTEINVLOGIN,
     "STRATA_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {0}},
    {STRATA_REMOTENOTAUTH,
     "STRATA_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {1, 2, 0}},
    {STRATA_REMOTENOTADMIN,
     "STRATA_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {1, 0}},
    {STRATA_REMOTEINVUSER, "STRATA_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {STRATA_REMOTENOUSER,
     "STRATA_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {1, 0}},
    {STRATA_REMOTEDUPUSER,
     "STRATA_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {1, 0}},
    {STRATA_REMOTEINVDB,
     "STRATA_REMOTEINVDB",
     "The database name or directory is either invalid or blank",
     {}},
    {STRATA_REMOTENODB,
     "STRATA_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {2, 0}},
    {STRATA_REMOTEDUPDB,
     "STRATA_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {2, 0}},
    {STRATA_REMOTEINVDBUSER,
     "STRATA_REMOTEINVDBUSER",
     "The database user name is either invalid or blank",
     {}},
    {STRATA_REMOTENODBUSER,
     "STRATA_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {1, 2, 0}},
    {STRATA_REMOTEDUPDBUSER,
     "STRATA_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {1, 2, 0}},
    {STRATA_REMOTEINVREQUEST,
     "STRATA_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {0}},
    {STRATA_IMPORTERROR,
     "STRATA_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {3, 6}},
    {STRATA_EXPORTERROR,
     "STRATA_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {3, 6}},
    {STRATA_SQLPARSE, "STRATA_SQLPARSE", "SQL error - %s", {6}},
    {STRATA_OLDVERSION, "STRATA_OLDVERSION", "The table '%s' is not the correct version", {3}},
    {STRATA_SEARCHCOLREQD,
     "STRATA_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {4, 5, 3}},
    {STRATA_TABLEEXISTS, "STRATA_TABLEEXISTS", "The table '%s' already exists", {3}},
    {STRATA_COMPRESS, "STRATA_COMPRESS", "Error compressing data", {}},
    {STRATA_UNCOMPRESS, "STRATA_UNCOMPRESS", "Error uncompressing data", {}},
    {STRATA_CANNOTLOADLDDRV,
     "STRATA_CANNOTLOADLDDRV",
     "The language driver for the table '%s' is not available or installed",
     {3}},
};

// Returned for codes absent from kErrorTable and for rows whose Message is nullptr.
constexpr const char* kUnknownErrorText = "An unknown error occurred";
// Joined with the decimal code and a space ahead of the message text, e.g. "Strata Engine Error #
// 8706 End of table 'T' unexpectedly encountered".
constexpr const char* kMessagePrefix = "Strata Engine Error # ";

// The engine-wide error context.
struct TErrorContext {
  // Guards every other field. RaiseEngineError, EngineErrorMessage, EngineErrorContextItem and
  // LastEngineErrorCode all take it before touching the context.
  std::recursive_mutex Lock;
  // Stays STRATA_NONE until the first raise, and then holds the most recently raised code.
  TEngineErrorCode Code = STRATA_NONE;
  // Indexed in TEngineErrorItem order: server, user, database, table, field, index and detail
  // text. Each entry holds at most kMaxErrorItemLength bytes.
  std::string Texts[7];
  // The errno value captured at the start of the last raise.
  int32_t OSErrorCode = 0;
  int32_t SocketErrorCode = 0;
};

// A function-local static, so it is built on first use and its initialisation is thread-safe. All
// functions in this file share this one instance.
TErrorContext& Context() {
  static TErrorContext context;
  return context;
}

// Linear scan over the constant table that returns the first row with the code. It returns nullptr
// for a code the table does not list, and callers turn that into empty text or the unknown-error
// message.
const TErrorEntry* FindEntry(TEngineErrorCode code) {
  for (const TErrorEntry& e : kErrorTable) {
    if (e.Code == code) return &e;
  }
  return nullptr;
}

// Items 0 to 6 return the stored name and items 7 and 8 return decimal text, so with OSErrorCode 2
// item 7 gives "2". Any other value, including a negative one, gives empty text.
std::string ItemText(const TErrorContext& c, int item) {
  if (item >= 0 && item < 7) return c.Texts[item];
  if (item == ERRITEM_OSERRORCODE) return std::to_string(c.OSErrorCode);
  if (item == ERRITEM_SOCKETERRORCODE) return std::to_string(c.SocketErrorCode);
  return std::string();
}

// Keeps at most limit bytes from the front of the text; shorter text is copied unchanged.
std::string Clip(std::string_view text, size_t limit) {
  return std::string(text.substr(0, std::min(text.size(), limit)));
}

// Substitutes each "%s" of the message with the next listed item; a
// placeholder without an item becomes empty text.
std::string FormatMessage(const TErrorContext& c, const TErrorEntry& e) {
  std::string out;
  std::string_view msg = e.Message;
  size_t next_item = 0;
  for (size_t i = 0; i < msg.size(); ++i) {
    // Only the two-character sequence "%s" is a placeholder. A lone '%', or one at the very end of
    // the message, is copied as it stands.
    if (msg[i] == '%' && i + 1 < msg.size() && msg[i + 1] == 's') {
      // A placeholder past the third is still counted but adds nothing. Items beyond those listed
      // in the row are also read only as the zero-filled array holds them.
      if (next_item < std::size(e.Items)) out += ItemText(c, e.Items[next_item]);
      ++next_item;
      // Skips the 's' so that it is not copied after the substituted text.
      ++i;
    } else {
      out += msg[i];
    }
  }
  return out;
}

// The caller must hold the context lock. The message is cut to 254 bytes after substitution, so
// long names can push off its tail: "Error reading from the table '" (30 bytes) plus a 255-byte
// name plus "'" makes 286 bytes, and the cut drops the closing quote and the last 31 bytes of the
// name.
std::string MessageUnlocked(const TErrorContext& c, TEngineErrorCode code) {
  const TErrorEntry* e = FindEntry(code);
  std::string text =
      (e == nullptr || e->Message == nullptr) ? kUnknownErrorText : FormatMessage(c, *e);
  if (text.size() > kMaxErrorMessageLength) text.resize(kMaxErrorMessageLength);
  return text;
}

}  // namespace

// The base class is initialised before the members, so message_text still holds its text when the
// prefix is joined. MessageText only takes it over afterwards, as the last initialiser.
EStrataEngineError::EStrataEngineError(TEngineErrorCode code, std::string message_text,
                                       int32_t os_error_code, int32_t socket_error_code,
                                       std::string server_name, std::string user_name,
                                       std::string database_name, std::string table_name,
                                       std::string field_name, std::string index_name,
                                       std::string detail_text)
    : std::runtime_error(kMessagePrefix + std::to_string(code) + " " + message_text),
      ErrorCode(code),
      OSErrorCode(os_error_code),
      SocketErrorCode(socket_error_code),
      ServerName(std::move(server_name)),
      UserName(std::move(user_name)),
      DatabaseName(std::move(database_name)),
      TableName(std::move(table_name)),
      FieldName(std::move(field_name)),
      IndexName(std::move(index_name)),
      DetailText(std::move(detail_text)),
      MessageText(std::move(message_text)) {}

void RaiseEngineError(TEngineErrorCode code, std::string_view server_name,
                      std::string_view user_name, std::string_view database_name,
                      std::string_view table_name, std::string_view field_name,
                      std::string_view index_name, std::string_view detail_text) {
  // errno is read before the lock or any string work, because either could overwrite it.
  const int32_t os_error = errno;
  TErrorContext& c = Context();
  // A unique_lock rather than a lock_guard, so the lock can be released before the throw.
  std::unique_lock<std::recursive_mutex> guard(c.Lock);
  for (std::string& t : c.Texts) t.clear();
  c.Code = STRATA_NONE;
  c.OSErrorCode = 0;
  c.SocketErrorCode = 0;

  c.Code = code;
  c.OSErrorCode = os_error;
  c.SocketErrorCode = 0;  // no socket layer in a local engine
  // This order matches TEngineErrorItem, so Texts[i] becomes context item i and the Items indices
  // in kErrorTable select the right name.
  const std::string_view names[7] = {server_name, user_name,  database_name, table_name,
                                     field_name,  index_name, detail_text};
  for (int i = 0; i < 7; ++i) c.Texts[i] = Clip(names[i], kMaxErrorItemLength);

  // The exception receives the clipped texts from the context, so its name fields and its message
  // agree with what the context queries report.
  EStrataEngineError error(code, MessageUnlocked(c, code), c.OSErrorCode, c.SocketErrorCode,
                           c.Texts[0], c.Texts[1], c.Texts[2], c.Texts[3], c.Texts[4], c.Texts[5],
                           c.Texts[6]);
  // The context keeps this error's code, errno and names after the lock is released.
  // LastEngineErrorCode and EngineErrorContextItem therefore report this error until the next
  // raise replaces it.
  guard.unlock();
  throw error;
}

// Forwards the fields of the struct in their declared order; a field the caller leaves out stays
// empty.
void RaiseEngineError(TEngineErrorCode code, const TEngineErrorNames& n) {
  RaiseEngineError(code, n.ServerName, n.UserName, n.DatabaseName, n.TableName, n.FieldName,
                   n.IndexName, n.DetailText);
}

// The placeholders are filled from the current context, not from anything tied to the code asked
// for. After a STRATA_EOF on table 'T', asking for STRATA_KEYVIOL gives "Duplicate key found in
// the index '' of the table 'T'".
std::string EngineErrorMessage(TEngineErrorCode code) {
  TErrorContext& c = Context();
  std::lock_guard<std::recursive_mutex> guard(c.Lock);
  return MessageUnlocked(c, code);
}

// Reads only the constant table, so it takes no lock.
std::string EngineErrorName(TEngineErrorCode code) {
  const TErrorEntry* e = FindEntry(code);
  return e == nullptr ? std::string() : std::string(e->Name);
}

// Uses the same mapping as the message formatting, so an item number outside 0 to 8 gives empty
// text.
std::string EngineErrorContextItem(int item) {
  TErrorContext& c = Context();
  std::lock_guard<std::recursive_mutex> guard(c.Lock);
  return ItemText(c, item);
}

// Returns STRATA_NONE if no error has been raised yet.
TEngineErrorCode LastEngineErrorCode() {
  TErrorContext& c = Context();
  std::lock_guard<std::recursive_mutex> guard(c.Lock);
  return c.Code;
}

TEngineErrorCode EngineErrorCodeOf(const std::exception& e) {
  // dynamic_cast also matches classes derived from EStrataEngineError. Every other exception type
  // falls through to STRATA_OSUNKNOWN.
  if (const auto* engine = dynamic_cast<const EStrataEngineError*>(&e)) return engine->ErrorCode;
  return STRATA_OSUNKNOWN;
}

TEngineErrorCode EngineErrorCodeOf(const std::exception_ptr& e) {
  // The exception is rethrown only so that a catch clause can inspect its type. A null pointer
  // skips the rethrow and yields STRATA_OSUNKNOWN.
  try {
    if (e) std::rethrow_exception(e);
  } catch (const EStrataEngineError& engine) {
    return engine.ErrorCode;
  } catch (...) {
  }
  return STRATA_OSUNKNOWN;
}

}  // namespace strata
