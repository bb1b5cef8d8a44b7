// TComponent: what every component of this layer has in common: a name
// (used to prefix the errors it raises) and an owner (the object that
// created it, a window for example). The owner is only compared, never
// called: components of one owner are grouped by it (automatic session
// names, the database a table prefers).
#pragma once

#include <string>
#include <string_view>

namespace strata {

class TComponent {
 public:
  explicit TComponent(const void* owner = nullptr) : owner_(owner) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  const void* GetOwner() const { return owner_; }

 private:
  const void* owner_;
  std::string name_;
};

// Names given as paths take the host's delimiter: every "\" becomes "/".
std::string WithHostDelimiters(std::string_view text);

}  // namespace strata
