// Engine error codes, the engine-wide error context and the engine exception.
//
// Every failure inside the engine is raised through RaiseEngineError with a
// 16-bit code and the names that locate it. The names are kept in one
// engine-wide context (guarded by its own lock) that is emptied before each
// raise, so a later error never shows an earlier error's names.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace strata {

using TEngineErrorCode = uint16_t;

enum : TEngineErrorCode {
  STRATA_NONE = 0,                    // 0x0000
  STRATA_BOF = 8705,                  // 0x2201
  STRATA_EOF = 8706,                  // 0x2202
  STRATA_KEYORRECDELETED = 8708,      // 0x2204
  STRATA_NOCURRREC = 8709,            // 0x2205
  STRATA_RECNOTFOUND = 8710,          // 0x2206
  STRATA_ENDOFBLOB = 8711,            // 0x2207
  STRATA_HEADERCORRUPT = 8961,        // 0x2301
  STRATA_FILECORRUPT = 8962,          // 0x2302
  STRATA_MEMOCORRUPT = 8963,          // 0x2303
  STRATA_INDEXCORRUPT = 8965,         // 0x2305
  STRATA_READERR = 9217,              // 0x2401
  STRATA_WRITEERR = 9218,             // 0x2402
  STRATA_FILEDELETEFAIL = 9220,       // 0x2404
  STRATA_FILENOACCESS = 9221,         // 0x2405
  STRATA_RECTOOBIG = 9477,            // 0x2505
  STRATA_TABLEFULL = 9479,            // 0x2507
  STRATA_INTERNALLIMIT = 9482,        // 0x250A
  STRATA_INDEXLIMIT = 9487,           // 0x250F
  STRATA_FLDLIMIT = 9492,             // 0x2514
  STRATA_OPENBLOBLIMIT = 9494,        // 0x2516
  STRATA_BLOBLIMIT = 9498,            // 0x251A
  STRATA_KEYVIOL = 9729,              // 0x2601
  STRATA_MINVALERR = 9730,            // 0x2602
  STRATA_MAXVALERR = 9731,            // 0x2603
  STRATA_REQDERR = 9732,              // 0x2604
  STRATA_OUTOFRANGE = 9985,           // 0x2701
  STRATA_PRIMARYKEYREDEFINE = 9993,   // 0x2709
  STRATA_INVALIDBLOBOFFSET = 9998,    // 0x270E
  STRATA_INVALIDFLDTYPE = 10000,      // 0x2710
  STRATA_INVALIDVCHKSTRUCT = 10006,   // 0x2716
  STRATA_INDEXNAMEREQUIRED = 10010,   // 0x271A
  STRATA_INVALIDPASSWORD = 10015,     // 0x271F
  STRATA_INVALIDINDEXNAME = 10022,    // 0x2726
  STRATA_INVALIDIDXDESC = 10023,      // 0x2727
  STRATA_INVALIDKEY = 10026,          // 0x272A
  STRATA_INDEXEXISTS = 10027,         // 0x272B
  STRATA_INVALIDBLOBLEN = 10029,      // 0x272D
  STRATA_INVALIDBLOBHANDLE = 10030,   // 0x272E
  STRATA_TABLEOPEN = 10031,           // 0x272F
  STRATA_INVALIDFIELDNAME = 10038,    // 0x2736
  STRATA_NOSUCHFILTER = 10050,        // 0x2742
  STRATA_INVALIDFILTER = 10051,       // 0x2743
  STRATA_INVALIDINDEXDELETE = 10055,  // 0x2747
  STRATA_LOCKED = 10241,              // 0x2801
  STRATA_UNLOCKFAILED = 10242,        // 0x2802
  STRATA_LOCKTIMEOUT = 10249,         // 0x2809
  STRATA_NEEDEXCLACCESS = 10253,      // 0x280D
  STRATA_RECLOCKFAILED = 10258,       // 0x2812
  STRATA_NOTSUFFTABLERIGHTS = 10498,  // 0x2902
  STRATA_NOTABLOB = 10753,            // 0x2A01
  STRATA_NOTINITIALIZED = 10758,      // 0x2A06
  STRATA_OSENOENT = 11010,            // 0x2B02
  STRATA_OSEMFILE = 11012,            // 0x2B04
  STRATA_OSEACCES = 11013,            // 0x2B05
  STRATA_OSEBADF = 11014,             // 0x2B06
  STRATA_OSENOMEM = 11016,            // 0x2B08
  STRATA_OSEINVMEM = 11017,           // 0x2B09
  STRATA_OSENODEV = 11023,            // 0x2B0F
  STRATA_OSENOTSAM = 11025,           // 0x2B11
  STRATA_OSUNKNOWN = 11047,           // 0x2B27
  STRATA_REMOTECOMMLOST = 11276,      // 0x2C0C
  STRATA_REMOTEUNKNOWN = 11279,       // 0x2C0F
  STRATA_REMOTECONNECT = 11280,       // 0x2C10
  STRATA_REMOTENOLOGIN = 11281,       // 0x2C11
  STRATA_REMOTEMAXCONNECT = 11282,    // 0x2C12
  STRATA_REMOTEADDRESSBLOCK = 11283,  // 0x2C13
  STRATA_REMOTECALLBACK = 11284,      // 0x2C14
  STRATA_REMOTECALLBACKERR = 11285,   // 0x2C15
  STRATA_REMOTEVERSION = 11286,       // 0x2C16
  STRATA_REMOTEINVLOGIN = 11287,      // 0x2C17
  STRATA_REMOTENOTAUTH = 11288,       // 0x2C18
  STRATA_REMOTENOTADMIN = 11289,      // 0x2C19
  STRATA_REMOTEINVUSER = 11290,       // 0x2C1A
  STRATA_REMOTENOUSER = 11291,        // 0x2C1B
  STRATA_REMOTEDUPUSER = 11292,       // 0x2C1C
  STRATA_REMOTEINVDB = 11293,         // 0x2C1D
  STRATA_REMOTENODB = 11294,          // 0x2C1E
  STRATA_REMOTEDUPDB = 11295,         // 0x2C1F
  STRATA_REMOTEINVDBUSER = 11296,     // 0x2C20
  STRATA_REMOTENODBUSER = 11297,      // 0x2C21
  STRATA_REMOTEDUPDBUSER = 11298,     // 0x2C22
  STRATA_REMOTEINVREQUEST = 11299,    // 0x2C23
  STRATA_IMPORTERROR = 11300,         // 0x2C24
  STRATA_EXPORTERROR = 11301,         // 0x2C25
  STRATA_SQLPARSE = 11949,            // 0x2EAD
  STRATA_OLDVERSION = 12035,          // 0x2F03
  STRATA_SEARCHCOLREQD = 12292,       // 0x3004
  STRATA_TABLEEXISTS = 13060,         // 0x3304
  STRATA_COMPRESS = 15001,            // 0x3A99
  STRATA_UNCOMPRESS = 15002,          // 0x3A9A
  STRATA_CANNOTLOADLDDRV = 15878,     // 0x3E06
};

