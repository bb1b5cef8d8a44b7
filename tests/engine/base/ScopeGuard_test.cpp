#include "engine/base/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace strata {
namespace {

TEST(ScopeGuardTest, RunsOnlyWhenTheScopeFails) {
  std::string log;
  {
    TOnFailure guard([&] { log += "cleanup"; });
  }
  EXPECT_EQ(log, "");
  EXPECT_THROW(
      {
        TOnFailure guard([&] { log += "cleanup"; });
        throw std::runtime_error("failed");
      },
      std::runtime_error);
  EXPECT_EQ(log, "cleanup");
}

TEST(ScopeGuardTest, RunsInReverseOrderAndReportsTheFirstFailure) {
  std::string log;
  try {
    TOnFailure first([&] { log += "1"; });
    TOnFailure second([&] {
      log += "2";
      throw std::logic_error("cleanup failed");
    });
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "operation failed");
  }
  EXPECT_EQ(log, "21");
}

// A guard whose scope ends normally inside a destructor that runs during
// another exception's unwinding is not a failure of its scope.
TEST(ScopeGuardTest, IgnoresExceptionsOfOuterScopes) {
  std::string log;
  struct TUnwinder {
    std::string& Log;
    ~TUnwinder() {
      TOnFailure guard([this] { Log += "cleanup"; });
    }
  };
  EXPECT_THROW(
      {
        TUnwinder unwinder{log};
        throw std::runtime_error("outer");
      },
      std::runtime_error);
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace strata
