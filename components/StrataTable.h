// TStrataTable: the table component: a table of a database by name, the
// index that orders its records, and key search on that index.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "components/StrataDBDataSet.h"

namespace strata {

// One value of a search key: an integer, a number, a flag or a text.
struct TKeyValue {
  TKeyValue(int32_t value) : Value(int64_t{value}) {}
  TKeyValue(int64_t value) : Value(value) {}
  TKeyValue(double value) : Value(value) {}
  TKeyValue(bool value) : Value(value) {}
  TKeyValue(const char* value) : Value(std::string(value)) {}
  TKeyValue(std::string value) : Value(std::move(value)) {}
  std::variant<int64_t, double, bool, std::string> Value;
};

class TStrataTable : public TStrataDBDataSet {
 public:
  static constexpr std::string_view kEngineVersion = "3.30";

  explicit TStrataTable(const void* owner = nullptr);
  ~TStrataTable() override;

  std::string GetEngineVersion() const { return std::string(kEngineVersion); }
  void SetEngineVersion(std::string_view) {}

  // Only while closed. A name with a directory part sets DatabaseName to
  // that directory and keeps the file name.
  const std::string& GetTableName() const { return table_name_; }
  void SetTableName(std::string_view value);
  bool GetExclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  // True after opening when the engine could only open the table read-only.
  bool GetReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

  // Empty: the primary index. Changing it while open keeps the current
  // record.
  const std::string& GetIndexName() const { return index_name_; }
  void SetIndexName(std::string_view value);
  // The index whose fields are these names, separated by ";".
  const std::string& GetIndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(std::string_view value);

  // Exact search on the leading fields of the current index; true when a
  // record was found, which then becomes the current record.
  bool FindKey(std::initializer_list<TKeyValue> values);
  bool FindKey(const std::vector<TKeyValue>& values);
  // Positions on the record with the key, or the next one after it.
  void FindNearest(const std::vector<TKeyValue>& values);

 protected:
  std::unique_ptr<TDataCursor> CreateCursor() override;

 private:
  bool Search(const std::vector<TKeyValue>& values, bool nearest);
  // IndexName and IndexFieldNames exclude each other: one of them is empty.
  void ChooseIndex(std::string name, std::string field_names);
  void SwitchIndex();
  // The index name for IndexFieldNames, or IndexName.
  std::string IndexToOpen(TDataCursor& cursor) const;

  std::string table_name_;
  std::string index_name_;
  std::string index_field_names_;
  bool exclusive_ = false;
  bool read_only_ = false;
};

}  // namespace strata
