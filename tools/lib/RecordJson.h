// Field values of record images in the tool's JSON and CSV forms, both ways.
//
// Forms (the same for dump, load and apply):
//   string, memo BLOB        text converted between the table's code page and UTF-8
//   smallint, integer, word, long word, largeint, auto-increment   JSON integer
//   float, money             JSON number, shortest form that reads back as the
//                            same double; NaN and infinities as "NaN",
//                            "Infinity", "-Infinity"
//   BCD                      decimal string with the stored decimal places ("12.50")
//   boolean                  true / false
//   date                     "YYYY-MM-DD"
//   time                     "HH:MM:SS.mmm"
//   timestamp                "YYYY-MM-DD HH:MM:SS.mmm"
//   bytes, varbytes, other BLOBs, extended and unknown types   {"base64": "..."}
//                            (the stored bytes unchanged)
//   NULL (and an empty BLOB) null
// CSV uses the same texts: null is an empty cell, base64 values are the bare
// base64 text.
//
// Reading never shortens or rounds a value silently: a text longer than the
// field, a character the code page lacks, a number outside the field's range
// or with more decimal places than a BCD field keeps raises
// ERecordValueError naming the field.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/files/FieldDescriptor.h"
#include "engine/files/RecordImage.h"
#include "tools/lib/CodePageText.h"

namespace strata::tool {

// Field order matters in the output, so objects keep their insertion order.
using TJson = nlohmann::ordered_json;

// A JSON value that does not fit its field.
class ERecordValueError : public std::runtime_error {
 public:
  explicit ERecordValueError(const std::string& message) : std::runtime_error(message) {}
};

class TRecordJson {
 public:
  TRecordJson(uint16_t language_id, uint16_t sort_id);

  // Whether a BLOB field holds text (memo and formatted memo).
  static bool IsTextBlob(const TFieldDescriptor& field);

  // The value of a field that is not a BLOB field.
  TJson FieldValue(const TFieldDescriptor& field, const TRecordImage& image) const;
  // The value of a BLOB field from its contents; empty contents are null.
  TJson BlobValue(const TFieldDescriptor& field, const std::string& contents) const;

  // Sets a field that is not a BLOB field; null clears it.
  void SetFieldValue(const TFieldDescriptor& field, const TJson& value, TRecordImage& image) const;
  // The contents to store in a BLOB field; an empty string for null.
  std::string BlobContents(const TFieldDescriptor& field, const TJson& value) const;

  // The CSV cell of a value (quoted when it holds a comma, quote or line break).
  static std::string CsvCell(const TJson& value);

 private:
  std::string TextToTable(const TFieldDescriptor& field, const TJson& value) const;

  TCodePageText code_page_;
  uint16_t language_id_;
  uint16_t sort_id_;
};

// Text forms of the stored date, time and timestamp values, and their readers
// (false when the text is not such a value).
std::string DateText(int32_t day_number);
std::string TimeText(int32_t milliseconds);
std::optional<std::string> TimestampText(double timestamp);
bool ReadDateText(const std::string& text, int32_t& day_number);
bool ReadTimeText(const std::string& text, int32_t& milliseconds);
bool ReadTimestampText(const std::string& text, double& timestamp);

// The decimal text of a stored BCD image ("-12.50").
std::string BcdText(const TBcdImage& bcd);

}  // namespace strata::tool
