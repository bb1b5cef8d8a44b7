// Key images: the order-preserving byte image of a record's index fields.
//
// Per index field a presence byte (1 value, 0 null) and the value in the
// field's key width: integers, dates and times big-endian with the top bit
// inverted, booleans and words big-endian, doubles big-endian with the top bit
// set (value >= 0) or all bits inverted (negative), BCD as a 64-bit count of
// ten-thousandths, strings upper-cased for case-insensitive indexes and zero
// padded, other types raw. With language 0 a descending field of an ascending
// index has its whole segment inverted. Non-unique indexes append the row id
// (big-endian, top bit inverted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexDescriptor.h"
#include "engine/files/IndexKeyLayout.h"
#include "engine/files/RecordImage.h"

namespace strata {

// The table facts a key image depends on. Fields are the table's field
// descriptors in field-number order (Fields[i] describes field i + 1).
struct TKeyContext {
  const std::vector<TFieldDescriptor>* Fields = nullptr;
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
};

// The field descriptor of an index field, or nullptr when the number names no field.
const TFieldDescriptor* IndexField(const TKeyContext& context, uint16_t field_number);

// Key length from the sum of (key width + 1) over the fields: plus the row-id
// suffix when the index is not unique.
inline int KeyLengthFromFields(int key_sum, bool unique) {
  return key_sum + (unique ? 0 : kRowIdSuffixSize);
}

// Key length of an index: sum of (key width + 1) over its fields, plus the
// row-id suffix when not unique. -1 when a field is missing or not indexable.
int IndexKeyLength(const TKeyContext& context, const TIndexDescriptor& index);

// The comparison layout of slot `slot` described by `index`.
TIndexKeyLayout MakeKeyLayout(const TKeyContext& context, const TIndexDescriptor& index, int slot);

// Builds the key image of a record (record_size bytes) into key, which holds
// index.KeyLength bytes. Fields whose area lies outside the record count as null.
void BuildKeyImage(const TKeyContext& context, const TIndexDescriptor& index, const uint8_t* record,
                   size_t record_size, uint8_t* key);

// The "Sys Deleted" key of a record: its status byte and its row id.
void BuildSysDeletedKey(const uint8_t* record, uint8_t* key);

// Encodes a 32-bit row id as the order-preserving 4-byte key suffix.
void EncodeRowIdSuffix(int32_t row_id, uint8_t* out);

// A BCD record value (34-byte packed decimal) as a count of ten-thousandths,
// rounded half away from zero and saturated to the 64-bit range.
int64_t BcdToCurrency(const uint8_t* bcd);

}  // namespace strata
