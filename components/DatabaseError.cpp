/*
 * Provides text formatting for the component messages and raises EDatabaseError, with the
 * component's name in front when the component is given and has a name.
 */
#include "components/DatabaseError.h"

#include "components/Component.h"

namespace strata {

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  // Placeholders beyond the last argument stay as written, and extra arguments are dropped. For
  // example, "%s_%d" with {"T", "2"} gives "T_2".
  for (size_t i = 0; i < format.size(); ++i) {
    const bool placeholder =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    if (placeholder && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void DatabaseError(std::string_view message, const TComponent* component) {
  if (component != nullptr && !component->GetName().empty()) {
    throw EDatabaseError(component->GetName() + ": " + std::string(message));
  }
  throw EDatabaseError(std::string(message));
}

}  // namespace strata
