#include "engine/expr/FilterOptimiser.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpValue.h"
#include "engine/lang/Language.h"

namespace strata {

namespace {

// Share of the table above which an estimated condition is not worth its keys.
constexpr double kSelectiveShare = 0.9;

// The column under a leaf's tested side: the column itself, or the column
// of UPPER/LOWER when the node carries the case hint.
const TExpToken* LeafColumn(const TExpToken& side, bool case_hint) {
  if (side.Kind == nkColumn) return &side;
  if (case_hint && side.Kind == nkFunction && (side.OpCode == fnUpper || side.OpCode == fnLower) &&
      side.Args.size() == 1 && side.Args[0]->Kind == nkColumn) {
    return side.Args[0].get();
  }
  return nullptr;
}

// A constant an index key can hold for the column: NULL, or of its type.
bool KeyableConstant(const TExpToken& constant, const TExpToken& column) {
  if (constant.Kind != nkConstant) return false;
  if (constant.IsNull) return true;
  return constant.DataType == column.DataType && IsIndexableType(column.DataType);
}

// Keys of a node the estimate gives the cost of; -1 = no estimate.
int32_t CostOf(int64_t keys, int32_t key_length) {
  if (keys < 0) return -1;
  return static_cast<int32_t>(
      std::min<int64_t>(keys * key_length, std::numeric_limits<int32_t>::max()));
}

// How far an index range answers a string condition of a table language
// other than 0, whose collation orders case and accents at lower strengths
// than letters: a prefix range holds every match but may hold more (refined
// record by record), and case-insensitive equality ignores accents that the
// upper-cased keys keep (not answered from the index).
enum TStringAnswer { AnswerExact, AnswerSuperset, AnswerNone };

TStringAnswer StringAnswer(const TFirstFieldKeys& keys, const TIndexLeaf& leaf) {
  if (keys.LanguageId() == kAnsiLanguageId || keys.Field().DataType != TypeString) {
    return AnswerExact;
  }
  if (leaf.CaseInsensitive) return AnswerNone;
  for (const TKeyCondition& condition : leaf.Conditions) {
    if (condition.PartialLength > 0) return AnswerSuperset;
  }
  return AnswerExact;
}

}  // namespace

bool IndexLeafOf(const TExpToken& node, TIndexLeaf& leaf) {
  leaf = TIndexLeaf();
  const TExpToken* column = nullptr;
  if ((node.Kind == nkBinary || node.Kind == nkStringCompare) && IsComparisonCode(node.OpCode)) {
    // UPPER or LOWER of a column stands for the column only where case does
    // not matter: under the index hint or a case-insensitive comparison.
    column = LeafColumn(*node.Left, node.CaseInsensitive);
    if (!column || !KeyableConstant(*node.Right, *column)) return false;
    if (node.Kind == nkStringCompare && node.OpCode != opEqual && node.OpCode != opNotEqual) {
      return false;
    }
    TKeyCondition condition;
    condition.Code = node.OpCode;
    condition.Value = node.Right.get();
    condition.PartialLength = node.Kind == nkStringCompare ? node.PartialLength : 0;
    leaf.Conditions.push_back(condition);
    leaf.Complement = node.OpCode == opNotEqual;
  } else if (node.Kind == nkPredicate &&
             (node.OpCode == prIn || node.OpCode == prNotIn || node.OpCode == prBetween ||
              node.OpCode == prNotBetween)) {
    column = LeafColumn(*node.Args.at(0), node.CaseInsensitive);
    if (!column) return false;
    for (size_t i = 1; i < node.Args.size(); ++i) {
      if (!KeyableConstant(*node.Args[i], *column)) return false;
    }
    if (node.OpCode == prIn || node.OpCode == prNotIn) {
      for (size_t i = 1; i < node.Args.size(); ++i) {
        TKeyCondition condition;
        condition.Value = node.Args[i].get();
        leaf.Conditions.push_back(condition);
      }
    } else {
      TKeyCondition condition;
      condition.Code = prBetween;
      condition.Value = node.Args.at(1).get();
      condition.HighValue = node.Args.at(2).get();
      leaf.Conditions.push_back(condition);
    }
    leaf.Complement = node.OpCode == prNotIn || node.OpCode == prNotBetween;
  } else {
    return false;
  }
  leaf.FieldNo = column->FieldNo;
  leaf.CaseInsensitive =
      column != (node.Kind == nkPredicate ? node.Args[0].get() : node.Left.get()) ||
      (node.Kind == nkStringCompare && node.CaseInsensitive);
  return leaf.FieldNo != 0;
}

namespace {

class TAnalyser {
 public:
  TAnalyser(TFilterIndexAccess& access, const TOptimisationOptions& options)
      : access_(access), options_(options) {}

