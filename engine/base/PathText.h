// Text helpers for the directory paths and table names of the engine.
//
// Paths use the host's delimiter "/". Blanks trimmed from names and paths are
// the characters up to and including the space (control characters and
// space). Names are compared without regard to ASCII case, which is how the
// table files of a project are matched whatever case they were written in.
#pragma once

#include <string>
#include <string_view>

namespace strata {

inline constexpr char kPathDelimiter = '/';
// Extensions of a table's three files (arrays, so that they serve as C
// strings and as string views alike).
inline constexpr char kDataFileExtension[] = ".DAT";
inline constexpr char kIndexFileExtension[] = ".IDX";
inline constexpr char kBlobFileExtension[] = ".BLB";

// Text without leading and trailing blanks.
std::string TrimBlanks(std::string_view text);

// Equal without regard to ASCII case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// Ends with suffix, without regard to ASCII case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

// The path trimmed, with a trailing delimiter; empty text stays empty.
std::string WithTrailingDelimiter(std::string_view path);

// A directory path as a data directory stores it: trimmed, relative paths
// taken from base (itself a path with a trailing delimiter), with a trailing
// delimiter. Empty text stays empty.
std::string NormaliseDirectoryPath(std::string_view path, std::string_view base);

// The data file of a table: directory path, table name (trimmed) and ".DAT"
// unless the name already ends in ".DAT" (any case).
std::string TableDataFileName(std::string_view directory_path, std::string_view table_name);

// One of a table's files: directory path, table name (trimmed, without a
// table-file extension it may end in) and the given extension.
std::string TableFileName(std::string_view directory_path, std::string_view table_name,
                          std::string_view extension);

}  // namespace strata
