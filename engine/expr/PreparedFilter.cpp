/*
 * Parses, type-checks, normalises and binds filter text for one table, then evaluates the bound
 * tree against record images. Both parse entry points go through ParseWhole, which raises when
 * tokens remain after the expression. FilterSyntaxErrorOffset catches that error and reports where
 * the parser stopped. Typing resolves each column against the table's fields before binding
 * converts constants toward those types. PassesNode points the shared column source at each record
 * before evaluating.
 */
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

// Parses one filter expression and requires the text to end with it: text
// left over (a misspelt operator, an unbalanced parenthesis) would otherwise
// be ignored and the filter would quietly select something else.
TExpTokenPtr ParseWhole(TExpressionParser& parser, std::string_view text) {
  parser.LoadText(text);
  parser.NextToken();
  TExpTokenPtr tree = parser.Parse(pfPredicates);
  if (!parser.TokenIs(ltEnd)) {
    parser.RaiseError("Unknown or unexpected symbol '" + parser.TokenText() + "' found");
  }
  return tree;
}

}  // namespace

TExpTokenPtr ParseFilterText(std::string_view text, std::string_view table_name) {
  TExpressionParser parser;
  parser.SetContext(FilterErrorContext(table_name));
  return ParseWhole(parser, text);
}

// The error context names no table, because only the offset is returned.
size_t FilterSyntaxErrorOffset(std::string_view text) {
  TExpressionParser parser;
  parser.SetContext(FilterErrorContext({}));
  try {
    ParseWhole(parser, text);
  } catch (const EStrataEngineError&) {
    // This is the offset of the token the parser was on when it raised.
    return parser.TokenOffset();
  }
  return std::string_view::npos;
}

// columns_ holds a reference to table_.Fields. This works because table_ is declared, and so moved
// in, before columns_ is built.
TPreparedFilter::TPreparedFilter(std::string_view text, TFilterTable table,
                                 const TFilterOptions& options)
    : text_(text),
      table_(std::move(table)),
      options_(options),
      columns_(table_.Fields, table_.TableName, table_.BlobReader) {
  TExpTokenPtr parsed = ParseFilterText(text, table_.TableName);
  TTypeCheckOptions typing;
  typing.Errors = FilterErrorContext(table_.TableName);
  // The resolver captures this to reach table_.Fields; a name with no matching field leaves the
  // column unresolved.
  typing.Resolver = [this](TExpToken& column) { return ResolveColumn(table_.Fields, column); };
  TypeCheckExpression(*parsed, typing);
  // A well-typed but non-boolean expression such as Price + 1 is rejected here with 10051.
  if (parsed->DataType != TypeBoolean) {
    RaiseEngineError(STRATA_INVALIDFILTER,
                     {.TableName = table_.TableName, .DetailText = kFilterNotBooleanMessage});
  }
  NormaliseFilter(*parsed);
  tree_ = BindFilter(*parsed, options_, table_.SortId, table_.LanguageId);
}

bool TPreparedFilter::PassesNode(const TExpToken& node, const uint8_t* record, int size) {
  // The column source is member state shared by every call, so each call rebinds it to this record
  // before evaluating.
  columns_.SetRecord(record, size);
  TEvaluationContext context;
  context.LanguageId = table_.LanguageId;
  context.SortId = table_.SortId;
  context.Columns = &columns_;
  return EvaluatesTrue(node, context);
}

}  // namespace strata
