/*
 * Hands out expression nodes from a process-wide, locked stack of idle ones. The releaser behind
 * TExpTokenPtr takes a whole tree apart with a work list and returns each node. Value buffers grow
 * in kValueStep chunks and are cut back before a node goes idle. The tree searches also use
 * explicit stacks, so deep trees never recurse.
 */
#include "engine/expr/ExpToken.h"

#include <algorithm>
#include <utility>

namespace strata {

void TExpToken::Reset() {
  Text.clear();
  Kind = nkNone;
  OpCode = opNone;
  OptLevel = OptNone;
  Unselective = false;
  EstimatedKeyCount = -1;
  EstimatedCost = -1;
  ChainDepth = 0;
  SqlFlag = false;
  ColumnPair = false;
  ColumnName.clear();
  FieldNo = 0;
  CorrelationName.clear();
  IsNull = false;
  IsParameter = false;
  PartialLength = 0;
  CaseInsensitive = false;
  DataType = 0;
  SubType = 0;
  ValueSize = 0;
  Scale = 0;
  NamedByString = false;
  SavedType = 0;
  SavedSubType = 0;
  SavedSize = 0;
  SavedScale = 0;
  Parent = nullptr;
  Left.reset();
  Right.reset();
  Args.clear();
  // The zero fill covers the whole kept buffer. For a node from the pool that is at most
  // kMaxIdleValue bytes, because Return trims it first.
  if (value_.size() < kValueStep) value_.resize(kValueStep);
  std::fill(value_.begin(), value_.end(), 0);
}

void TExpToken::ReserveValue(uint32_t size) {
  if (size <= value_.size()) return;
  // Rounds up to whole steps. For example, 300 bytes gives 2 steps, which is 512 bytes, and resize
  // zeroes only the added bytes.
  const uint32_t steps = (size + kValueStep - 1) / kValueStep;
  value_.resize(static_cast<size_t>(steps) * kValueStep, 0);
}

void TExpToken::TrimIdleValue() {
  // Swapping with a fresh vector frees the large allocation, which a resize alone would keep. A
  // 4096-byte buffer is kept, while 4097 bytes or more drops back to 256.
  if (value_.size() > kMaxIdleValue) std::vector<uint8_t>(kValueStep, 0).swap(value_);
}

void TExpToken::SetNull() {
  IsNull = true;
  // At least one byte is zeroed so Str() reads as empty even when ValueSize is 0. The count is
  // clamped to the buffer size.
  const size_t n = std::min<size_t>(value_.size(), std::max<uint32_t>(ValueSize, 1));
  std::fill_n(value_.begin(), n, 0);
}

void TExpToken::CopyTyping(const TExpToken& other) {
  DataType = other.DataType;
  SubType = other.SubType;
  ValueSize = other.ValueSize;
  Scale = other.Scale;
}

void TExpToken::CopyFrom(const TExpToken& other) {
  Text = other.Text;
  Kind = other.Kind;
  OpCode = other.OpCode;
  OptLevel = other.OptLevel;
  Unselective = other.Unselective;
  EstimatedKeyCount = other.EstimatedKeyCount;
  EstimatedCost = other.EstimatedCost;
  SqlFlag = other.SqlFlag;
  ColumnPair = other.ColumnPair;
  ColumnName = other.ColumnName;
  FieldNo = other.FieldNo;
  CorrelationName = other.CorrelationName;
  IsNull = other.IsNull;
  IsParameter = other.IsParameter;
  PartialLength = other.PartialLength;
  CaseInsensitive = other.CaseInsensitive;
  CopyTyping(other);
  NamedByString = other.NamedByString;
  SavedType = other.SavedType;
  SavedSubType = other.SavedSubType;
  SavedSize = other.SavedSize;
  SavedScale = other.SavedScale;
  // Copies all of other's buffer, not just its ValueSize bytes, after growing this one to hold it.
  const auto n = static_cast<uint32_t>(other.value_.size());
  ReserveValue(n);
  std::copy(other.value_.begin(), other.value_.end(), value_.begin());
}

std::string_view TExpToken::StrView() const {
  const auto* begin = reinterpret_cast<const char*>(value_.data());
  // Without a zero byte the view spans the whole buffer.
  const auto* end = static_cast<const char*>(std::memchr(begin, 0, value_.size()));
  return {begin, end ? static_cast<size_t>(end - begin) : value_.size()};
}

void TExpToken::PutString(std::string_view text, bool null_when_empty) {
  const auto n = static_cast<uint32_t>(text.size());
  // One more byte is kept for the terminator. "abc" takes 4 bytes with ValueSize 4, and "" has
  // ValueSize 1.
  ReserveValue(n + 1);
  if (n > 0) std::memcpy(value_.data(), text.data(), n);
  value_[n] = 0;
  ValueSize = n + 1;
  IsNull = null_when_empty && n == 0;
}

void TExpToken::PutBytes(const void* data, uint32_t size) {
  ReserveValue(size + 1);
  if (size > 0) std::memcpy(value_.data(), data, size);
  value_[size] = 0;
  // Unlike PutString, ValueSize leaves out the zero byte written after the data.
  ValueSize = size;
  IsNull = false;
}

void TExpTokenReleaser::operator()(TExpToken* node) const {
  TExpTokenStack& pool = ExpTokenPool();
  // A node with no children goes straight back, without the work list.
  if (!node->Left && !node->Right && node->Args.empty()) {
    pool.Return(node);  // the common case: a value node
    return;
  }
  // An explicit work list, kept per thread so that a warm release allocates
  // nothing: a deep tree never deepens the call stack.
  thread_local std::vector<TExpToken*> pending;
  // The loop only consumes entries this call pushed, above base.
  const size_t base = pending.size();
  pending.push_back(node);
  while (pending.size() > base) {
    TExpToken* n = pending.back();
    pending.pop_back();
    // Each child is detached with release() before its parent is returned. Clearing or deleting
    // the parent therefore never runs the releaser again.
    if (n->Left) pending.push_back(n->Left.release());
    if (n->Right) pending.push_back(n->Right.release());
    for (auto& arg : n->Args) {
      if (arg) pending.push_back(arg.release());
    }
    n->Args.clear();
    pool.Return(n);
  }
}

TExpTokenStack::~TExpTokenStack() {
  for (TExpToken* node : idle_) delete node;
}

TExpToken* TExpTokenStack::Take() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!idle_.empty()) {
      TExpToken* node = idle_.back();
      idle_.pop_back();
      // Reset runs on take rather than on return, so the taker pays for the zero fill.
      node->Reset();
      return node;
    }
  }
  // A new node is allocated only when the pool is empty, outside the lock.
  return new TExpToken();
}

