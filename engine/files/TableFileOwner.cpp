/*
 * Supplies one shared owner, built on first use, answering every query with its default.
 */
#include "engine/files/TableFileOwner.h"

namespace strata {

TTableFileOwner& DefaultTableFileOwner() {
  static TTableFileOwner owner;
  return owner;
}

}  // namespace strata
