#include "engine/TableCacheSizes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/DataSession.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

constexpr int64_t kMiB = 1LL << 20;

TEST(TableCacheSizes, LimitsFollowTheFilesWithinTheirBounds) {
  struct TCase {
    const char* Name;
    TTableFileSizes Sizes;
    int32_t Data;
    int32_t Index;  // per index: 8192 bytes count per cached page
    int32_t Blob;
  };
  const TCase cases[] = {
      {"small table keeps the defaults", {4096, 2 * 4096, 0}, 16384, 16384, 32768},
      {"every page of a 10 MB index file",
       {20 * kMiB, 10 * kMiB, 2 * kMiB},
       static_cast<int32_t>(20 * kMiB),
       static_cast<int32_t>(20 * kMiB),
       static_cast<int32_t>(2 * kMiB)},
      {"huge files stop at the bounds",
       {4096 * kMiB, 4096 * kMiB, 4096 * kMiB},
       static_cast<int32_t>(kSizedDataCacheBound),
       static_cast<int32_t>(kSizedIndexCacheBound),
       static_cast<int32_t>(kSizedBlobCacheBound)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTableCacheLimits limits = CacheLimitsForFiles(c.Sizes);
    EXPECT_EQ(limits.MaxDataBufferSize, c.Data);
    EXPECT_EQ(limits.MaxIndexBufferSize, c.Index);
    EXPECT_EQ(limits.MaxBlobBufferSize, c.Blob);
    // The count caps never bind before the byte limits.
    EXPECT_GE(limits.MaxDataBufferCount, limits.MaxDataBufferSize);
    EXPECT_GE(limits.MaxBlobBufferCount, limits.MaxBlobBufferSize / 64);
  }
}

TEST(TableCacheSizes, SessionLimitsOnlyGrow) {
  const strata_test::TTempFolder folder("cachesizes_");
  ASSERT_TRUE(folder.Created());
  // A table whose files are found whatever the case of the name given.
  std::ofstream(folder / "BIG.DAT") << std::string(1 * kMiB, 'x');
  std::ofstream(folder / "BIG.IDX") << std::string(64 * 4096, 'x');
  TDataSession session;
  session.SetMaxBlobBufferSize(static_cast<int32_t>(kSizedBlobCacheBound));
  SizeSessionCachesForTable(session, folder / "", "big");
  EXPECT_EQ(session.GetMaxDataBufferSize(), static_cast<int32_t>(1 * kMiB));
  EXPECT_EQ(session.GetMaxIndexBufferSize(), 64 * 8192);
  // No BLOB file: the larger setting made before stays.
  EXPECT_EQ(session.GetMaxBlobBufferSize(), static_cast<int32_t>(kSizedBlobCacheBound));
  // A smaller table opened later lowers nothing.
  SizeSessionCachesForTable(session, folder / "", "MISSING");
  EXPECT_EQ(session.GetMaxDataBufferSize(), static_cast<int32_t>(1 * kMiB));
  EXPECT_EQ(session.GetMaxIndexBufferSize(), 64 * 8192);
}

}  // namespace
}  // namespace strata