  void Analyse(TExpToken& node);

 private:
  void AnalyseLeaf(TExpToken& node, const TIndexLeaf& leaf);

  TFilterIndexAccess& access_;
  const TOptimisationOptions& options_;
};

void TAnalyser::AnalyseLeaf(TExpToken& node, const TIndexLeaf& leaf) {
  const TSelectedIndex index(access_, leaf.FieldNo, leaf.CaseInsensitive);
  if (!index) return;
  const TFirstFieldKeys& keys = access_.SelectedKeys();
  const TStringAnswer answer = StringAnswer(keys, leaf);
  if (answer == AnswerNone) return;
  const uint8_t answered = answer == AnswerExact ? OptFull : OptPartial;
  if (!options_.Estimate) {
    node.OptLevel = answered;
    return;
  }
  int64_t estimate = -1;
  for (const TKeyCondition& condition : leaf.Conditions) {
    int32_t count = 0;
    bool counted = true;
    if (condition.Code == prBetween) {
      // The smaller of the counts for ">=" low and "<=" high.
      TKeyCondition low{opGreaterEqual, condition.Value, nullptr, 0};
      TKeyCondition high{opLessEqual, condition.HighValue, nullptr, 0};
      int32_t low_count = 0;
      int32_t high_count = 0;
      counted = access_.CountRange(keys.RangeOf(low), low_count) &&
                access_.CountRange(keys.RangeOf(high), high_count);
      count = std::min(low_count, high_count);
    } else {
      counted = access_.CountRange(keys.RangeOf(condition), count);
    }
    if (!counted) return;  // no estimate: the node stays per record
    // IN: the smallest of the counts of its values.
    estimate = estimate < 0 ? count : std::min<int64_t>(estimate, count);
  }
  node.EstimatedKeyCount = static_cast<int32_t>(estimate);
  node.EstimatedCost = CostOf(estimate, access_.SelectedKeyLength());
  const auto threshold = static_cast<int64_t>(kSelectiveShare * access_.RecordCount());
  if (options_.AlwaysFull || estimate <= threshold) {
    node.OptLevel = answered;
  } else {
    node.OptLevel = OptNone;
    node.Unselective = true;
  }
}

void TAnalyser::Analyse(TExpToken& node) {
  node.OptLevel = OptNone;
  node.Unselective = false;
  node.EstimatedKeyCount = -1;
  node.EstimatedCost = -1;
  TIndexLeaf leaf;
  if (IndexLeafOf(node, leaf)) {
    AnalyseLeaf(node, leaf);
    return;
  }
  if (node.Kind == nkUnary && node.Left) {
    Analyse(*node.Left);
    node.OptLevel = node.Left->OptLevel;
    node.EstimatedKeyCount = node.Left->EstimatedKeyCount;
    node.EstimatedCost = node.Left->EstimatedCost;
    return;
  }
  if (node.Kind != nkBinary || (node.OpCode != opAnd && node.OpCode != opOr)) return;
  Analyse(*node.Left);
  Analyse(*node.Right);
  TExpToken* l = node.Left.get();
  TExpToken* r = node.Right.get();
  const bool both_estimated = l->EstimatedCost >= 0 && r->EstimatedCost >= 0;
  node.EstimatedCost =
      both_estimated
          ? l->EstimatedCost +
                std::min(r->EstimatedCost, std::numeric_limits<int32_t>::max() - l->EstimatedCost)
          : -1;
  if (node.OpCode == opOr) {
    if (l->EstimatedKeyCount >= 0 && r->EstimatedKeyCount >= 0) {
      node.EstimatedKeyCount = std::max(l->EstimatedKeyCount, r->EstimatedKeyCount);
    }
    node.OptLevel = l->OptLevel == OptFull && r->OptLevel == OptFull ? OptFull : OptNone;
    return;
  }
  if (l->EstimatedKeyCount >= 0 && r->EstimatedKeyCount >= 0) {
    node.EstimatedKeyCount = std::min(l->EstimatedKeyCount, r->EstimatedKeyCount);
  } else {
    node.EstimatedKeyCount = std::max(l->EstimatedKeyCount, r->EstimatedKeyCount);
  }
  if (!options_.AlwaysFull) {
    // An unselective side beside a fully answered one is still worth its keys.
    for (auto [side, other] : {std::pair{l, r}, std::pair{r, l}}) {
      if (side->OptLevel == OptNone && side->Unselective && other->OptLevel == OptFull) {
        side->OptLevel = OptFull;
        side->Unselective = false;
      }
    }
  }
  if (l->OptLevel == OptFull && r->OptLevel == OptFull) {
    node.OptLevel = OptFull;
  } else if (l->OptLevel != OptNone || r->OptLevel != OptNone) {
    node.OptLevel = OptPartial;
  }
  // The side an index answers, or else the cheaper one, goes first.
  const bool only_right = l->OptLevel == OptNone && r->OptLevel != OptNone;
  const bool right_cheaper = l->OptLevel != OptNone && r->OptLevel != OptNone &&
                             r->EstimatedCost >= 0 &&
                             (l->EstimatedCost < 0 || r->EstimatedCost < l->EstimatedCost);
  if (only_right || right_cheaper) std::swap(node.Left, node.Right);
}

class TBitmapBuilder {
 public:
  TBitmapBuilder(TPreparedFilter& filter, TFilterIndexAccess& access,
                 const TOptimisationOptions& options, bool& aborted)
      : filter_(filter), access_(access), options_(options), aborted_(aborted) {}

