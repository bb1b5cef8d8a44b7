/*
 * Keeps one process-wide table factory behind a mutex. SetSharedTableFactory replaces it, and
 * GetSharedTableFactory returns a copy, so callers never hold the stored function object itself.
 */
#include "engine/SharedTable.h"

#include <mutex>

namespace strata {

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
TSharedTableFactory& Factory() {
  static TSharedTableFactory factory;
  return factory;
}

}  // namespace

void SetSharedTableFactory(TSharedTableFactory factory) {
  std::lock_guard guard(FactoryLock());
  Factory() = std::move(factory);
}

TSharedTableFactory GetSharedTableFactory() {
  std::lock_guard guard(FactoryLock());
  return Factory();
}

}  // namespace strata
