/*
 * Checks that TranslateOSError folds errno values into engine codes, with several errno values
 * sharing one code and any unlisted value, zero included, giving STRATA_OSUNKNOWN. It also checks
 * that EngineResult passes zero and positive results through unchanged, while a negated errno
 * comes back as the negated engine code.
 */
#include "engine/files/OsErrorCode.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/base/EngineError.h"

namespace strata {
namespace {

TEST(TranslateOSErrorTest, MapsEveryListedErrorAndFallsBackToUnknown) {
  struct Case {
    int error;
    uint16_t code;
  };
  const Case cases[] = {
      {ENOENT, STRATA_OSENOENT}, {ENOTDIR, STRATA_OSENOENT}, {EMFILE, STRATA_OSEMFILE},
      {ENFILE, STRATA_OSEMFILE}, {EACCES, STRATA_OSEACCES},  {EPERM, STRATA_OSEACCES},
      {EBUSY, STRATA_OSEACCES},  {EROFS, STRATA_OSEACCES},   {ETXTBSY, STRATA_OSEACCES},
      {EBADF, STRATA_OSEBADF},   {ENOMEM, STRATA_OSENOMEM},  {ENODEV, STRATA_OSENODEV},
      {ENXIO, STRATA_OSENODEV},  {EXDEV, STRATA_OSENOTSAM},  {EEXIST, STRATA_OSUNKNOWN},
      {EIO, STRATA_OSUNKNOWN},   {ENOSPC, STRATA_OSUNKNOWN}, {0, STRATA_OSUNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateOSError(c.error), c.code) << "errno " << c.error;
  }
}

TEST(EngineResultTest, PassesSuccessAndTranslatesNegatedErrors) {
  EXPECT_EQ(EngineResult(0), 0);
  EXPECT_EQ(EngineResult(7), 7);
  // The sign is kept and only the magnitude is translated, so -ENOENT gives -STRATA_OSENOENT.
  EXPECT_EQ(EngineResult(-ENOENT), -static_cast<int32_t>(STRATA_OSENOENT));
  EXPECT_EQ(EngineResult(-EACCES), -static_cast<int32_t>(STRATA_OSEACCES));
  EXPECT_EQ(EngineResult(-EIO), -static_cast<int32_t>(STRATA_OSUNKNOWN));
}

}  // namespace
}  // namespace strata
