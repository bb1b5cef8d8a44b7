/*
 * Translates between the tool's type and compression names and the engine's codes by linear scans
 * of constant tables. kTypeNames serves both directions and the name list; kStoredOnlyNames is
 * read only when naming a stored type, so FieldTypeByName never accepts its names.
 */
#include "tools/lib/FieldTypeNames.h"

#include "engine/base/FieldTypes.h"
#include "engine/files/IndexDescriptor.h"

namespace strata::tool {

namespace {

// Pairs with a subtype come before the plain type so that the plain type is
// the fallback for unnamed subtypes.
constexpr TFieldTypeName kTypeNames[] = {
    {"string", TypeString, SubNone},     {"date", TypeDate, SubNone},
    {"memo", TypeBlob, SubMemo},         {"graphic", TypeBlob, SubGraphic},
    {"blob", TypeBlob, SubBinary},       {"boolean", TypeBoolean, SubNone},
    {"smallint", TypeSmallInt, SubNone}, {"autoinc", TypeInteger, SubAutoInc},
    {"integer", TypeInteger, SubNone},   {"money", TypeFloat, SubMoney},
    {"float", TypeFloat, SubNone},       {"bcd", TypeBcd, SubNone},
    {"bytes", TypeBytes, SubNone},       {"varbytes", TypeVarBytes, SubNone},
    {"time", TypeTime, SubNone},         {"timestamp", TypeTimestamp, SubNone},
    {"word", TypeWord, SubNone},         {"largeint", TypeLargeInt, SubNone},
};

// Names of stored types the schema does not offer.
constexpr TFieldTypeName kStoredOnlyNames[] = {
    {"longword", TypeLongWord, SubNone},
    {"extended", TypeExtended, SubNone},
};

// Pairs a compression name with the engine's compression code, for lookups in both directions.
struct TCompressionName {
  const char* Name;
  uint8_t Compression;
};
constexpr TCompressionName kCompressionNames[] = {
    {"none", CompressNone},
    {"dup", CompressDupByte},
    {"trail", CompressTrailByte},
    {"full", CompressFull},
};

}  // namespace

// Exact, case-sensitive comparison; the first entry with the name wins.
bool FieldTypeByName(std::string_view name, uint8_t& type, uint8_t& sub_type) {
  for (const TFieldTypeName& entry : kTypeNames) {
    if (name == entry.Name) {
      type = entry.Type;
      sub_type = entry.SubType;
      return true;
    }
  }
  return false;
}

std::string FieldTypeName(uint8_t type, uint8_t sub_type) {
  // First an exact (type, subtype) match, so TypeFloat with SubMoney gives "money".
  for (const TFieldTypeName& entry : kTypeNames) {
    if (entry.Type == type && entry.SubType == sub_type) return entry.Name;
  }
  // A BLOB of another subtype is still a BLOB; other subtypes name their type.
  for (const TFieldTypeName& entry : kTypeNames) {
    // For an unnamed subtype the type's plain entry is taken, so an integer with an unknown
    // subtype is "integer", not "autoinc"; for a BLOB the first BLOB entry matches and the answer
    // is forced to "blob".
    if (entry.Type == type && (entry.SubType == SubNone || type == TypeBlob)) {
      return type == TypeBlob ? "blob" : entry.Name;
    }
  }
  for (const TFieldTypeName& entry : kStoredOnlyNames) {
    if (entry.Type == type) return entry.Name;
  }
  // A code in no table is named by its number, e.g. "type 200".
  return "type " + std::to_string(type);
}

std::string FieldTypeNameList() {
  std::string list;
  // Names follow table order, starting "string, date, memo".
  for (const TFieldTypeName& entry : kTypeNames) {
    if (!list.empty()) list += ", ";
    list += entry.Name;
  }
  return list;
}

const char* CompressionName(uint8_t compression) {
  for (const TCompressionName& entry : kCompressionNames) {
    if (entry.Compression == compression) return entry.Name;
  }
  return "unknown";
}

bool CompressionByName(std::string_view name, uint8_t& compression) {
  for (const TCompressionName& entry : kCompressionNames) {
    if (name == entry.Name) {
      compression = entry.Compression;
      return true;
    }
  }
  return false;
}

}  // namespace strata::tool
