/*
 * Copies a name and turns each backslash into the host's path delimiter.
 */
#include "components/Component.h"

#include <algorithm>

#include "engine/base/PathText.h"

namespace strata {

std::string WithHostDelimiters(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', kPathDelimiter);
  return out;
}

}  // namespace strata