void TExpTokenStack::Return(TExpToken* node) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Past kMaxPooled (256) idle nodes, extra ones are deleted after the lock is released.
    if (idle_.size() < kMaxPooled) {
      node->TrimIdleValue();
      idle_.push_back(node);
      return;
    }
  }
  delete node;
}

size_t TExpTokenStack::PooledCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idle_.size();
}

TExpTokenStack& ExpTokenPool() {
  static TExpTokenStack pool;
  return pool;
}

TExpTokenPtr TakeExpToken() {
  return TExpTokenPtr(ExpTokenPool().Take());
}

TExpTokenPtr TakeExpToken(uint8_t kind, uint8_t code, std::string_view text) {
  TExpTokenPtr node = TakeExpToken();
  node->Kind = kind;
  node->OpCode = code;
  node->Text = text;
  return node;
}

namespace {

// Visits the subtree depth-first (left, right, then arguments in order)
// until visit returns true; returns the node it stopped at.
template <typename Node, typename Visit>
Node* FindInTree(Node& root, Visit visit) {
  std::vector<Node*> pending{&root};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (visit(*n)) return n;
    // Arguments are pushed in reverse, then Right, then Left. Pops therefore come node, left,
    // right, then the arguments in order.
    for (auto it = n->Args.rbegin(); it != n->Args.rend(); ++it) {
      if (*it) pending.push_back(it->get());
    }
    if (n->Right) pending.push_back(n->Right.get());
    if (n->Left) pending.push_back(n->Left.get());
  }
  return nullptr;
}

}  // namespace

bool ContainsColumn(const TExpToken& node) {
  return FindInTree(node, [](const TExpToken& n) { return n.Kind == nkColumn; }) != nullptr;
}

TExpToken* FirstColumn(TExpToken& node) {
  return FindInTree(node, [](const TExpToken& n) { return n.Kind == nkColumn; });
}

size_t TreeHeight(const TExpToken& node) {
  // The root counts as depth 1, so a single node gives height 1 and an empty-child tree never
  // gives 0.
  std::vector<std::pair<const TExpToken*, size_t>> pending{{&node, 1}};
  size_t height = 0;
  while (!pending.empty()) {
    auto [n, depth] = pending.back();
    pending.pop_back();
    height = std::max(height, depth);
    if (n->Left) pending.emplace_back(n->Left.get(), depth + 1);
    if (n->Right) pending.emplace_back(n->Right.get(), depth + 1);
    for (const auto& arg : n->Args) {
      if (arg) pending.emplace_back(arg.get(), depth + 1);
    }
  }
  return height;
}

}  // namespace strata
