// Field checks of a record image before it is written: required fields,
// minimum and maximum values.
//
// Every check reads the field descriptors' texts (Required, MinValue,
// MaxValue) and compares in the field's type: strings under the table
// language's collation, numbers numerically, dates, times and timestamps
// after converting the text. A null value compares as its zero bytes (0, an
// empty string). An empty string counts as null for the required check. A
// limit text that does not convert for the field's type is not applied (the
// header check at open refuses such texts). Fields are checked in
// field-number order and the first failure is the answer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/FieldDescriptor.h"

namespace strata {

// The first failing field of a record: Code 0 when every check passed;
// otherwise STRATA_REQDERR, STRATA_MINVALERR or STRATA_MAXVALERR and the
// 0-based position of the field in the descriptor list.
struct TValidationFailure {
  TEngineErrorCode Code = static_cast<TEngineErrorCode>(0);
  int FieldIndex = -1;
  bool Failed() const { return Code != 0; }
};

// Whether some field carries a required flag, a minimum or a maximum.
bool HasValidityChecks(const std::vector<TFieldDescriptor>& fields);

// Checks the record image (record_size bytes) against its fields.
TValidationFailure CheckRecordValues(const std::vector<TFieldDescriptor>& fields,
                                     uint16_t language_id, uint16_t sort_id, const uint8_t* record,
                                     int record_size);

}  // namespace strata
