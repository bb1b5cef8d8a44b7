/*
 * Checks one record image against its fields' Required, MinValue and MaxValue texts before it is
 * written. CheckRecordValues walks the descriptors in order over a private copy of the image. For
 * each stored field it tests the required flag, and for each non-BLOB field it asks
 * CompareWithText to parse the limit in the field's type and give a -1/0/1 order. A limit that
 * cannot be parsed yields false and is skipped. The first failing check returns its code with the
 * field's position.
 */
#include "engine/RecordValidation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/FieldTypes.h"
#include "engine/files/IndexKey.h"
#include "engine/files/RecordImage.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

// An empty text counts as blank, so an absent MinValue or MaxValue is never compared.
bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// A three-way order built from operator< alone.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Order of the field's value against the limit text, or false when the
// limit cannot be compared in the field's type.
bool CompareWithText(const TFieldDescriptor& field, uint16_t language_id, uint16_t sort_id,
                     const TRecordImage& image, std::string_view text, int& order) {
  try {
    switch (field.DataType) {
      case TypeString: {
        const std::string value = image.GetString(field);
        order = LanguageCompareStr(
            language_id, sort_id, reinterpret_cast<const uint8_t*>(value.data()), value.size(),
            reinterpret_cast<const uint8_t*>(text.data()), text.size(), false);
        // Folds the collation's result to -1, 0 or 1 so callers test its sign alone.
        order = Order(order, 0);
        return true;
      }
      case TypeSmallInt:
        // Every integer width is widened to int64_t, so a Word or LongWord value compares by value
        // even against a parsed limit such as -1.
        order = Order<int64_t>(image.GetSmallInt(field), ParseEngineInteger(text));
        return true;
      case TypeWord:
        order = Order<int64_t>(image.GetWord(field), ParseEngineInteger(text));
        return true;
      case TypeInteger:
        order = Order<int64_t>(image.GetInteger(field), ParseEngineInteger(text));
        return true;
      case TypeLongWord:
        order = Order<int64_t>(image.GetLongWord(field), ParseEngineInteger(text));
        return true;
      case TypeLargeInt:
        order = Order<int64_t>(image.GetLargeInt(field), ParseEngineInteger(text));
        return true;
      case TypeFloat:
        order = Order<double>(image.GetDouble(field), ParseEngineFloat(text));
        return true;
      case TypeBcd: {
        const TBcdImage bcd = image.GetBcd(field);
        // Both sides are compared as int64_t values from the engine's currency conversions.
        order = Order<int64_t>(BcdToCurrency(bcd.data()), ParseEngineCurrency(text));
        return true;
      }
      case TypeBoolean:
        order = Order<int>(image.GetBoolean(field) ? 1 : 0, ParseEngineBoolean(text) ? 1 : 0);
        return true;
      case TypeDate:
      case TypeTime:
      case TypeTimestamp: {
        double limit = 0;
        // Dates and times are stored as integers and timestamps as doubles; TextToDateValue
        // converts the limit to the matching value, and a false result leaves the limit unapplied.
        if (!TextToDateValue(text, field.DataType, limit)) return false;
        const double value = field.DataType == TypeTimestamp
                                 ? image.GetDouble(field)
                                 : static_cast<double>(image.GetInteger(field));
        order = Order<double>(value, limit);
        return true;
      }
      default:
        return false;
    }
  } catch (const EConvertError&) {
    return false;
  }
}

bool IsNullValue(const TFieldDescriptor& field, const TRecordImage& image) {
  if (image.IsNull(field)) return true;
  // An empty string is stored as null; a present flag over an empty text
  // is no value either.
  return field.DataType == TypeString && image.GetString(field).empty();
}

}  // namespace

bool HasValidityChecks(const std::vector<TFieldDescriptor>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const TFieldDescriptor& field) {
    return field.Required || !Blank(field.MinValue) || !Blank(field.MaxValue);
  });
}

TValidationFailure CheckRecordValues(const std::vector<TFieldDescriptor>& fields,
                                     uint16_t language_id, uint16_t sort_id, const uint8_t* record,
                                     int record_size) {
  // The image is only read; TRecordImage takes a writable pointer.
  std::vector<uint8_t> copy(record, record + record_size);
  const TRecordImage image(copy.data(), record_size);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = fields[i];
    // The auto-increment field is always present; computed fields are not
    // stored and BLOB values have no order.
    if (!field.OccupiesRecord()) continue;
    if (!image.FieldFits(field)) continue;
    const int index = static_cast<int>(i);
    // The required check runs before the BLOB skip, so a BLOB field can be required though it has
    // no limits. Example: a required string field holding an empty text returns STRATA_REQDERR
    // with its index.
    if (field.Required && IsNullValue(field, image)) return {STRATA_REQDERR, index};
    if (field.IsBlobField()) continue;
    int order = 0;
    // Min and max share order, and each limit is judged only when its CompareWithText succeeded.
    // Example: a SmallInt holding 5 with MinValue "10" gives order -1 and STRATA_MINVALERR.
    if (!Blank(field.MinValue) &&
        CompareWithText(field, language_id, sort_id, image, field.MinValue, order) && order < 0) {
      return {STRATA_MINVALERR, index};
    }
    if (!Blank(field.MaxValue) &&
        CompareWithText(field, language_id, sort_id, image, field.MaxValue, order) && order > 0) {
      return {STRATA_MAXVALERR, index};
    }
  }
  return {};
}

}  // namespace strata