  void Build(TRecordsBitmap& bitmap, const TExpToken& node, uint8_t parent_code);

 private:
  bool Usable(const TExpToken& node, const TRecordsBitmap& bitmap) const;
  void PerRecord(TRecordsBitmap& bitmap, const TExpToken& node, uint8_t parent_code);
  // Reads every record whose bit is set and clears it unless the node's
  // result equals outcome (deleted records keep their bits).
  void ClearUnless(TRecordsBitmap& bitmap, const TExpToken& node, bool outcome);
  void Combine(TRecordsBitmap& bitmap, const TExpToken& node);
  void ScanLeaf(TRecordsBitmap& bitmap, const TExpToken& node, const TIndexLeaf& leaf);
  void ScanRange(TRecordsBitmap& bitmap, const TKeyRange& range);

  // A bitmap from the pool that goes back when the scope ends.
  struct TPooledBitmap {
    TPooledBitmap() : Bitmap(TakeRecordsBitmap()) {}
    ~TPooledBitmap() { ReturnRecordsBitmap(std::move(Bitmap)); }
    TPooledBitmap(const TPooledBitmap&) = delete;
    TPooledBitmap& operator=(const TPooledBitmap&) = delete;
    std::unique_ptr<TRecordsBitmap> Bitmap;
  };

