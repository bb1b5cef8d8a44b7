// Looking up item definitions (a "ZFLDDEF" table: zone number ZID, item
// number FID, NAME, SOURCE code) by what users see of an item: its zone,
// its name and its source code.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/StrataTable.h"

namespace morvasync {

// The item definitions, their index in item-number order (FID, then ZID),
// and the value records of the items per well (primary index FID, WSN).
inline constexpr const char* kItemDefinitionTable = "ZFLDDEF";
inline constexpr const char* kItemOrderIndex = "FidZidKey";
inline constexpr const char* kValueTable = "ZDATA";

// The FID of the first definition, from the table's first record on, whose
// ZID is `zone` and whose NAME and SOURCE equal the texts ignoring the case
// of the letters A to Z; 0 when there is none. The table is left on the
// record found, or at its end.
int32_t FindFid(strata::TStrataTable& definitions, int32_t zone, std::string_view item_name,
                std::string_view source_code);

}  // namespace morvasync