// Items of the engine error context, in the order RaiseEngineError takes them.
enum TEngineErrorItem : int {
  ERRITEM_SERVERNAME = 0,
  ERRITEM_USERNAME = 1,
  ERRITEM_DATABASENAME = 2,
  ERRITEM_TABLENAME = 3,
  ERRITEM_FIELDNAME = 4,
  ERRITEM_INDEXNAME = 5,
  ERRITEM_DETAILTEXT = 6,
  ERRITEM_OSERRORCODE = 7,
  ERRITEM_SOCKETERRORCODE = 8,
};

// Longest text kept per context item and longest formatted message.
inline constexpr size_t kMaxErrorItemLength = 255;
inline constexpr size_t kMaxErrorMessageLength = 254;

// The names that locate an error; items that do not apply stay empty.
// Callers use designated initialisers: RaiseEngineError(code, {.TableName = name}).
struct TEngineErrorNames {
  std::string_view ServerName;
  std::string_view UserName;
  std::string_view DatabaseName;
  std::string_view TableName;
  std::string_view FieldName;
  std::string_view IndexName;
  std::string_view DetailText;
};

// The engine exception. what() is "Strata Engine Error # <code> <text>".
class EStrataEngineError : public std::runtime_error {
 public:
  EStrataEngineError(TEngineErrorCode code, std::string message_text, int32_t os_error_code,
                     int32_t socket_error_code, std::string server_name, std::string user_name,
                     std::string database_name, std::string table_name, std::string field_name,
                     std::string index_name, std::string detail_text);

  TEngineErrorCode ErrorCode;
  int32_t OSErrorCode;
  int32_t SocketErrorCode;
  std::string ServerName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string DetailText;
  std::string MessageText;  // the code's message, without the prefix
};

// Fills the error context with the names, builds the exception and throws it.
[[noreturn]] void RaiseEngineError(TEngineErrorCode code, std::string_view server_name,
                                   std::string_view user_name, std::string_view database_name,
                                   std::string_view table_name, std::string_view field_name,
                                   std::string_view index_name, std::string_view detail_text);
[[noreturn]] void RaiseEngineError(TEngineErrorCode code, const TEngineErrorNames& names = {});

// The code's message with its placeholders filled from the current context
// (at most 254 characters); "An unknown error occurred" for unknown codes.
std::string EngineErrorMessage(TEngineErrorCode code);

// The symbolic name of the code, or empty text for a code the engine does not know.
std::string EngineErrorName(TEngineErrorCode code);

// Item 0..6 of the context as text, items 7 and 8 as decimal text.
std::string EngineErrorContextItem(int item);

// The code of the last raised error.
TEngineErrorCode LastEngineErrorCode();

// The engine code of any exception: its ErrorCode for an engine exception,
// STRATA_OSUNKNOWN for anything else.
TEngineErrorCode EngineErrorCodeOf(const std::exception& e);
TEngineErrorCode EngineErrorCodeOf(const std::exception_ptr& e);

}  // namespace strata
