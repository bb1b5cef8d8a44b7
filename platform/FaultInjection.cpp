/*
 * Names each fault kind and, in builds with STRATA_FAULT_INJECTION, keeps process-wide atomic
 * state that ArmFault resets and FaultDue advances. The host file layer calls FaultDue at each
 * site. Only sites the armed kind applies to advance the call counter. The call whose number
 * equals the armed one sets errno and reports that it must fail.
 */
#include "platform/FaultInjection.h"

#include <atomic>
#include <cerrno>

namespace strata {

const char* FaultKindName(TFaultKind kind) {
  switch (kind) {
    case TFaultKind::ShortRead:
      return "short read";
    case TFaultKind::FailedWrite:
      return "failed write";
    case TFaultKind::NoSpace:
      return "no space left";
    case TFaultKind::FailedFlush:
      return "failed flush";
    case TFaultKind::FailedLock:
      return "failed lock";
    case TFaultKind::FailedRename:
      return "failed rename";
  }
  // This is reached only for a value outside the enumerators, since every case above returns.
  return "?";
}

#ifdef STRATA_FAULT_INJECTION

namespace {

std::atomic<bool> armed{false};
std::atomic<TFaultKind> armed_kind{TFaultKind::ShortRead};
std::atomic<int64_t> fail_at{0};
std::atomic<int64_t> calls{0};
std::atomic<bool> fired{false};

bool KindCountsAt(TFaultKind kind, TFaultSite site) {
  switch (kind) {
    case TFaultKind::ShortRead:
      return site == TFaultSite::Read;
    case TFaultKind::FailedWrite:
      return site == TFaultSite::Write;
    case TFaultKind::NoSpace:
      return site == TFaultSite::Write || site == TFaultSite::SetEnd;
    case TFaultKind::FailedFlush:
      return site == TFaultSite::Flush;
    case TFaultKind::FailedLock:
      return site == TFaultSite::Lock;
    case TFaultKind::FailedRename:
      return site == TFaultSite::Rename;
  }
  return false;
}

int ErrorNumberOf(TFaultKind kind) {
  switch (kind) {
    case TFaultKind::NoSpace:
      return ENOSPC;
    case TFaultKind::FailedLock:
      return EAGAIN;
    default:
      return EIO;
  }
}

}  // namespace

void ArmFault(TFaultKind kind, int64_t nth) {
  // armed is cleared first and set last, so a FaultDue call that checks it during the reset
  // returns false.
  armed = false;
  armed_kind = kind;
  fail_at = nth;
  calls = 0;
  fired = false;
  armed = true;
}

void DisarmFault() {
  armed = false;
}

int64_t FaultSiteCalls() {
  return calls;
}

bool FaultFired() {
  return fired;
}

bool FaultDue(TFaultSite site) {
  if (!armed) return false;
  const TFaultKind kind = armed_kind;
  if (!KindCountsAt(kind, site)) return false;
  // The pre-increment numbers calls from 1, so nth 0 never matches and only counts. With nth 3,
  // the third counted call fails and calls 4, 5 and so on pass.
  const int64_t number = ++calls;
  if (number != fail_at) return false;
  fired = true;
  errno = ErrorNumberOf(kind);
  return true;
}

#endif

}  // namespace strata
