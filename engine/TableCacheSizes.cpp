/*
 * Turns a table's file sizes into session cache limits and applies them. MeasureTableFiles reads
 * the sizes of the three files, CacheLimitsForFiles clamps each limit between its session default
 * and its bound, and RaiseSessionCacheLimits only raises the session's settings.
 * SizeSessionCachesForTable chains these three steps for one table.
 */
#include "engine/TableCacheSizes.h"

#include <algorithm>
#include <string>

#include "engine/DataSession.h"
#include "engine/base/PathText.h"
#include "engine/files/IndexFile.h"
#include "platform/OsFile.h"

namespace strata {

namespace {

// The smallest block a BLOB file may have: block counts never bind first.
constexpr int64_t kSmallestBlobBlock = 64;

// Taking the larger of floor and bound keeps clamp's lower end at or below its upper end, so a
// bound below the default yields the default. For example, a 100 MB data file against the 64 MB
// bound gives 67,108,864, and a missing file (0) gives the floor.
int32_t Bounded(int64_t wanted, int32_t floor, int64_t bound) {
  return static_cast<int32_t>(std::clamp<int64_t>(wanted, floor, std::max<int64_t>(floor, bound)));
}

}  // namespace

TTableCacheLimits CacheLimitsForFiles(const TTableFileSizes& sizes) {
  TTableCacheLimits limits;
  // The cast back to int32_t holds because the result never exceeds the larger of the default and
  // the bound.
  limits.MaxDataBufferSize =
      Bounded(sizes.Data, TDataSession::kDefaultMaxDataBufferSize, kSizedDataCacheBound);
  // A record takes at least one byte.
  limits.MaxDataBufferCount =
      std::max(TDataSession::kDefaultMaxDataBufferCount, limits.MaxDataBufferSize);
  // The index file holds every index; each index may cache all of its pages.
  // A page counts kIndexBufferBytesPerPage bytes against the limit.
  const int64_t index_pages = sizes.Index / static_cast<int64_t>(kIndexPageSize);
  // The integer division drops a partial trailing page, so an index file smaller than one page
  // asks for nothing and falls back to the default.
  limits.MaxIndexBufferSize =
      Bounded(index_pages * kIndexBufferBytesPerPage, TDataSession::kDefaultMaxIndexBufferSize,
              kSizedIndexCacheBound);
  limits.MaxBlobBufferSize =
      Bounded(sizes.Blob, TDataSession::kDefaultMaxBlobBufferSize, kSizedBlobCacheBound);
  // Each BLOB block is at least 64 bytes, so the count can never exceed size / 64. At the 16 MB
  // bound this is 262,144 blocks, which means the count cap is reached no earlier than the byte
  // limit.
  limits.MaxBlobBufferCount =
      std::max<int32_t>(TDataSession::kDefaultMaxBlobBufferCount,
                        static_cast<int32_t>(limits.MaxBlobBufferSize / kSmallestBlobBlock));
  return limits;
}

TTableFileSizes MeasureTableFiles(std::string_view directory_path, std::string_view table_name) {
  const auto size_of = [&](std::string_view extension) {
    // Any negative size reported for a file counts as 0, so it cannot pull a limit below its
    // floor.
    return std::max<int64_t>(0, OsFileSize(TableFileName(directory_path, table_name, extension)));
  };
  return {.Data = size_of(kDataFileExtension),
          .Index = size_of(kIndexFileExtension),
          .Blob = size_of(kBlobFileExtension)};
}

void RaiseSessionCacheLimits(TDataSession& session, const TTableCacheLimits& limits) {
  // Each setting takes the larger of its current and its wanted value. Calling this for several
  // tables therefore leaves every limit at the largest any of them asked for, and no call lowers a
  // limit.
  session.SetMaxDataBufferSize(std::max(session.GetMaxDataBufferSize(), limits.MaxDataBufferSize));
  session.SetMaxDataBufferCount(
      std::max(session.GetMaxDataBufferCount(), limits.MaxDataBufferCount));
  session.SetMaxIndexBufferSize(
      std::max(session.GetMaxIndexBufferSize(), limits.MaxIndexBufferSize));
  session.SetMaxBlobBufferSize(std::max(session.GetMaxBlobBufferSize(), limits.MaxBlobBufferSize));
  session.SetMaxBlobBufferCount(
      std::max(session.GetMaxBlobBufferCount(), limits.MaxBlobBufferCount));
}

void SizeSessionCachesForTable(TDataSession& session, std::string_view directory_path,
                               std::string_view table_name) {
  // The files are measured at call time, so the limits reflect the sizes the files have at that
  // moment.
  RaiseSessionCacheLimits(session,
                          CacheLimitsForFiles(MeasureTableFiles(directory_path, table_name)));
}

}  // namespace strata
