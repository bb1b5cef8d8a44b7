// The lexer half of TExpressionParser: tokens over the parser's own copy of
// the expression text.
#include <cctype>

#include "engine/base/EngineError.h"
#include "engine/expr/ExpressionParser.h"

namespace strata {

namespace {

constexpr uint8_t kLastBlank = 32;
// Bytes 128 to 254 may start or continue a symbol, so names can hold non-ASCII letters; byte 255
// cannot.
constexpr uint8_t kFirstHighByte = 128;
constexpr uint8_t kLastHighByte = 254;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHighByte(char c) {
  const auto u = static_cast<uint8_t>(c);
  return u >= kFirstHighByte && u <= kLastHighByte;
}
bool StartsSymbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || IsHighByte(c);
}
bool ContinuesSymbol(char c) {
  return StartsSymbol(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}
bool IsExponent(char c) {
  return c == 'E' || c == 'e';
}

// Removes one of each doubled quote character in quotes.
std::string Undouble(std::string_view text, std::string_view quotes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (quotes.find(text[i]) != std::string_view::npos && i + 1 < text.size() &&
        text[i + 1] == text[i]) {
      ++i;
    }
  }
  return out;
}

}  // namespace

// Resets every scanning field, so the next NextToken reads the first token of the new text.
void TExpressionParser::LoadText(std::string_view text) {
  // A zero byte ends the text, as in the zero-terminated copy it stands for.
  text_.assign(text.substr(0, text.find('\0')));
  position_ = 0;
  token_start_ = 0;
  quoted_end_ = 0;
  token_class_ = ltEnd;
  nesting_ = 0;
}

// Comments may follow one another with blanks between them. An unterminated comment moves the
// position to the end of the text and raises.
void TExpressionParser::SkipBlanksAndComments() {
  const auto skip_blanks = [&] {
    while (position_ < text_.size() && static_cast<uint8_t>(text_[position_]) >= 1 &&
           static_cast<uint8_t>(text_[position_]) <= kLastBlank) {
      ++position_;
    }
  };
  skip_blanks();
  while (CharAt(position_) == '/' && CharAt(position_ + 1) == '*') {
    const size_t close = text_.find("*/", position_ + 2);
    if (close == std::string::npos) {
      position_ = text_.size();
      RaiseError("Missing ending comment slash and asterisk");
    }
    position_ = close + 2;
    skip_blanks();
  }
}

// A doubled delimiter stays inside the literal, as in 'it''s'. Bracket names have no doubling and
// end at the first ]. quoted_end_ lies one past the closing delimiter.
void TExpressionParser::ScanQuoted(char delimiter, uint8_t token_class,
                                   std::string_view missing_message) {
  token_class_ = token_class;
  size_t p = position_ + 1;
  const bool doubles = delimiter != ']';
  for (;;) {
    if (p >= text_.size()) {
      // The message quotes what was read of the unterminated literal.
      RaiseError(std::string(missing_message) + text_.substr(position_ + 1) + "'");
    }
    if (text_[p] == delimiter) {
      if (doubles && CharAt(p + 1) == delimiter) {
        p += 2;
        continue;
      }
      break;
    }
    ++p;
  }
  quoted_end_ = p + 1;
  position_ = quoted_end_;
}

uint8_t TExpressionParser::NextToken() {
  SkipBlanksAndComments();
  token_start_ = position_;
  quoted_end_ = position_;
  const char c = CharAt(position_);
  if (position_ >= text_.size()) {
    token_class_ = ltEnd;
  } else if (StartsSymbol(c)) {
    token_class_ = ltSymbol;
    while (position_ < text_.size() && ContinuesSymbol(text_[position_])) ++position_;
  } else if (c == '#') {
    token_class_ = ltCharCode;
    ++position_;
    while (IsDigit(CharAt(position_))) ++position_;
  } else if (c == '\'') {
    ScanQuoted('\'', ltSingleQuoted, "Missing single quote after '");
  } else if (c == '"') {
    ScanQuoted('"', ltDoubleQuoted, "Missing double quote after '");
  } else if (c == '[') {
    ScanQuoted(']', ltBracketName, "Missing right bracket after '");
  } else if (IsDigit(c) || (c == '.' && IsDigit(CharAt(position_ + 1)))) {
    token_class_ = c == '.' ? ltFloat : ltInteger;
    if (c == '.') ++position_;
    while (IsDigit(CharAt(position_))) ++position_;
    const char after = CharAt(position_);
    if (token_class_ == ltInteger && (after == '.' || IsExponent(after))) token_class_ = ltFloat;
    if (token_class_ == ltFloat) {
      for (;;) {
        const char d = CharAt(position_);
        const bool sign =
            (d == '+' || d == '-') && position_ > 0 && IsExponent(text_[position_ - 1]);
        if (!(IsDigit(d) || d == '.' || IsExponent(d) || sign)) break;
        ++position_;
      }
    }
  } else {
    // Any other byte is a one-character token whose class is the byte itself, which the grammar
    // tests with TokenIs('(') and the like.
    token_class_ = static_cast<uint8_t>(c);
    ++position_;
  }
  return token_class_;
}

// Quoted tokens lose their outer delimiters. Bracket names are undoubled for both quote kinds.
std::string TExpressionParser::TokenText() const {
  switch (token_class_) {
    case ltSingleQuoted:
      return Undouble(
          std::string_view(text_).substr(token_start_ + 1, quoted_end_ - token_start_ - 2), "'");
    case ltDoubleQuoted:
      return Undouble(
          std::string_view(text_).substr(token_start_ + 1, quoted_end_ - token_start_ - 2), "\"");
    case ltBracketName:
      return Undouble(
          std::string_view(text_).substr(token_start_ + 1, quoted_end_ - token_start_ - 2), "'\"");
    default:
      return Undouble(std::string_view(text_).substr(token_start_, position_ - token_start_),
                      "'\"");
  }
}

// Only a symbol of exactly the word's length matches, and the comparison ignores case: "and"
// matches AND, but "ANDX" does not.
bool TExpressionParser::TokenIsKeyword(std::string_view word) const {
  if (token_class_ != ltSymbol || position_ - token_start_ != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text_[token_start_ + i])) !=
        std::toupper(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

void TExpressionParser::RaiseError(const std::string& message) const {
  const std::string detail = message + " in " + context_.ContextName;
  RaiseEngineError(
      context_.ErrorCode,
      {.TableName = context_.TableName, .FieldName = context_.DetailName, .DetailText = detail});
}

// Each prefix ends with an opening quote, which is closed here after the token's text.
void TExpressionParser::RaiseTokenError(std::string_view prefix) const {
  RaiseError(std::string(prefix) + TokenText() + "'");
}

}  // namespace strata
