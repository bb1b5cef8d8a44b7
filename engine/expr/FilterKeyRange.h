// TKeyRange: the stretch of an index that one filter condition selects,
// expressed on the index's first field.
//
// A range holds two bounds, each the image of the first key segment (its
// presence byte and value bytes, as key images hold them) and whether keys
// equal to it belong to the range; a missing bound is open. Bounds are in
// the index's key order, so on a descending segment a ">" condition becomes
// a range below its constant. Prefix bounds of strings are padded with the
// lowest and highest characters of the table's character order map.
//
// NULL rules as evaluation applies them: a NULL key is the lowest value of
// its segment; string conditions treat it as the empty text (so "<" takes
// it in), other types leave it out of every condition but "IS NULL".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/expr/ExpToken.h"
#include "engine/files/IndexDescriptor.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexKeyLayout.h"
#include "engine/lang/LanguageCharMaps.h"

namespace strata {

struct TKeyBoundImage {
  bool Present = false;  // false: the range is open on this side
  bool Inclusive = true;
  std::vector<uint8_t> Segment;
};

struct TKeyRange {
  TKeyBoundImage Low;
  TKeyBoundImage High;
};

// A condition on the index's first field: a comparison code (opEqual to
// opLessEqual; opEqual with a NULL constant is IS NULL), or prBetween with
// a second constant. partial_length > 0 compares only that many leading
// characters of a string (a prefix). opNotEqual selects the keys of opEqual:
// the caller complements.
struct TKeyCondition {
  uint8_t Code = opEqual;
  const TExpToken* Value = nullptr;
  const TExpToken* HighValue = nullptr;  // BETWEEN only
  uint32_t PartialLength = 0;
};

// Encodes key segments of one index's first field and tests keys against
// ranges built from conditions.
class TFirstFieldKeys {
 public:
  TFirstFieldKeys(const TKeyContext& context, const TIndexDescriptor& index);

  // False when the index has no usable first field.
  bool Valid() const { return field_ != nullptr; }
  // Bytes of the first segment (presence byte and value).
  size_t SegmentSize() const { return layout_.KeyLength; }
  const TFieldDescriptor& Field() const { return *field_; }
  uint16_t LanguageId() const { return context_.LanguageId; }

  // The range of keys the condition selects.
  TKeyRange RangeOf(const TKeyCondition& condition) const;
  // Whether a full key image of the index lies in the range.
  bool InRange(const TKeyRange& range, const uint8_t* key) const;
  // Order of the first segments of two key images (or segment images).
  int CompareSegments(const uint8_t* a, const uint8_t* b) const { return layout_.Compare(a, b); }

 private:
  // The segment of a value (nullptr or a NULL value: the NULL segment);
  // pad > 0 fills the text after prefix_length characters with the lowest
  // (pad 1) or highest (pad 2) character of the order map.
  std::vector<uint8_t> Encode(const TExpToken* value, uint32_t prefix_length = 0,
                              int pad = 0) const;

  TKeyContext context_;
  TIndexDescriptor first_;  // the index cut to its first field
  TIndexKeyLayout layout_;
  const TFieldDescriptor* field_ = nullptr;
  TCharOrderMap map_{};
  bool reversed_ = false;  // key order runs against value order
};

}  // namespace strata
