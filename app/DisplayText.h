// Texts read from project settings files and project tables are bytes in
// the Windows ANSI code page the projects are written in, Windows-1252 (the
// code page of the tables' language 0). This turns them into characters for
// display; comparisons and stored values keep the bytes.
#pragma once

#include <string>
#include <string_view>

namespace morvasync {

// One UTF-16 character per byte of `text`.
std::u16string DisplayText(std::string_view text);

}  // namespace morvasync
