// TOnFailure: a clean-up that runs when its scope is left by an exception,
// such as unlocking a record or restoring the index selection after a failed
// modification.
//
// The exception that is leaving the scope is the one reported: a clean-up
// that fails itself is swallowed. Leaving the scope normally runs nothing;
// the success path does its own clean-up (which may report its failures).
// Guards of one scope run in the reverse order of their declaration.
#pragma once

#include <exception>
#include <utility>

namespace strata {

template <typename TCleanup>
class TOnFailure {
 public:
  explicit TOnFailure(TCleanup cleanup)
      : cleanup_(std::move(cleanup)), exceptions_(std::uncaught_exceptions()) {}
  ~TOnFailure() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      cleanup_();
    } catch (...) {
      // The first failure is the one reported.
    }
  }
  TOnFailure(const TOnFailure&) = delete;
  TOnFailure& operator=(const TOnFailure&) = delete;

 private:
  TCleanup cleanup_;
  int exceptions_;
};

}  // namespace strata
