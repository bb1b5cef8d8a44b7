// TExpressionParser: the lexer and the recursive-descent parser of filter
// expressions, producing trees of pooled TExpToken nodes.
//
// Grammar, lowest precedence first (binary levels are left-associative):
//   1 or-term { OR or-term }            5 term { (+ | - | "||") term }
//   2 not-term { AND not-term }         6 factor { (* | /) factor }
//   3 [NOT] comparison                  7 [+ | -] primary
//   4 sum [comparison tail]             8 primary
//
// Every error raises the owner's engine error code with the table name, the
// detail name and a message ending in " in " + the context name. Nesting is
// bounded (kMaxNesting levels of parentheses and function arguments, trees at
// most kMaxTreeHeight nodes high), so that no text can exhaust the stack of
// the parser or of the passes that walk its trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/ExpToken.h"

namespace strata {

// Lexical classes; every other character is a class of its own code.
enum TLexClass : uint8_t {
  ltEnd = 0,
  ltSymbol = 1,
  ltBracketName = 2,
  ltSingleQuoted = 3,
  ltDoubleQuoted = 4,
  ltCharCode = 5,
  ltInteger = 6,
  ltFloat = 7,
};

// Constructs the parse context allows.
enum TParseFlags : uint8_t {
  pfAggregates = 1,
  pfAllColumns = 2,
  pfPredicates = 4,
  pfParameters = 8,
  pfSubSelects = 16,
};

// The error code and names every parse error carries.
struct TParseErrorContext {
  uint16_t ErrorCode = 0;
  std::string DetailName;
  std::string TableName;
  std::string ContextName;
};

class TExpressionParser {
 public:
  // Deepest nesting of parentheses and function arguments accepted.
  static constexpr int kMaxNesting = 128;
  // Highest tree accepted (long AND/OR/arithmetic chains).
  static constexpr size_t kMaxTreeHeight = 512;

  explicit TExpressionParser(const void* owner = nullptr) : owner_(owner) {}

  void SetContext(const TParseErrorContext& context) { context_ = context; }
  const TParseErrorContext& Context() const { return context_; }
  const void* Owner() const { return owner_; }

  // Drops any previous text and takes a private copy of text.
  void LoadText(std::string_view text);
  // Advances to the next token and returns its class.
  uint8_t NextToken();
  // The current token's text, delimiters removed and doubled quotes undone.
  std::string TokenText() const;
  // The current token is a symbol equal to word (ignoring case).
  bool TokenIsKeyword(std::string_view word) const;
  bool TokenIs(uint8_t token_class) const { return token_class_ == token_class; }
  // Offset of the current token in the loaded text.
  size_t TokenOffset() const { return token_start_; }

  // Parses one expression at the lowest precedence level from the current
  // token; the text after a complete expression is not examined.
  TExpTokenPtr Parse(uint8_t flags);

  // Raises the context's error with message + " in " + context name.
  [[noreturn]] void RaiseError(const std::string& message) const;
  // Raises prefix + current token text + "' in " + context name.
  [[noreturn]] void RaiseTokenError(std::string_view prefix) const;

 private:
  char CharAt(size_t position) const { return position < text_.size() ? text_[position] : '\0'; }
  void SkipBlanksAndComments();
  void ScanQuoted(char delimiter, uint8_t token_class, std::string_view missing_message);

  TExpTokenPtr ParseOr(uint8_t flags);
  TExpTokenPtr ParseAnd(uint8_t flags);
  TExpTokenPtr ParseNot(uint8_t flags);
  TExpTokenPtr ParseComparison(uint8_t flags);
  TExpTokenPtr ParsePredicate(TExpTokenPtr tested, uint8_t flags);
  TExpTokenPtr ParseSum(uint8_t flags);
  TExpTokenPtr ParseTerm(uint8_t flags);
  TExpTokenPtr ParseFactor(uint8_t flags);
  TExpTokenPtr ParsePrimary(uint8_t flags);
  TExpTokenPtr ParseSymbol(uint8_t flags);
  TExpTokenPtr ParseColumn(std::string name);
  TExpTokenPtr ParseConstantKeyword();
  TExpTokenPtr ParseFunction(uint8_t flags);
  TExpTokenPtr ParseAggregate(uint8_t flags);
  TExpTokenPtr ParseCurrent(uint8_t type, std::string_view keyword);
  void ParseCastType(TExpToken& cast, uint8_t flags);
  TExpTokenPtr ParseNumber();
  TExpTokenPtr ParseCharCode();

  // Requires the current token to be of the class (or, for the keyword
  // form, the keyword) and moves past it; otherwise raises prefix + token.
  void Expect(uint8_t token_class, std::string_view prefix);
  void ExpectKeyword(std::string_view word, std::string_view prefix);
  void ExpectRightParenthesis(std::string_view prefix) { Expect(')', prefix); }

  const void* owner_;
  TParseErrorContext context_;
  std::string text_;  // own copy; the lexer never reads past its end
  size_t position_ = 0;
  size_t token_start_ = 0;
  size_t quoted_end_ = 0;
  uint8_t token_class_ = ltEnd;
  int nesting_ = 0;
};

}  // namespace strata
