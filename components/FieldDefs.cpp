/*
 * Maps the engine's field descriptors to the component's field definitions. ComponentType picks
 * the component type from the engine type and subtype. MapFieldDescriptor then fills in the name,
 * size, precision and flags, and keeps the whole descriptor. BuildFieldDefs runs every descriptor
 * through it in order, drops those without a component type and renames names already taken.
 */
#include "components/FieldDefs.h"

#include <string>

#include "components/DatabaseError.h"
#include "engine/base/PathText.h"

namespace strata {

namespace {

// The component type of an engine type and subtype; ftUnknown: no field.
TDataFieldType ComponentType(uint8_t type, uint8_t sub_type) {
  switch (type) {
    case TypeString:
      // SubFixed selects ftFixedChar for the string, byte and variable-byte engine types alike.
      return sub_type == SubFixed ? ftFixedChar : ftString;
    case TypeDate:
      return ftDate;
    case TypeBlob:
      switch (sub_type) {
        case SubMemo:
          return ftMemo;
        case SubFormattedMemo:
          return ftFmtMemo;
        case SubGraphic:
          return ftGraphic;
        case SubTypedBinary:
          return ftTypedBinary;
        // Any other BLOB subtype becomes a plain ftBlob.
        default:
          return ftBlob;
      }
    case TypeBoolean:
      return ftBoolean;
    case TypeSmallInt:
      return ftSmallint;
    case TypeInteger:
      return sub_type == SubAutoInc ? ftAutoInc : ftInteger;
    case TypeFloat:
      return sub_type == SubMoney ? ftCurrency : ftFloat;
    case TypeBcd:
      return ftBCD;
    case TypeBytes:
      return sub_type == SubFixed ? ftFixedChar : ftBytes;
    case TypeTime:
      return ftTime;
    case TypeTimestamp:
      return ftDateTime;
    case TypeWord:
      return ftWord;
    case TypeLongWord:
      // TypeLongWord has no component type of its own and becomes ftInteger.
      return ftInteger;
    case TypeVarBytes:
      return sub_type == SubFixed ? ftFixedChar : ftVarBytes;
    case TypeLargeInt:
    case kEngineTypeLargeIntAlt:
      return ftLargeint;
    case kEngineTypeAdt:
      return ftADT;
    case kEngineTypeArray:
      return ftArray;
    case kEngineTypeReference:
      return ftReference;
    case kEngineTypeDataSet:
      return ftDataSet;
    default:
      return ftUnknown;
  }
}

// Types whose definition carries the description's size.
bool TakesSize(TDataFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftBytes || type == ftVarBytes;
}

}  // namespace

bool IsBlobFieldType(TDataFieldType type) {
  return type == ftMemo || type == ftFmtMemo || type == ftGraphic || type == ftTypedBinary ||
         type == ftBlob;
}

std::optional<TDataFieldDef> MapFieldDescriptor(const TFieldDescriptor& descriptor) {
  const TDataFieldType type = ComponentType(descriptor.DataType, descriptor.SubType);
  if (type == ftUnknown) return std::nullopt;
  TDataFieldDef def;
  def.Name = descriptor.Name;
  def.DataType = type;
  // Other types keep Size 0, apart from ftBCD below.
  if (TakesSize(type)) def.Size = descriptor.Size;
  // For ftBCD, Size holds the number of decimals, and Precision is always kBcdPrecision.
  if (type == ftBCD) {
    def.Precision = kBcdPrecision;
    def.Size = descriptor.Decimals;
  }
  def.Required = descriptor.Required;
  def.Computed = descriptor.IsComputed;
  def.FieldNo = descriptor.FieldNo;
  // The whole descriptor is kept, because field objects decode and encode stored bytes by its
  // engine type, physical size and decimals.
  def.Descriptor = descriptor;
  return def;
}

std::vector<TDataFieldDef> BuildFieldDefs(const std::vector<TFieldDescriptor>& descriptors) {
  std::vector<TDataFieldDef> defs;
  // Names are compared without regard to case, so "Name" and "NAME" clash.
  auto taken = [&](const std::string& name) {
    for (const TDataFieldDef& def : defs) {
      if (SameTextIgnoringCase(def.Name, name)) return true;
    }
    return false;
  };
  for (const TFieldDescriptor& descriptor : descriptors) {
    std::optional<TDataFieldDef> def = MapFieldDescriptor(descriptor);
    // Descriptors without a component type are skipped and leave no gap in the list, while FieldNo
    // still carries the engine's number.
    if (!def) continue;
    const std::string base = def->Name;
    // Each suffix is added to the original name, counting up until the name is free. For example,
    // a third "Id" becomes "Id_2" when "Id" and "Id_1" are already taken.
    for (int n = 1; taken(def->Name); ++n) {
      def->Name = FormatText(texts::kUniqueNameFormat, {base, std::to_string(n)});
    }
    defs.push_back(std::move(*def));
  }
  return defs;
}

}  // namespace strata
