// A test hook of the host file layer: makes the Nth call of one kind of file
// operation fail the way a failing disk, a full file system or a busy lock
// would, so tests can check that every failure surfaces as an engine error
// and leaves the table files readable.
//
// The hook exists only in builds configured with STRATA_FAULT_INJECTION (the
// default of debug builds); elsewhere FaultDue is a constant false and the
// calls in OsFile.cpp compile to nothing.
//
// Counting: once armed, every call of a site the armed kind applies to
// counts; call number Nth fails (once), later calls succeed again. Nth 0
// only counts, which tells a test how many calls an operation makes.
// The counters belong to the process (a forked child has its own copy).
#pragma once

#include <cstdint>

namespace strata {

// The file operations the hook can fail.
enum class TFaultSite { Read, Write, SetEnd, Flush, Lock, Rename };

// What goes wrong, and at which sites it counts:
//   ShortRead    Read     fewer bytes than asked (as if the file ended)
//   FailedWrite  Write    nothing written, EIO
//   NoSpace      Write, SetEnd  nothing written or extended, ENOSPC
//   FailedFlush  Flush    EIO
//   FailedLock   Lock     refused, as if another process held the range
//   FailedRename Rename   EIO
enum class TFaultKind { ShortRead, FailedWrite, NoSpace, FailedFlush, FailedLock, FailedRename };

inline constexpr TFaultKind kAllFaultKinds[] = {TFaultKind::ShortRead,  TFaultKind::FailedWrite,
                                                TFaultKind::NoSpace,    TFaultKind::FailedFlush,
                                                TFaultKind::FailedLock, TFaultKind::FailedRename};

const char* FaultKindName(TFaultKind kind);

#ifdef STRATA_FAULT_INJECTION

inline constexpr bool kFaultInjectionBuilt = true;

// Arms the hook: call number nth (from 1) of the kind's sites fails; 0 only
// counts. Resets the counters.
void ArmFault(TFaultKind kind, int64_t nth);
void DisarmFault();
// Calls of the armed kind's sites since ArmFault.
int64_t FaultSiteCalls();
// Whether the armed fault has happened.
bool FaultFired();

// Called by the host file layer at each site: true when this call must fail
// (errno is then set to the fault's error number).
bool FaultDue(TFaultSite site);

#else

inline constexpr bool kFaultInjectionBuilt = false;

// Without the hook nothing is armed and nothing fails.
inline void ArmFault(TFaultKind, int64_t) {}
inline void DisarmFault() {}
inline int64_t FaultSiteCalls() {
  return 0;
}
inline bool FaultFired() {
  return false;
}
inline bool FaultDue(TFaultSite) {
  return false;
}

#endif

}  // namespace strata
