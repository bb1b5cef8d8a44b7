// TExpToken: a node of a filter-expression tree, and the holder of a value
// while a tree is evaluated; TExpTokenStack: the process-wide pool of idle
// nodes.
//
// Invariants:
// - every node of every tree is taken from the pool and goes back to it
//   through TExpTokenPtr; releasing a node releases its left, right and
//   argument subtrees first, without recursion;
// - the value buffer holds at least kValueStep bytes, grows in steps of
//   kValueStep and never shrinks while the node is in use; an idle node in
//   the pool keeps at most kMaxIdleValue bytes, so a node that once held a
//   large computed value neither hoards it nor costs a large zero fill each
//   time it is taken again;
// - a NULL value has the null flag set and a zeroed buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace strata {

class TExpToken;

// Returns a node (and its subtrees) to the pool.
struct TExpTokenReleaser {
  void operator()(TExpToken* node) const;
};
using TExpTokenPtr = std::unique_ptr<TExpToken, TExpTokenReleaser>;

enum TNodeKind : uint8_t {
  nkNone = 0,
  nkUnary = 1,
  nkBinary = 2,
  nkStringCompare = 3,
  nkColumn = 4,
  nkConstant = 5,
  nkSubSelect = 6,
  nkFunction = 10,
  nkPredicate = 12,
};

// Operator, predicate and function codes.
enum TOpCode : uint8_t {
  opNone = 0,
  opEqual = 3,
  opNotEqual = 4,
  opGreater = 5,
  opLess = 6,
  opGreaterEqual = 7,
  opLessEqual = 8,
  opNot = 9,
  opAnd = 10,
  opOr = 11,
  opNegate = 15,
  opPlusSign = 16,
  opAdd = 17,
  opSubtract = 18,
  opMultiply = 19,
  opDivide = 20,
  fnSum = 23,
  fnRunSum = 24,
  fnCount = 25,
  fnMin = 26,
  fnMax = 27,
  fnAvg = 28,
  prLike = 32,
  prIn = 33,
  prInSelect = 34,
  fnUpper = 36,
  fnLower = 37,
  prBetween = 41,
  prNotBetween = 42,
  prNotLike = 43,
  prNotIn = 44,
  prNotInSelect = 45,
  fnSubstring = 46,
  fnReplace = 47,
  fnPos = 48,
  fnOccurs = 49,
  fnTrimLeading = 50,
  fnTrimTrailing = 51,
  fnTrimBoth = 52,
  fnLength = 53,
  fnCast = 54,
  fnExtractYear = 55,
  fnExtractMonth = 56,
  fnExtractWeek = 57,
  fnExtractDay = 58,
  fnExtractDayOfWeek = 59,
  fnExtractDayOfYear = 60,
  fnExtractHour = 61,
  fnExtractMinute = 62,
  fnExtractSecond = 63,
  fnIf = 64,
  fnCoalesce = 65,
  fnIfNull = 66,
  fnAbs = 67,
  fnRound = 68,
  fnTextSearch = 69,
  fnTextOccurs = 70,
  fnLastAutoInc = 71,
  fnIdentCurrent = 72,
};

constexpr bool IsComparisonCode(uint8_t code) {
  return code >= opEqual && code <= opLessEqual;
}

// Optimisation levels a node can have (how far an index answers it).
enum TOptimisationLevel : uint8_t { OptNone = 0, OptPartial = 1, OptFull = 2 };

class TExpToken {
 public:
  static constexpr uint32_t kValueStep = 256;
  static constexpr uint32_t kMaxIdleValue = 16 * kValueStep;

  TExpToken() { Reset(); }
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Clears every field; the value buffer keeps its capacity, zeroed.
  void Reset();

