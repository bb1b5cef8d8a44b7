// New record images: a zeroed image (every field null) with the fields'
// default texts applied.
//
// Defaults are converted by the field's type from the engine's text forms:
// strings (cut to the field size, trailing blanks removed, case converted as
// the field asks, an empty text stays null), integers of every width (a text
// out of the field's range is not applied), floats, BCD values, booleans,
// dates, times and timestamps. The keywords CURRENT_DATE, CURRENT_TIME and
// CURRENT_TIMESTAMP (any case) take the clock: a date field today, a time
// field the time of day, a timestamp field CURRENT_TIMESTAMP the date and
// time, CURRENT_DATE today at midnight and CURRENT_TIME the time of day
// alone. BLOB and auto-increment fields have no default. A default that does
// not convert is skipped (the header check at open refuses such texts).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/files/FieldDescriptor.h"

namespace strata {

// A local date and time: day number (0001-01-01 is 1) and milliseconds
// since midnight.
struct TLocalClock {
  int32_t DayNumber = 0;
  int32_t Milliseconds = 0;
};

// The process's local time now.
TLocalClock LocalClockNow();

// Whether some field carries a default text.
bool HasFieldDefaults(const std::vector<TFieldDescriptor>& fields);

// Zeroes the image (record_size bytes) and applies the defaults. The clock
// is asked at most once, and only when a keyword needs it.
void InitRecordImage(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                     uint16_t sort_id, uint8_t* record, int record_size,
                     const std::function<TLocalClock()>& clock = LocalClockNow);

// Applies one field's default to the image; false when the field has none or
// its text does not convert.
bool ApplyFieldDefault(const TFieldDescriptor& field, uint16_t language_id, uint16_t sort_id,
                       uint8_t* record, int record_size, const std::function<TLocalClock()>& clock);

// A decimal text (optional sign, digits, optional point) as the stored BCD
// image with the given number of decimal places; false when it is no number
// or needs more digits than the image holds.
bool EncodeBcdText(std::string_view text, int decimals, uint8_t* bcd);

}  // namespace strata
