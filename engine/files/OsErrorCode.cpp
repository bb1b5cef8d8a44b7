/*
 * Turns negated host error numbers into negated engine codes. TranslateOSError groups related
 * errno values under one engine code, and EngineResult applies it only to negative results.
 */
#include "engine/files/OsErrorCode.h"

#include <cerrno>

#include "engine/base/EngineError.h"

namespace strata {

uint16_t TranslateOSError(int os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return STRATA_OSENOENT;
    case EMFILE:
    case ENFILE:
      return STRATA_OSEMFILE;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EROFS:
    case ETXTBSY:
      return STRATA_OSEACCES;
    case EBADF:
      return STRATA_OSEBADF;
    case ENOMEM:
      return STRATA_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return STRATA_OSENODEV;
    case EXDEV:
      return STRATA_OSENOTSAM;
    default:
      return STRATA_OSUNKNOWN;
  }
}

int32_t EngineResult(int32_t os_result) {
  if (os_result >= 0) return os_result;
  // For example, -ENOENT becomes -STRATA_OSENOENT, and -EINTR becomes -STRATA_OSUNKNOWN.
  return -static_cast<int32_t>(TranslateOSError(-os_result));
}

}  // namespace strata
