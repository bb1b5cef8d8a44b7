// Field definitions of a table component: the component field types and how
// the engine's field descriptions map onto them.
//
// Every engine field that has a component type becomes one definition, in
// field-number order; types without one (0, 14, 16, 17, 24 and above) make
// no field. Names are unique within a table: a name met again gets "_1",
// "_2", … appended until it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/FieldDescriptor.h"

namespace strata {

enum TDataFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftFixedChar,
  ftDate,
  ftMemo,
  ftFmtMemo,
  ftGraphic,
  ftTypedBinary,
  ftBlob,
  ftBoolean,
  ftSmallint,
  ftAutoInc,
  ftInteger,
  ftCurrency,
  ftFloat,
  ftBCD,
  ftBytes,
  ftTime,
  ftDateTime,
  ftWord,
  ftVarBytes,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
};

// Engine types of the structured kinds (ftADT .. ftDataSet) and the 64-bit
// type that has no name of its own in the engine.
inline constexpr uint8_t kEngineTypeLargeIntAlt = 19;
inline constexpr uint8_t kEngineTypeAdt = 20;
inline constexpr uint8_t kEngineTypeArray = 21;
inline constexpr uint8_t kEngineTypeReference = 22;
inline constexpr uint8_t kEngineTypeDataSet = 23;
// Precision of every BCD field definition.
inline constexpr int kBcdPrecision = 32;

struct TDataFieldDef {
  std::string Name;
  TDataFieldType DataType = ftUnknown;
  int Size = 0;       // characters or bytes; decimals for ftBCD
  int Precision = 0;  // ftBCD only
  bool Required = false;
  bool Computed = false;
  int FieldNo = 0;  // the engine's field number (1-based)
  TFieldDescriptor Descriptor;

  // Same name, type and storage: a field object of one serves the other.
  bool SameShape(const TDataFieldDef& other) const {
    return Name == other.Name && DataType == other.DataType && Size == other.Size &&
           Required == other.Required && Computed == other.Computed && FieldNo == other.FieldNo &&
           Descriptor.DataType == other.Descriptor.DataType &&
           Descriptor.SubType == other.Descriptor.SubType &&
           Descriptor.Offset == other.Descriptor.Offset &&
           Descriptor.PhysicalSize == other.Descriptor.PhysicalSize &&
           Descriptor.Decimals == other.Descriptor.Decimals;
  }
};

// The component type, size and precision of an engine field, or nothing
// when the engine type makes no field.
std::optional<TDataFieldDef> MapFieldDescriptor(const TFieldDescriptor& descriptor);

// The definitions of a table's fields, names made unique.
std::vector<TDataFieldDef> BuildFieldDefs(const std::vector<TFieldDescriptor>& descriptors);

bool IsBlobFieldType(TDataFieldType type);

// Room for the stored form of any field value (sizes are single bytes).
inline constexpr size_t kMaxStoredValueSize = 256;

}  // namespace strata
