// TPreparedFilter: a filter expression parsed, typed, normalised and bound
// to one table's fields, ready to decide record after record.
//
// Preparation raises STRATA_INVALIDFILTER (10051, "Filter error for the table
// '%s' - %s") whose detail text is the parser's or the typing's message, or
// "filter expression must be a boolean expression". Deciding a record reads
// it through a TRecordColumnSource and allocates nothing once the node pool
// is warm (apart from BLOB contents and strings longer than the standard
// library keeps inline).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/ExpToken.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/RecordColumnSource.h"
#include "engine/files/FieldDescriptor.h"

namespace strata {

// The table a filter is prepared for.
struct TFilterTable {
  std::string TableName;
  std::vector<TFieldDescriptor> Fields;
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  TBlobReader BlobReader;  // needed only when the filter reads BLOB columns
};

inline constexpr const char* kFilterContextName = "filter expression";
inline constexpr const char* kFilterNotBooleanMessage =
    "filter expression must be a boolean expression";

class TPreparedFilter {
 public:
  TPreparedFilter(std::string_view text, TFilterTable table, const TFilterOptions& options);
  TPreparedFilter(const TPreparedFilter&) = delete;
  TPreparedFilter& operator=(const TPreparedFilter&) = delete;

  // Whether the record image (size bytes) passes the filter.
  bool Passes(const uint8_t* record, int size) { return PassesNode(*tree_, record, size); }
  // Whether a node of the filter's tree is TRUE for the record (a node
  // without columns needs no record).
  bool PassesNode(const TExpToken& node, const uint8_t* record, int size);
  // Whether the filter refers to no column (one evaluation decides for all).
  bool IsConstant() const { return !ContainsColumn(*tree_); }

  const TExpToken& Tree() const { return *tree_; }
  // The tree for optimisation, which marks and rearranges its nodes.
  TExpToken& MutableTree() { return *tree_; }
  const TFilterTable& Table() const { return table_; }
  const TFilterOptions& Options() const { return options_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  TFilterTable table_;
  TFilterOptions options_;
  TExpTokenPtr tree_;
  TRecordColumnSource columns_;
};

// Parses filter text into an untyped tree (10051 on a syntax error, text
// after a complete expression included).
TExpTokenPtr ParseFilterText(std::string_view text, std::string_view table_name);
// Offset in text of the token a syntax error names; npos when it parses.
size_t FilterSyntaxErrorOffset(std::string_view text);

}  // namespace strata
