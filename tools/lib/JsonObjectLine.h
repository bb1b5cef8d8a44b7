// TJsonObjectLine: the members of one JSON text that holds an object, read
// through the parser's event (SAX) interface into buffers that are reused
// line after line, without building a document for the object itself.
//
// The members come as a parsed document keeps them: in the order of their
// first appearance, a name given twice keeping its first place and its last
// value. A member's value that is an array or an object is built as a
// document. A text that is not JSON raises TJson::parse_error with the same
// message TJson::parse gives.
//
// Invariants: after Parse answered true, the first count_ entries of
// members_ are the object's members; entries beyond them are spare buffers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tools/lib/RecordJson.h"

namespace strata::tool {

struct TJsonMember {
  std::string Name;
  TJson Value;
};

class TJsonObjectLine {
 public:
  // Parses text; false when it is JSON but not an object.
  bool Parse(const std::string& text);
  std::span<const TJsonMember> Members() const { return {members_.data(), count_}; }

  // The parser's events (the interface of TJson::sax_parse).
  bool null();
  bool boolean(bool value);
  bool number_integer(TJson::number_integer_t value);
  bool number_unsigned(TJson::number_unsigned_t value);
  bool number_float(TJson::number_float_t value, const TJson::string_t& text);
  bool string(TJson::string_t& value);
  bool binary(TJson::binary_t& value);
  bool start_object(std::size_t elements);
  bool key(TJson::string_t& name);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();
  template <class TException>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const TException& error) {
    throw error;
  }

 private:
  // Places a value where the text has it; answers where it went.
  TJson* Place(TJson&& value);
  bool StartContainer(TJson&& empty);
  bool EndContainer();

  std::vector<TJsonMember> members_;
  size_t count_ = 0;
  size_t current_ = 0;  // the member whose value comes next
  int depth_ = 0;       // containers open
  bool object_ = false;
  // Containers open inside a member's value, innermost last, and the place
  // of the next value of the innermost one when it is an object.
  std::vector<TJson*> nested_;
  TJson* nested_slot_ = nullptr;
};

}  // namespace strata::tool
