// The texts of the synchronization report: the header, the report-only
// banner, the section frame and the detail lines that show a change. The
// report's texts are bytes in the tables' code page (Windows-1252); values
// read from the tables go in unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvasync {

inline constexpr const char* kReportFileName = "MORVASYNC.TXT";
inline constexpr const char* kEndOfReport = "End of Report";
inline constexpr const char* kProcessAborted = "###### PROCESS ABORTED ######";

// Every section starts with this banner followed by the section's tag.
inline const std::string kSectionBanner(53, '=');

// The missing-value marker of the project tables' floating-point fields.
inline constexpr double NullValue = 1.0E30;

// Empty text for exactly NullValue, else fixed-point with 5 decimals in the
// locale's notation.
std::string FmtZ(double value);

// "MORVA(R) Project Synchronize       mmm dd, yyyy : t" for the given time
// (seconds since 1970), in local time.
std::string ReportTitleLine(int64_t now);

// "[%7.7d] %-20s %-15s : %s ==> %s": a changed field of a record.
std::string FieldChangeLine(int32_t wsn, std::string_view uwi, std::string_view field,
                            std::string_view old_value, std::string_view new_value);

// "[%7.7d] %-20s %-20s : %s ==> %s": a changed value of an item.
std::string ItemChangeLine(int32_t wsn, std::string_view uwi, std::string_view label,
                           std::string_view old_value, std::string_view new_value);

// printf's "%d".
std::string CountText(int64_t count);

}  // namespace morvasync
