/*
 * Collects the top-level members of one JSON object from parser events: key picks or adds the
 * member slot, Place puts each value into that slot or into the innermost open nested container,
 * and StartContainer and EndContainer track depth and the nested_ stack. Parse resets the state
 * but keeps members_, so names and values reuse their storage on the next line.
 */
#include "tools/lib/JsonObjectLine.h"

#include <utility>

namespace strata::tool {

bool TJsonObjectLine::Parse(const std::string& text) {
  count_ = 0;
  current_ = 0;
  depth_ = 0;
  object_ = false;
  nested_.clear();
  nested_slot_ = nullptr;
  TJson::sax_parse(text, this);
  return object_;
}

TJson* TJsonObjectLine::Place(TJson&& value) {
  // Outside the top-level object (a text that is no object) nothing is kept.
  if (!object_ || depth_ == 0) return nullptr;
  if (nested_.empty()) {
    TJson& slot = members_[current_].Value;
    slot = std::move(value);
    return &slot;
  }
  // Pointers in nested_ stay valid because an open container's parent is not changed again until
  // EndContainer has popped it.
  TJson& parent = *nested_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return &parent.back();
  }
  *nested_slot_ = std::move(value);
  return nested_slot_;
}

bool TJsonObjectLine::StartContainer(TJson&& empty) {
  // The outermost container decides object_; an array there leaves it false, so Place and key
  // ignore everything inside.
  if (depth_ == 0) {
    object_ = empty.is_object();
    ++depth_;
    return true;
  }
  TJson* placed = Place(std::move(empty));
  if (placed != nullptr) nested_.push_back(placed);
  ++depth_;
  return true;
}

bool TJsonObjectLine::EndContainer() {
  --depth_;
  // Closing the top-level object brings depth_ to 0 and pops nothing.
  if (!nested_.empty() && object_ && depth_ >= 1) nested_.pop_back();
  return true;
}

bool TJsonObjectLine::null() {
  Place(TJson(nullptr));
  return true;
}

bool TJsonObjectLine::boolean(bool value) {
  Place(TJson(value));
  return true;
}

bool TJsonObjectLine::number_integer(TJson::number_integer_t value) {
  Place(TJson(value));
  return true;
}

bool TJsonObjectLine::number_unsigned(TJson::number_unsigned_t value) {
  Place(TJson(value));
  return true;
}

bool TJsonObjectLine::number_float(TJson::number_float_t value, const TJson::string_t& /*text*/) {
  Place(TJson(value));
  return true;
}

bool TJsonObjectLine::string(TJson::string_t& value) {
  Place(TJson(std::move(value)));
  return true;
}

bool TJsonObjectLine::binary(TJson::binary_t& value) {
  Place(TJson(std::move(value)));
  return true;
}

bool TJsonObjectLine::start_object(std::size_t /*elements*/) {
  return StartContainer(TJson::object());
}

bool TJsonObjectLine::start_array(std::size_t /*elements*/) {
  return StartContainer(TJson::array());
}

bool TJsonObjectLine::end_object() {
  return EndContainer();
}

bool TJsonObjectLine::end_array() {
  return EndContainer();
}

bool TJsonObjectLine::key(TJson::string_t& name) {
  if (!object_) return true;
  if (!nested_.empty()) {
    // Inside a member's object value: as a document builds it.
    nested_slot_ = &(*nested_.back())[name];
    return true;
  }
  // A repeated name keeps its first place; its value is replaced.
  for (size_t i = 0; i < count_; ++i) {
    if (members_[i].Name == name) {
      current_ = i;
      return true;
    }
  }
  // members_ grows only here, at top level where nested_ is empty, so no pointer into it is live
  // if it reallocates; otherwise a spare entry's Name is reused.
  if (count_ == members_.size()) members_.emplace_back();
  members_[count_].Name.assign(name);
  current_ = count_++;
  return true;
}

}  // namespace strata::tool
