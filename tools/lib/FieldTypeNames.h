// The tool's names of field types: each name stands for one pair of engine
// type code and subtype code ("memo" is a BLOB with the memo subtype,
// "autoinc" an integer with the auto-increment subtype).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strata::tool {

struct TFieldTypeName {
  const char* Name;
  uint8_t Type;
  uint8_t SubType;
};

// Finds a type by its name (exact, lower case); false when unknown.
bool FieldTypeByName(std::string_view name, uint8_t& type, uint8_t& sub_type);
// The name of a stored (type, subtype) pair; a pair without a name of its own
// is named by its type alone, an unknown type "type <code>".
std::string FieldTypeName(uint8_t type, uint8_t sub_type);
// Every name, comma-separated (for messages).
std::string FieldTypeNameList();

const char* CompressionName(uint8_t compression);
bool CompressionByName(std::string_view name, uint8_t& compression);

}  // namespace strata::tool
