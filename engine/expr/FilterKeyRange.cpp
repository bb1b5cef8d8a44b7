/*
 * Builds key segment images for the first field of an index and turns filter conditions into
 * ranges over them. The constructor cuts the index to its first field, builds a key layout and the
 * table's character order map, and works out whether key order runs against value order. Encode
 * writes a value into a one-field record and keys it by the index's own rules. RangeOf picks the
 * bounds for a condition's code, NULLs, prefix and over-long text, and InRange tests a key against
 * both bounds.
 */
#include "engine/expr/FilterKeyRange.h"

#include <algorithm>
#include <string>

#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpValue.h"
#include "engine/files/RecordImage.h"

namespace strata {

namespace {

// These are the pad codes Encode takes: 1 pads a prefix with the lowest character of the order
// map, 2 with the highest.
enum TPad : int { PadNone = 0, PadLowest = 1, PadHighest = 2 };

// Stores a value (already of the field's type) into a record image.
void StoreValue(const TFieldDescriptor& field, const TExpToken& value, TRecordImage& image) {
  // Integer-like types go through IntegerValue, narrowed to the field's width; dates and times are
  // stored as 32-bit integers.
  switch (field.DataType) {
    case TypeBoolean:
      image.SetBoolean(field, IntegerValue(value) != 0);
      break;
    case TypeSmallInt:
      image.SetSmallInt(field, static_cast<int16_t>(IntegerValue(value)));
      break;
    case TypeWord:
      image.SetWord(field, static_cast<uint16_t>(IntegerValue(value)));
      break;
    case TypeInteger:
    case TypeDate:
    case TypeTime:
      image.SetInteger(field, static_cast<int32_t>(IntegerValue(value)));
      break;
    case TypeLargeInt:
      image.SetLargeInt(field, IntegerValue(value));
      break;
    case TypeFloat:
    case TypeTimestamp:
      image.SetDouble(field,
                      value.DataType == TypeTimestamp ? TimestampOf(value) : DoubleValue(value));
      break;
    // The value is re-encoded at the field's own decimals through a temporary token, and its BCD
    // bytes are then copied into the record.
    case TypeBcd: {
      TExpToken bcd;
      bcd.DataType = TypeBcd;
      bcd.Scale = field.Decimals;
      PutCurrency(bcd, CurrencyValue(value));
      TBcdImage stored{};
      std::copy_n(bcd.Value(), stored.size(), stored.begin());
      image.SetBcd(field, stored);
      break;
    }
    default:
      // Any other type copies the value's raw bytes, cut to the field's physical size.
      image.SetRaw(field, std::string_view(reinterpret_cast<const char*>(value.Value()),
                                           std::min<size_t>(value.ValueSize, field.PhysicalSize)));
      break;
  }
}

}  // namespace

TFirstFieldKeys::TFirstFieldKeys(const TKeyContext& context, const TIndexDescriptor& index)
    : context_(context), first_(index) {
  // With no first field, or one that is missing or not indexable, field_ stays null and Valid()
  // reports false.
  if (index.FieldCount < 1) return;
  field_ = IndexField(context_, index.FieldNumbers[0]);
  if (!field_ || !IsIndexableType(field_->DataType)) {
    field_ = nullptr;
    return;
  }
  first_.FieldCount = 1;
  first_.Unique = true;
  // The key length is one presence byte plus the value width of the key.
  first_.KeyLength = static_cast<uint16_t>(1 + KeyWidth(field_->DataType, field_->Size));
  layout_ = MakeKeyLayout(context_, first_, kPrimaryIndexSlot);
  GetCharOrderMap(context_.LanguageId, context_.SortId, map_);
  // NULL keys come first in value order: where they land tells the direction.
  TExpToken sample;
  sample.DataType = field_->DataType;
  sample.ValueSize = field_->PhysicalSize;
  // Any non-NULL value serves as the sample here.
  sample.Put<uint8_t>(1);
  reversed_ = layout_.Compare(Encode(nullptr).data(), Encode(&sample).data()) > 0;
}

std::vector<uint8_t> TFirstFieldKeys::Encode(const TExpToken* value, uint32_t prefix_length,
                                             int pad) const {
  // A one-field record holding the value, keyed by the index's own rules.
  TFieldDescriptor field = *field_;
  // The field is renumbered 1 at the first field offset, so the key builder reads it from this
  // small record.
  field.FieldNo = 1;
  field.Offset = kRecordOffFields;
  std::vector<uint8_t> record(kRecordOffFields + 1 + field.PhysicalSize, 0);
  TRecordImage image(record.data(), static_cast<int>(record.size()));
  if (value && !value->IsNull) {
    if (field.DataType == TypeString) {
      std::string text(value->StrView());
      // For example, prefix length 3 on "ABCDE" with a field size of 10 keeps "ABC" and adds 7 pad
      // characters.
      if (pad != PadNone) {
        text.resize(std::min<size_t>(prefix_length, text.size()));
        text.resize(field.Size, static_cast<char>(pad == PadLowest ? map_[0] : map_[255]));
      }
      // Unpadded text longer than the field is cut to the field size.
      text.resize(std::min<size_t>(text.size(), field.Size));
      image.SetRaw(field, text);
    } else {
      StoreValue(field, *value, image);
    }
  }
  std::vector<TFieldDescriptor> fields{field};
  TKeyContext context = context_;
  context.Fields = &fields;
  TIndexDescriptor index = first_;
  index.FieldNumbers[0] = 1;
  std::vector<uint8_t> key(first_.KeyLength, 0);
  BuildKeyImage(context, index, record.data(), record.size(), key.data());
  return key;
}

TKeyRange TFirstFieldKeys::RangeOf(const TKeyCondition& condition) const {
  TKeyRange range;
  const bool text = field_->DataType == TypeString;
  const auto bound = [](std::vector<uint8_t> segment, bool inclusive) {
    return TKeyBoundImage{true, inclusive, std::move(segment)};
  };
  const auto is_null = [](const TExpToken* value) { return !value || value->IsNull; };
  const TExpToken* v = condition.Value;
  // Not-equal takes the same range as equal, and the caller complements it.
  const uint8_t code =
      condition.Code == opNotEqual ? static_cast<uint8_t>(opEqual) : condition.Code;
  // A text longer than the field: no key equals it, and its cut form stands
  // just below it.
  const size_t length = text && !is_null(v) ? v->StrView().size() : 0;
  const bool too_long = length > field_->Size;
  if (condition.PartialLength > 0 && !is_null(v)) {
    // Low and High are the same exclusive NULL segment, so InRange rejects every key.
    if (condition.PartialLength > field_->Size) {
      range.Low = bound(Encode(nullptr), false);
      range.High = range.Low;  // empty: no key holds so long a prefix
    } else {
      range.Low = bound(Encode(v, condition.PartialLength, PadLowest), true);
      range.High = bound(Encode(v, condition.PartialLength, PadHighest), true);
    }
  } else if (!text && (is_null(v) || (code == prBetween && is_null(condition.HighValue))) &&
             code != opEqual) {
    // Evaluation gives FALSE for one NULL operand and compares two NULLs as
    // equal zeros: only the NULL keys can pass, and only where the operator
    // holds for equal values.
    const bool takes_null = code == opGreaterEqual || code == opLessEqual ||
                            (code == prBetween && is_null(v) && is_null(condition.HighValue));
    range.Low = bound(Encode(nullptr), takes_null);
    range.High = range.Low;
  } else {
    switch (code) {
      case opEqual:
        // For example, with field size 5 the text "ABCDEF" is encoded as "ABCDE". The bound is
        // then exclusive, so the range is empty.
        range.Low = bound(Encode(v), !too_long);
        range.High = range.Low;
        break;
      case opGreater:
      case opGreaterEqual:
        // A cut constant sorts just below the real value, so ">=" must also exclude the cut form
        // itself.
        range.Low = bound(Encode(v), code == opGreaterEqual && !too_long);
        break;
      case opLess:
      case opLessEqual:
        // Non-NULL values start just after the NULL key; strings take NULL
        // as the empty text.
        range.Low = bound(Encode(nullptr), text);
        // A cut constant makes "<" include the cut form, because every key equal to it is below
        // the real value.
        range.High = bound(Encode(v), code == opLessEqual || too_long);
        break;
      case prBetween:
        // A cut high bound still takes every key up to it.
        range.Low = bound(Encode(v), !too_long);
        range.High = bound(Encode(condition.HighValue), true);
        break;
      // Any other code leaves both bounds absent, which is the whole index.
      default:
        break;
    }
  }
  // On a reversed segment the bounds swap, so Low is always the lower key image.
  if (reversed_) std::swap(range.Low, range.High);
  return range;
}

bool TFirstFieldKeys::InRange(const TKeyRange& range, const uint8_t* key) const {
  if (range.Low.Present) {
    const int c = layout_.Compare(key, range.Low.Segment.data());
    // A key equal to an exclusive bound is outside the range; an absent bound is skipped entirely.
    if (c < 0 || (c == 0 && !range.Low.Inclusive)) return false;
  }
  if (range.High.Present) {
    const int c = layout_.Compare(key, range.High.Segment.data());
    if (c > 0 || (c == 0 && !range.High.Inclusive)) return false;
  }
  return true;
}

}  // namespace strata
