// EDatabaseError: the general database error of the component layer, and
// the fixed texts the components raise it with.
//
// Engine failures are not wrapped: they reach the caller as the engine's own
// EStrataEngineError with its code and context. Errors the components find
// themselves are EDatabaseError; when the component that found it has a
// name, the message starts with that name and ": ".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace strata {

class TComponent;

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// Raised to end an operation silently (an error event answered daAbort).
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// The component texts. A "%s" (or "%d") is replaced by FormatText.
namespace texts {
// Sessions and databases.
inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kInvalidSessionName = "Session name %s is not valid.";
inline constexpr std::string_view kDuplicateSessionName = "Session name %s already exists.";
inline constexpr std::string_view kSessionActive =
    "Cannot perform this operation on an active session.";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kAutoSessionNotOnlyActive =
    "The active auto-session can be the only active session.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kDatabaseOpen =
    "Cannot perform this operation on an open database.";
inline constexpr std::string_view kDatabaseClosed =
    "Cannot perform this operation on a closed database.";
inline constexpr std::string_view kInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr std::string_view kAutoSessionNameFormat = "%s_%d";
// Tables and datasets.
inline constexpr std::string_view kMissingTableName = "Missing table name.";
inline constexpr std::string_view kNoIndexFields = "No fields defined for the current index.";
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index out of range.";
inline constexpr std::string_view kIndexFieldMissing = "Cannot access index field %s.";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view kDataSetClosed =
    "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view kDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kNoIndexFieldNames = "No index for fields '%s'";
// Fields.
inline constexpr std::string_view kNotEditing = "Table is not in edit or insert mode.";
inline constexpr std::string_view kFieldReadOnly = "Field %s cannot be modified.";
inline constexpr std::string_view kFieldNotInIndex = "Field %s is not in the current index.";
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kNotStrataField =
    "Field %s does not belong to a table component.";
inline constexpr std::string_view kUniqueNameFormat = "%s_%d";
inline constexpr std::string_view kInvalidValue = "'%s' is not a valid value for field '%s'";
inline constexpr std::string_view kValueOutOfRange =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
}  // namespace texts

// The text with each "%s" or "%d" replaced by the next argument, in order.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

// Raises EDatabaseError with the text, prefixed with the component's name
// and ": " when the component is given and has a name.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);

}  // namespace strata
