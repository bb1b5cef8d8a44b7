// Operating-system errors as engine codes.
//
// The host file services (platform/OsFile.h) report failures as negated
// operating-system error numbers; the file layer turns them into the engine's
// codes here, so that everything above sees only engine codes.
#pragma once

#include <cstdint>

namespace strata {

// The engine error code (positive) for an operating-system error number:
// STRATA_OSUNKNOWN for any number without an engine counterpart.
uint16_t TranslateOSError(int os_error);

// A host result that is a handle, a count or 0 when it succeeded and a
// negated error number when it failed, with the failure as a negated engine
// code instead; success passes through unchanged.
int32_t EngineResult(int32_t os_result);

}  // namespace strata
