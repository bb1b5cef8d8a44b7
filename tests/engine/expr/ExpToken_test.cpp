// The node pool: reuse, its bound of idle nodes and of their value buffers,
// and releasing deep trees.
#include "engine/expr/ExpToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace strata {
namespace {

// Take is expected to hand back the node returned last, reset: empty Text, FieldNo 0, a zeroed
// first value byte, both estimates at -1, and a value buffer of at least one step. Returning more
// nodes than the pool may keep must leave exactly kMaxPooled idle ones.
TEST(ExpTokenTest, PoolReusesResetsAndKeepsAtMost256Nodes) {
  TExpTokenStack pool;
  TExpToken* node = pool.Take();
  node->Text = "x";
  node->FieldNo = 3;
  node->PutString("abc");
  node->EstimatedCost = 5;
  pool.Return(node);
  TExpToken* again = pool.Take();
  EXPECT_EQ(again, node);  // the most recently returned node
  EXPECT_TRUE(again->Text.empty());
  EXPECT_EQ(again->FieldNo, 0);
  EXPECT_EQ(again->Value()[0], 0);
  EXPECT_EQ(again->EstimatedCost, -1);
  EXPECT_EQ(again->EstimatedKeyCount, -1);
  EXPECT_GE(again->ValueCapacity(), TExpToken::kValueStep);

  // The reset node plus 300 fresh ones makes 301 distinct nodes, more than kMaxPooled, so some
  // returned nodes must be freed rather than pooled.
  std::vector<TExpToken*> nodes{again};
  for (int i = 0; i < 300; ++i) nodes.push_back(pool.Take());
  for (TExpToken* n : nodes) pool.Return(n);
  EXPECT_EQ(pool.PooledCount(), TExpTokenStack::kMaxPooled);
}

// 257 bytes must round up to exactly two steps, and a later smaller request keeps the larger
// buffer.
TEST(ExpTokenTest, ValueBufferGrowsInSteps) {
  TExpTokenPtr node = TakeExpToken();
  node->ReserveValue(257);
  EXPECT_EQ(node->ValueCapacity(), 2 * TExpToken::kValueStep);
  node->ReserveValue(10);
  EXPECT_EQ(node->ValueCapacity(), 2 * TExpToken::kValueStep);  // never shrinks
}

// A buffer up to kMaxIdleValue survives a return to the pool. A larger one, here 1 << 20 bytes,
// comes back shrunk to one step.
TEST(ExpTokenTest, IdleNodesGiveBackLargeValueBuffers) {
  TExpTokenStack pool;
  const struct {
    const char* Name;
    uint32_t Grown;
    uint32_t Kept;
  } cases[] = {
      {"small buffer kept", 2 * TExpToken::kValueStep, 2 * TExpToken::kValueStep},
      {"at the bound kept", TExpToken::kMaxIdleValue, TExpToken::kMaxIdleValue},
      {"large computed value given back", 1 << 20, TExpToken::kValueStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TExpToken* node = pool.Take();
    node->ReserveValue(c.Grown);
    // Filling the whole capacity with a nonzero byte makes the later zero count prove that Take
    // clears the buffer, not just its first byte.
    std::memset(node->Value(), 0x5A, node->ValueCapacity());
    pool.Return(node);
    TExpToken* again = pool.Take();
    ASSERT_EQ(again, node);
    EXPECT_EQ(again->ValueCapacity(), c.Kept);
    // Taken again, the buffer reads as zeros whatever it held.
    EXPECT_EQ(std::count(again->Value(), again->Value() + again->ValueCapacity(), 0),
              static_cast<std::ptrdiff_t>(again->ValueCapacity()));
    pool.Return(again);
  }
}

// A chain of 200001 NOT nodes linked through Left; dropping the root must free them without one
// call frame per level, and the pool must stay within its bound afterwards.
TEST(ExpTokenTest, ReleasingAVeryDeepTreeDoesNotRecurse) {
  TExpTokenPtr root = TakeExpToken(nkUnary, opNot, "NOT");
  TExpToken* tip = root.get();
  for (int i = 0; i < 200000; ++i) {
    tip->Left = TakeExpToken(nkUnary, opNot, "NOT");
    tip = tip->Left.get();
  }
  EXPECT_EQ(TreeHeight(*root), 200001u);
  root.reset();
  EXPECT_LE(ExpTokenPool().PooledCount(), TExpTokenStack::kMaxPooled);
}

// FirstColumn must find A among UPPER's arguments, which lie under Left, before B on the Right
// side. A constant argument alone holds no column.
TEST(ExpTokenTest, ColumnSearchIsDepthFirstLeftToRight) {
  TExpTokenPtr root = TakeExpToken(nkBinary, opAdd, "+");
  root->Left = TakeExpToken(nkFunction, fnUpper, "UPPER");
  root->Left->Args.push_back(TakeExpToken(nkConstant, opNone, "1"));
  root->Left->Args.push_back(TakeExpToken(nkColumn, opNone, "A"));
  root->Right = TakeExpToken(nkColumn, opNone, "B");
  EXPECT_TRUE(ContainsColumn(*root));
  EXPECT_EQ(FirstColumn(*root)->Text, "A");
  EXPECT_FALSE(ContainsColumn(*root->Left->Args[0]));
}

}  // namespace
}  // namespace strata
