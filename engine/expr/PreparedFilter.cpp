#include "engine/expr/PreparedFilter.h"

#include "engine/base/EngineError.h"
#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpressionEvaluator.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionTyping.h"

namespace strata {

namespace {

TParseErrorContext FilterErrorContext(std::string_view table_name) {
  TParseErrorContext context;
  context.ErrorCode = STRATA_INVALIDFILTER;
  context.TableName = std::string(table_name);
  context.ContextName = kFilterContextName;
  return context;
}

}  // namespace

TExpTokenPtr ParseFilterText(std::string_view text, std::string_view table_name) {
  TExpressionParser parser;
  parser.SetContext(FilterErrorContext(table_name));
  parser.LoadText(text);
  parser.NextToken();
  return parser.Parse(pfPredicates);
}

TPreparedFilter::TPreparedFilter(std::string_view text, TFilterTable table,
                                 const TFilterOptions& options)
    : text_(text),
      table_(std::move(table)),
      options_(options),
      columns_(table_.Fields, table_.TableName, table_.BlobReader) {
  TExpTokenPtr parsed = ParseFilterText(text, table_.TableName);
  TTypeCheckOptions typing;
  typing.Errors = FilterErrorContext(table_.TableName);
  typing.Resolver = [this](TExpToken& column) { return ResolveColumn(table_.Fields, column); };
  TypeCheckExpression(*parsed, typing);
  if (parsed->DataType != TypeBoolean) {
    RaiseEngineError(STRATA_INVALIDFILTER,
                     {.TableName = table_.TableName, .DetailText = kFilterNotBooleanMessage});
  }
  NormaliseFilter(*parsed);
  tree_ = BindFilter(*parsed, options_, table_.SortId, table_.LanguageId);
}

bool TPreparedFilter::PassesNode(const TExpToken& node, const uint8_t* record, int size) {
  columns_.SetRecord(record, size);
  TEvaluationContext context;
  context.LanguageId = table_.LanguageId;
  context.SortId = table_.SortId;
  context.Columns = &columns_;
  return EvaluatesTrue(node, context);
}

}  // namespace strata