  TPreparedFilter& filter_;
  TFilterIndexAccess& access_;
  const TOptimisationOptions& options_;
  bool& aborted_;
};

bool TBitmapBuilder::Usable(const TExpToken& node, const TRecordsBitmap& bitmap) const {
  if (node.OptLevel == OptNone) return false;
  // Reading the candidate records themselves may be cheaper than the keys.
  return !(node.EstimatedCost >= 0 &&
           static_cast<int64_t>(bitmap.Count()) * access_.RecordLength() < node.EstimatedCost);
}

void TBitmapBuilder::PerRecord(TRecordsBitmap& bitmap, const TExpToken& node, uint8_t parent_code) {
  // Under AND only the candidates are in question; otherwise every record.
  if (parent_code != opAnd) bitmap.SetAll();
  ClearUnless(bitmap, node, true);
}

void TBitmapBuilder::ClearUnless(TRecordsBitmap& bitmap, const TExpToken& node, bool outcome) {
  const int32_t size = bitmap.GetSize();
  for (int32_t n = 1; n <= size; ++n) {
    if (!bitmap.Test(n)) continue;
    const uint8_t* data = nullptr;
    int length = 0;
    bool deleted = false;
    if (!access_.ReadRecord(n, data, length, deleted)) {
      aborted_ = true;
      return;
    }
    if (!deleted && filter_.PassesNode(node, data, length) != outcome) bitmap.Clear(n);
  }
}

void TBitmapBuilder::ScanRange(TRecordsBitmap& bitmap, const TKeyRange& range) {
  if (options_.ComplementScan && access_.AllowsComplementScan()) {
    int32_t count = 0;
    if (!access_.CountRange(range, count)) {
      aborted_ = true;
      return;
    }
    const int32_t records = access_.RecordCount();
    if (records - count < count) {
      // Most records fall inside: scan the two ranges beside it instead.
      TKeyRange below;
      below.High = range.Low;
      below.High.Inclusive = !range.Low.Inclusive;
      TKeyRange above;
      above.Low = range.High;
      above.Low.Inclusive = !range.High.Inclusive;
      TPooledBitmap beside;
      beside.Bitmap->SetSize(bitmap.GetSize());
      if (range.Low.Present && !access_.ScanRange(below, bitmap)) {
        aborted_ = true;
        return;
      }
      if (!range.Low.Present) bitmap.ClearAll();
      if (range.High.Present) {
        if (!access_.ScanRange(above, *beside.Bitmap)) {
          aborted_ = true;
          return;
        }
        bitmap.Or(*beside.Bitmap);
      }
      bitmap.Not();
      return;
    }
  }
  if (!access_.ScanRange(range, bitmap)) aborted_ = true;
}

void TBitmapBuilder::ScanLeaf(TRecordsBitmap& bitmap, const TExpToken& node,
                              const TIndexLeaf& leaf) {
  const TSelectedIndex index(access_, leaf.FieldNo, leaf.CaseInsensitive);
  if (!index) {
    aborted_ = true;  // the index went away since the analysis
    return;
  }
  const TFirstFieldKeys& keys = access_.SelectedKeys();
  const TStringAnswer answer = StringAnswer(keys, leaf);
  if (answer == AnswerNone) {
    PerRecord(bitmap, node, opNone);
    return;
  }
  TPooledBitmap candidates;
  candidates.Bitmap->Assign(bitmap);
  TPooledBitmap work;
  work.Bitmap->SetSize(bitmap.GetSize());
  for (size_t i = 0; i < leaf.Conditions.size(); ++i) {
    TRecordsBitmap& target = i == 0 ? bitmap : *work.Bitmap;
    ScanRange(target, keys.RangeOf(leaf.Conditions[i]));
    if (aborted_) return;
    if (i > 0) bitmap.Or(*work.Bitmap);
  }
  if (answer == AnswerSuperset) {
    // Decide the candidates inside the range record by record; the node of
    // a complemented leaf tells the opposite.
    bitmap.And(*candidates.Bitmap);
    ClearUnless(bitmap, node, !leaf.Complement);
    if (aborted_) return;
  }
  if (leaf.Complement) bitmap.Not();
}

void TBitmapBuilder::Combine(TRecordsBitmap& bitmap, const TExpToken& node) {
  // AND: the right side works only on the records that passed the left.
  // OR (answered fully from indexes): each side over every record.
  const bool conjunction = node.OpCode == opAnd;
  TPooledBitmap a;
  a.Bitmap->Assign(bitmap);
  Build(*a.Bitmap, *node.Left, node.OpCode);
  if (aborted_) return;
  if (conjunction) a.Bitmap->And(bitmap);
  TPooledBitmap b;
  b.Bitmap->Assign(*a.Bitmap);
  if (!conjunction) b.Bitmap->SetAll();
  Build(*b.Bitmap, *node.Right, node.OpCode);
  if (aborted_) return;
  if (conjunction) {
    b.Bitmap->And(*a.Bitmap);
  } else {
    b.Bitmap->Or(*a.Bitmap);
  }
  bitmap.Assign(*b.Bitmap);
}

void TBitmapBuilder::Build(TRecordsBitmap& bitmap, const TExpToken& node, uint8_t parent_code) {
  if (bitmap.GetSize() == 0 || aborted_) return;
  if (!ContainsColumn(node)) {
    if (filter_.PassesNode(node, nullptr, 0)) {
      bitmap.SetAll();
    } else {
      bitmap.ClearAll();
    }
    return;
  }
  if (!Usable(node, bitmap)) {
    PerRecord(bitmap, node, parent_code);
    return;
  }
  TIndexLeaf leaf;
  if (IndexLeafOf(node, leaf)) {
    ScanLeaf(bitmap, node, leaf);
    return;
  }
  if (node.Kind == nkUnary) {
    if (node.OpCode != opNot) {
      Build(bitmap, *node.Left, parent_code);
      return;
    }
    TPooledBitmap operand;
    operand.Bitmap->Assign(bitmap);
    Build(*operand.Bitmap, *node.Left, node.OpCode);
    if (aborted_) return;
    bitmap.Assign(*operand.Bitmap);
    bitmap.Not();
    return;
  }
  if (node.Kind == nkBinary && (node.OpCode == opAnd || node.OpCode == opOr)) {
    Combine(bitmap, node);
    return;
  }
  PerRecord(bitmap, node, parent_code);
}

}  // namespace

uint8_t AnalyseFilterOptimisation(TFilterIndexAccess& access, TExpToken& tree,
                                  const TOptimisationOptions& options) {
  TAnalyser(access, options).Analyse(tree);
  return tree.OptLevel;
}

void BuildFilterBitmap(TPreparedFilter& filter, TFilterIndexAccess& access,
                       const TOptimisationOptions& options, TRecordsBitmap& bitmap,
                       const TExpToken& node, bool& aborted, uint8_t parent_code) {
  aborted = false;
  TBitmapBuilder(filter, access, options, aborted).Build(bitmap, node, parent_code);
}

}  // namespace strata
