// Cache limits sized to the tables a session works on.
//
// The session defaults (16 KB of records, 2 index pages per index, 32 KB of
// BLOB blocks per table) keep memory small but cannot hold even the path
// from the root to a leaf of a tree of three levels, so every lookup in a
// large table reads pages and records again. A program that knows which
// tables it opens raises the session's limits to their files before opening
// them: each cache may then hold the whole file, up to a bound. A cache holds
// only what its own table has read, so a limit above a table's size costs
// that table nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace strata {

class TDataSession;

// Bounds of a sized cache per table (the index bound per index).
inline constexpr int64_t kSizedDataCacheBound = 64LL << 20;
inline constexpr int64_t kSizedIndexCacheBound = 32LL << 20;
inline constexpr int64_t kSizedBlobCacheBound = 16LL << 20;

// Session cache limits (the settings of the same names).
struct TTableCacheLimits {
  int32_t MaxDataBufferSize = 0;
  int32_t MaxDataBufferCount = 0;
  int32_t MaxIndexBufferSize = 0;
  int32_t MaxBlobBufferSize = 0;
  int32_t MaxBlobBufferCount = 0;
};

// Sizes of a table's three files in bytes (0 for a missing file).
struct TTableFileSizes {
  int64_t Data = 0;
  int64_t Index = 0;
  int64_t Blob = 0;
};

// Limits that let each cache hold its whole file, within the bounds above
// and never below the session defaults. The count caps never bind before
// the byte limits do.
TTableCacheLimits CacheLimitsForFiles(const TTableFileSizes& sizes);

// The sizes of the files of a table in a directory (a path with a trailing
// delimiter); missing files count 0.
TTableFileSizes MeasureTableFiles(std::string_view directory_path, std::string_view table_name);

// Raises each of the session's cache limits to what the limits ask for;
// a limit already higher stays. Affects tables opened afterwards.
void RaiseSessionCacheLimits(TDataSession& session, const TTableCacheLimits& limits);

// Measures the table's files and raises the session's limits for them.
void SizeSessionCachesForTable(TDataSession& session, std::string_view directory_path,
                               std::string_view table_name);

}  // namespace strata