  // Ensures the value buffer holds at least size bytes (zeroing new bytes).
  void ReserveValue(uint32_t size);
  // Gives back a value buffer larger than kMaxIdleValue (the node is idle).
  void TrimIdleValue();
  // Zeroes the buffer's first ValueSize bytes (at least one) and sets the null flag.
  void SetNull();
  uint32_t ValueCapacity() const { return static_cast<uint32_t>(value_.size()); }
  uint8_t* Value() { return value_.data(); }
  const uint8_t* Value() const { return value_.data(); }

  // Copies kind, codes, typing, flags, texts and value, not the subtrees.
  void CopyFrom(const TExpToken& other);
  // Copies only the typing (type, subtype, size, scale) of other.
  void CopyTyping(const TExpToken& other);

  // Typed access to the value buffer (the engine's in-memory forms).
  template <typename T>
  T Get() const {
    T v;
    std::memcpy(&v, value_.data(), sizeof(T));
    return v;
  }
  template <typename T>
  void Put(T v) {
    ReserveValue(sizeof(T));
    std::memcpy(value_.data(), &v, sizeof(T));
    IsNull = false;
  }
  // The zero-terminated text of a string or memo value.
  const char* Str() const { return reinterpret_cast<const char*>(value_.data()); }
  std::string_view StrView() const;
  // Stores text as a string value: ValueSize = length + 1, NULL when empty
  // unless keep_empty is set.
  void PutString(std::string_view text, bool null_when_empty = true);
  // Stores raw bytes (BLOB, bytes) of the given size.
  void PutBytes(const void* data, uint32_t size);

  std::string Text;  // display text
  uint8_t Kind = nkNone;
  uint8_t OpCode = opNone;
  uint8_t OptLevel = OptNone;
  bool Unselective = false;
  int32_t EstimatedKeyCount = -1;
  int32_t EstimatedCost = -1;
  int32_t ChainDepth = 0;
  bool SqlFlag = false;
  bool ColumnPair = false;  // set only by the SQL engine: skips the revert rule
  std::string ColumnName;
  uint16_t FieldNo = 0;  // 1-based, 0 while unbound
  std::string CorrelationName;
  bool IsNull = false;
  bool IsParameter = false;
  uint32_t PartialLength = 0;
  bool CaseInsensitive = false;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint32_t ValueSize = 0;
  uint8_t Scale = 0;
  bool NamedByString = false;
  uint8_t SavedType = 0;
  uint8_t SavedSubType = 0;
  uint32_t SavedSize = 0;
  uint8_t SavedScale = 0;
  TExpToken* Parent = nullptr;
  TExpTokenPtr Left;
  TExpTokenPtr Right;
  std::vector<TExpTokenPtr> Args;

 private:
  std::vector<uint8_t> value_;
};

// The pool of idle nodes, under its own lock.
class TExpTokenStack {
 public:
  static constexpr size_t kMaxPooled = 256;

  TExpTokenStack() = default;
  ~TExpTokenStack();
  TExpTokenStack(const TExpTokenStack&) = delete;
  TExpTokenStack& operator=(const TExpTokenStack&) = delete;

  // The most recently returned node, reset, or a new one.
  TExpToken* Take();
  // Keeps the node while fewer than kMaxPooled are idle, destroys it otherwise.
  void Return(TExpToken* node);
  size_t PooledCount() const;

 private:
  mutable std::mutex lock_;
  std::vector<TExpToken*> idle_;
};

// The process-wide pool (created on first use, freed at process exit).
TExpTokenStack& ExpTokenPool();

// A fresh node from the process-wide pool.
TExpTokenPtr TakeExpToken();
// A fresh node of the given kind and code.
TExpTokenPtr TakeExpToken(uint8_t kind, uint8_t code, std::string_view text = {});

// Whether the subtree refers to a column.
bool ContainsColumn(const TExpToken& node);
// The first column node of the subtree, depth-first (left before right,
// arguments in order), or nullptr.
TExpToken* FirstColumn(TExpToken& node);
// The number of nodes on the longest path from node down to a leaf.
size_t TreeHeight(const TExpToken& node);

}  // namespace strata
