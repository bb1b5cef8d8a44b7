// Helpers shared by the expression tests: a small table of typed fields with
// record images to fill, a printer for trees, and shortcuts that parse, type
// and evaluate texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/expr/ExpValue.h"
#include "engine/expr/ExpressionEvaluator.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionTyping.h"
#include "engine/expr/PreparedFilter.h"
#include "engine/files/DataFile.h"
#include "engine/files/DataFileTestSupport.h"
#include "engine/files/RecordImage.h"
#include "engine/lang/TextForms.h"

namespace strata::expr_testing {

// The fields of the test table, laid out as a data file would.
inline std::vector<TFieldDescriptor> TestFields() {
  using testing_support::MakeField;
  std::vector<TFieldDescriptor> fields = {MakeField("ZID", TypeInteger),
                                          MakeField("X", TypeInteger),
                                          MakeField("NAME", TypeString, 20),
                                          MakeField("CITY", TypeString, 20),
                                          MakeField("ACTIVE", TypeBoolean),
                                          MakeField("D", TypeDate),
                                          MakeField("T", TypeTime),
                                          MakeField("TS", TypeTimestamp),
                                          MakeField("F", TypeFloat),
                                          MakeField("AMOUNT", TypeBcd),
                                          MakeField("BIG", TypeLargeInt),
                                          MakeField("S", TypeSmallInt),
                                          MakeField("NOTE", TypeBlob, 0, SubMemo),
                                          MakeField("RAW", TypeBytes, 4),
                                          MakeField("First Name", TypeString, 10)};
  fields[9].Decimals = 2;  // AMOUNT
  TDataFile::LayOutFields(fields);
  return fields;
}

// One record image of the test table; every field starts NULL.
class TTestRecord {
 public:
  explicit TTestRecord(const std::vector<TFieldDescriptor>& fields)
      : fields_(fields), data_(static_cast<size_t>(RecordSize(fields)), 0) {}

  static int RecordSize(const std::vector<TFieldDescriptor>& fields) {
    int size = kRecordOffFields;
    for (const auto& f : fields) size = std::max(size, f.Offset + 1 + f.PhysicalSize);
    return size;
  }
  TRecordImage Image() { return TRecordImage(data_.data(), static_cast<int>(data_.size())); }
  const TFieldDescriptor& F(const std::string& name) const {
    for (const auto& f : fields_) {
      if (f.Name == name) return f;
    }
    throw std::logic_error("no field " + name);
  }
  TTestRecord& Int(const std::string& name, int32_t v) {
    Image().SetInteger(F(name), v);
    return *this;
  }
  TTestRecord& Str(const std::string& name, const std::string& v) {
    Image().SetString(F(name), v);
    return *this;
  }
  TTestRecord& Bool(const std::string& name, bool v) {
    Image().SetBoolean(F(name), v ? 1 : 0);
    return *this;
  }
  TTestRecord& Date(const std::string& name, const std::string& text) {
    Image().SetDate(F(name), ParseEngineDate(text));
    return *this;
  }
  TTestRecord& Time(const std::string& name, const std::string& text) {
    Image().SetTime(F(name), ParseEngineTime(text));
    return *this;
  }
  TTestRecord& Double(const std::string& name, double v) {
    Image().SetDouble(F(name), v);
    return *this;
  }
  TTestRecord& Null(const std::string& name) {
    Image().SetNull(F(name));
    return *this;
  }
  const uint8_t* Data() const { return data_.data(); }
  int Size() const { return static_cast<int>(data_.size()); }

 private:
  const std::vector<TFieldDescriptor>& fields_;
  std::vector<uint8_t> data_;
};

// A compact text of a tree: constants as written, columns by name, operator
// nodes as (op operands...).
inline std::string Describe(const TExpToken& n) {
  switch (n.Kind) {
    case nkColumn:
      return n.CorrelationName.empty() ? n.ColumnName : n.CorrelationName + "." + n.ColumnName;
    case nkConstant:
      if (n.DataType == TypeString) return "'" + std::string(n.StrView()) + "'";
      return n.Text;
    default:
      break;
  }
  std::string out = "(" + n.Text;
  if (n.Left) out += " " + Describe(*n.Left);
  if (n.Right) out += " " + Describe(*n.Right);
  for (const auto& arg : n.Args) out += " " + Describe(*arg);
  return out + ")";
}

// A named text and what it must give (a message, a tree, a value).
struct TTextCase {
  const char* Text;
  const char* Expected;
};

// "column = 0 OR column = 1 OR ... column = n-1": a flat chain whose tree is
// n levels high.
inline std::string OrChain(const std::string& column, int n) {
  std::string text = column + " = 0";
  for (int i = 1; i < n; ++i) text += " OR " + column + " = " + std::to_string(i);
  return text;
}

inline TParseErrorContext FilterErrors() {
  TParseErrorContext context;
  context.ErrorCode = STRATA_INVALIDFILTER;
  context.TableName = "ZDATA";
  context.ContextName = "filter expression";
  return context;
}

inline TExpTokenPtr ParseText(const std::string& text, uint8_t flags = pfPredicates) {
  TExpressionParser parser;
  parser.SetContext(FilterErrors());
  parser.LoadText(text);
  parser.NextToken();
  return parser.Parse(flags);
}

// The engine error the action raises, if any.
template <typename TAction>
std::optional<EStrataEngineError> ErrorOf(TAction&& action) {
  try {
    action();
  } catch (const EStrataEngineError& e) {
    return e;
  }
  return std::nullopt;
}

// The DetailText of the engine error the action raises ("" when none).
template <typename TAction>
std::string DetailOf(TAction&& action) {
  const std::optional<EStrataEngineError> error = ErrorOf(action);
  return error ? error->DetailText : "";
}

// Parses and types a text against the test fields.
inline TExpTokenPtr TypedText(const std::string& text,
                              const std::vector<TFieldDescriptor>& fields = TestFields()) {
  TExpTokenPtr tree = ParseText(text);
  TTypeCheckOptions options;
  options.Errors = FilterErrors();
  options.Resolver = [&fields](TExpToken& column) { return ResolveColumn(fields, column); };
  TypeCheckExpression(*tree, options);
  return tree;
}

// The value of a column-free text.
inline TExpTokenPtr Evaluate(const std::string& text, uint16_t language_id = 0) {
  TExpTokenPtr tree = TypedText(text);
  TEvaluationContext context;
  context.LanguageId = language_id;
  return EvaluateExpression(*tree, context);
}

inline TFilterTable TestTable(uint16_t language_id = 0) {
  TFilterTable table;
  table.TableName = "ZDATA";
  table.Fields = TestFields();
  table.LanguageId = language_id;
  return table;
}

}  // namespace strata::expr_testing
