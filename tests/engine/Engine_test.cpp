#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/DataSession.h"
#include "engine/RecordsBitmap.h"
#include "engine/SharedTable.h"
#include "engine/base/EngineError.h"

namespace strata {
namespace {

// Every test leaves the engine as it found it: not initialised.
class EngineTest : public ::testing::Test {
 protected:
  ~EngineTest() override { FinalizeEngine(); }
};

TEST_F(EngineTest, DefaultSessionBeforeInitialisationIsNotInitialised) {
  ASSERT_FALSE(IsEngineInitialized());
  // A previous error's names must not show up in this one.
  try {
    RaiseEngineError(STRATA_OSEACCES, {.DatabaseName = "/p/", .TableName = "WELL"});
  } catch (const EStrataEngineError&) {
  }
  try {
    DefaultEngineSession();
    ADD_FAILURE() << "no error";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(e.ErrorCode, STRATA_NOTINITIALIZED);
    EXPECT_STREQ(e.what(), "Strata Engine Error # 10758 The database engine is not initialized");
    EXPECT_EQ(e.DatabaseName, "");
    EXPECT_EQ(e.TableName, "");
  }
}

TEST_F(EngineTest, InitialiseOnceFinaliseOnce) {
  InitializeEngine();
  TDataSession& session = DefaultEngineSession();
  EXPECT_FALSE(session.IsServer());
  EXPECT_NE(RecordsBitmapPool(), nullptr);
  EXPECT_TRUE(GetSharedTableFactory());

  InitializeEngine();  // a second call changes nothing
  EXPECT_EQ(&DefaultEngineSession(), &session);

  FinalizeEngine();
  EXPECT_FALSE(IsEngineInitialized());
  EXPECT_EQ(RecordsBitmapPool(), nullptr);
  EXPECT_THROW(DefaultEngineSession(), EStrataEngineError);
  FinalizeEngine();  // and so does a second finalisation

  InitializeEngine();
  EXPECT_TRUE(IsEngineInitialized());
  EXPECT_EQ(DefaultEngineSession().GetLockRetryCount(), 15);
}

TEST_F(EngineTest, AnotherSessionCanBecomeTheDefault) {
  InitializeEngine();
  TDataSession* const own = &DefaultEngineSession();
  TDataSession* const mine = CreateEngineSession(false);
  SetDefaultEngineSession(mine);
  EXPECT_EQ(&DefaultEngineSession(), mine);
  SetDefaultEngineSession(nullptr);
  EXPECT_EQ(&DefaultEngineSession(), own);

  // Freeing the current default session never leaves a dangling default.
  SetDefaultEngineSession(mine);
  FreeEngineSession(mine);
  EXPECT_EQ(&DefaultEngineSession(), own);
  // So does destroying it directly.
  {
    TDataSession scoped;
    SetDefaultEngineSession(&scoped);
    EXPECT_EQ(&DefaultEngineSession(), &scoped);
  }
  EXPECT_EQ(&DefaultEngineSession(), own);
  // The engine's own session is freed by finalisation only.
  FreeEngineSession(own);
  EXPECT_EQ(&DefaultEngineSession(), own);
  FreeEngineSession(nullptr);
}

TEST_F(EngineTest, FinalisationLeavesAnInstalledSessionToItsOwner) {
  InitializeEngine();
  TDataSession* const mine = CreateEngineSession(false);
  mine->AddPassword("kept");
  SetDefaultEngineSession(mine);
  FinalizeEngine();
  EXPECT_TRUE(mine->HasPassword("kept"));  // still alive
  FreeEngineSession(mine);
}

TEST_F(EngineTest, CreatedSessionsCarryTheServerFlag) {
  TDataSession* server = CreateEngineSession(true);
  EXPECT_TRUE(server->IsServer());
  FreeEngineSession(server);
}

TEST_F(EngineTest, RandomNumbersStayInRange) {
  InitializeEngine();
  EXPECT_EQ(EngineRandom(0), 0u);
  EXPECT_EQ(EngineRandom(1), 0u);
  std::set<uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const uint32_t value = EngineRandom(4);
    EXPECT_LT(value, 4u);
    seen.insert(value);
  }
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace strata
