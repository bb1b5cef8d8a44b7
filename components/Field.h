// TField: one field of a dataset's current record.
//
// A field reads and writes the stored form of its value in the record buffer
// its dataset chooses for the present state (TDataSet::GetFieldData and
// SetFieldData) and converts between that form and the type asked for. A
// null field reads as empty text, 0, 0.0 or false whatever its type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "components/FieldDefs.h"

namespace strata {

class TDataSet;

class TField {
 public:
  using TFieldNotifyEvent = std::function<void(TField&)>;

  TField(TDataSet& dataset, TDataFieldDef def);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet& DataSet() const { return dataset_; }
  const std::string& FieldName() const { return def_.Name; }
  TDataFieldType DataType() const { return def_.DataType; }
  int Size() const { return def_.Size; }
  int FieldNo() const { return def_.FieldNo; }
  bool Required() const { return def_.Required; }
  const TDataFieldDef& Def() const { return def_; }
  bool IsBlob() const { return IsBlobFieldType(def_.DataType); }

  // Auto-increment and computed fields start read-only.
  bool ReadOnly = false;
  std::string DisplayLabel;
  // Called before a value is stored (may raise to refuse it) and after.
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

  bool IsNull() const;
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;

  // Empty text stores null in every non-text field.
  void SetAsString(std::string_view value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double value);
  void Clear();

 private:
  // A value in the kind the field keeps it: integers, doubles (dates and
  // times as date-time doubles), booleans or bytes.
  using TValue = std::variant<int64_t, double, bool, std::string>;

  std::optional<TValue> Read() const;
  void Write(const std::optional<TValue>& value);
  // The stored bytes of a value of this field's type.
  void Encode(const TValue& value, uint8_t* out) const;
  // The value as text; dates are not told apart here (AsString does).
  static std::string TextOf(const TValue& value);
  int64_t ToInteger(const TValue& value) const;
  double ToFloat(const TValue& value) const;
  [[noreturn]] void InvalidValue(std::string_view text) const;

  TDataSet& dataset_;
  TDataFieldDef def_;
};

}  // namespace strata
