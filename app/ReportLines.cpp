/*
 * Formats the report texts with fixed-width columns. ChangeLine builds the common detail-line
 * layout: a zero-padded well number, the UWI padded to 20, then a field or item label padded to
 * the width each public wrapper picks, followed by the old and new values.
 */
#include "app/ReportLines.h"

#include <cstdio>
#include <ctime>

namespace morvasync {

namespace {

// printf's "%-Ns": padded on the right, never cut.
std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// printf's "%7.7d": at least seven digits, zero-filled.
std::string WellNumberText(int32_t wsn) {
  char text[16];
  // The sign comes before the zero fill, so -42 prints as "-0000042"; 16 bytes hold any int32.
  std::snprintf(text, sizeof text, "%7.7d", wsn);
  return text;
}

constexpr size_t kUwiWidth = 20;
constexpr size_t kFieldNameWidth = 15;
constexpr size_t kItemLabelWidth = 20;

// For wsn 42, UWI "A", field "ELEV" and values "1" and "2", the line is "[0000042] A", 19 spaces,
// one space, "ELEV", 11 spaces, then " : 1 ==> 2".
std::string ChangeLine(int32_t wsn, std::string_view uwi, std::string_view what, size_t width,
                       std::string_view old_value, std::string_view new_value) {
  // Appended piece by piece: GCC 12 misreads "text" + std::string&& in
  // optimised builds (-Wrestrict).
  std::string line = "[";
  line += WellNumberText(wsn);
  line += "] ";
  line += PadRight(uwi, kUwiWidth);
  line += ' ';
  line += PadRight(what, width);
  line += " : ";
  line.append(old_value);
  line += " ==> ";
  line.append(new_value);
  return line;
}

}  // namespace

std::string FmtZ(double value) {
  // The comparison is exact: only the marker itself is blanked, and a value merely close to it
  // prints in full.
  if (value == NullValue) return {};
  // Large values need up to 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof text, "%.5f", value);
  return text;
}

std::string ReportTitleLine(int64_t now) {
  const std::time_t when = static_cast<std::time_t>(now);
  std::tm local{};
  // localtime_r fills this caller-owned tm instead of the static buffer that std::localtime
  // shares.
  localtime_r(&when, &local);
  char stamp[64];
  // strftime returns 0 when the text does not fit, so copying by the returned length never reads
  // past what it wrote.
  const size_t length = std::strftime(stamp, sizeof stamp, "%b %d, %Y : %H:%M", &local);
  return "MORVA(R) Project Synchronize       " + std::string(stamp, length);
}

std::string FieldChangeLine(int32_t wsn, std::string_view uwi, std::string_view field,
                            std::string_view old_value, std::string_view new_value) {
  return ChangeLine(wsn, uwi, field, kFieldNameWidth, old_value, new_value);
}

std::string ItemChangeLine(int32_t wsn, std::string_view uwi, std::string_view label,
                           std::string_view old_value, std::string_view new_value) {
  return ChangeLine(wsn, uwi, label, kItemLabelWidth, old_value, new_value);
}

std::string CountText(int64_t count) {
  return std::to_string(count);
}

}  // namespace morvasync
