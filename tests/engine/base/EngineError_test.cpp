/*
 * Exercises how engine errors are raised and reported. RaiseEngineError takes a code and optional
 * context items (database, table, index, field, detail) and throws EStrataEngineError, whose
 * what() is "Strata Engine Error # <code> <message>", with the items filled into the code's
 * message template. Each raise also replaces the last-error state that LastEngineErrorCode and
 * EngineErrorContextItem read back. Codes without a template get a generic message. Over-long
 * items and messages are cut to fixed lengths. EngineErrorCodeOf maps any exception, or exception
 * pointer, to a code.
 */
#include "engine/base/EngineError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace strata {
namespace {

// Returns the caught error by value. If nothing is raised, it records a test failure and returns
// an empty error, so the caller's field checks still run and fail visibly.
EStrataEngineError Catch(auto&& raise) {
  try {
    raise();
  } catch (const EStrataEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return EStrataEngineError(0, "", 0, 0, "", "", "", "", "", "", "");
}

TEST(EngineError, KeyViolationMessageNamesIndexAndTable) {
  auto e = Catch([] {
    RaiseEngineError(STRATA_KEYVIOL,
                     {.DatabaseName = "/p/DB/", .TableName = "WELL", .IndexName = "ByUwi"});
  });
  EXPECT_STREQ(e.what(),
               "Strata Engine Error # 9729 Duplicate key found in the index 'ByUwi' of the table "
               "'WELL'");
  EXPECT_EQ(e.ErrorCode, 9729);
  EXPECT_EQ(e.IndexName, "ByUwi");
  EXPECT_EQ(e.TableName, "WELL");
  EXPECT_EQ(e.DatabaseName, "/p/DB/");
  EXPECT_EQ(e.MessageText, "Duplicate key found in the index 'ByUwi' of the table 'WELL'");
}

// The first raise sets field, index and detail; the second sets only the table. Both the thrown
// error and the context lookups must show those three items as empty again.
TEST(EngineError, EarlierContextNeverLeaksIntoALaterRaise) {
  Catch([] {
    RaiseEngineError(STRATA_INVALIDFILTER,
                     {.TableName = "A", .FieldName = "F", .IndexName = "I", .DetailText = "bad"});
  });
  auto e = Catch([] { RaiseEngineError(STRATA_READERR, {.TableName = "B"}); });
  EXPECT_EQ(e.FieldName, "");
  EXPECT_EQ(e.IndexName, "");
  EXPECT_EQ(e.DetailText, "");
  EXPECT_EQ(EngineErrorContextItem(ERRITEM_FIELDNAME), "");
  EXPECT_EQ(EngineErrorContextItem(ERRITEM_TABLENAME), "B");
  EXPECT_EQ(LastEngineErrorCode(), STRATA_READERR);
  // A message with fewer placeholders than listed items ignores the rest.
  EXPECT_EQ(EngineErrorMessage(STRATA_NOTINITIALIZED), "The database engine is not initialized");
}

TEST(EngineError, UnknownOperatingSystemErrorShowsTheOsCode) {
  auto e = Catch([] {
    // The OS code comes from errno at the moment of the raise, so errno is set immediately before
    // it.
    errno = 32;
    RaiseEngineError(STRATA_OSUNKNOWN, {.TableName = "T"});
  });
  EXPECT_EQ(e.MessageText, "An unknown operating system error 32 occurred with the table 'T'");
  EXPECT_EQ(e.OSErrorCode, 32);
  EXPECT_EQ(EngineErrorContextItem(ERRITEM_OSERRORCODE), "32");
  EXPECT_EQ(EngineErrorContextItem(ERRITEM_SOCKETERRORCODE), "0");
}

TEST(EngineError, CodesWithoutAMessage) {
  // 11284 has a name (STRATA_REMOTECALLBACK, checked below) but still no message text.
  for (TEngineErrorCode code : {TEngineErrorCode{0}, TEngineErrorCode{11284},
                                TEngineErrorCode{1234}, TEngineErrorCode{65535}}) {
    EXPECT_EQ(EngineErrorMessage(code), "An unknown error occurred") << code;
  }
  auto e = Catch([] { RaiseEngineError(4321); });
  EXPECT_STREQ(e.what(), "Strata Engine Error # 4321 An unknown error occurred");
  EXPECT_EQ(EngineErrorName(4321), "");
  EXPECT_EQ(EngineErrorName(11284), "STRATA_REMOTECALLBACK");
  EXPECT_EQ(EngineErrorName(8706), "STRATA_EOF");
}

TEST(EngineError, LongMessagesAreCutTo254Characters) {
  // The message prefix "Filter error for the table '" is 28 characters, and 28 + 255 > 254, so the
  // cut falls after 226 x's and the detail never appears.
  std::string table(255, 'x');
  std::string detail(300, 'y');
  auto e = Catch(
      [&] { RaiseEngineError(STRATA_INVALIDFILTER, {.TableName = table, .DetailText = detail}); });
  EXPECT_EQ(e.TableName.size(), 255u);
  EXPECT_EQ(e.DetailText.size(), 255u);  // items are kept to 255 characters
  ASSERT_EQ(e.MessageText.size(), 254u);
  EXPECT_EQ(e.MessageText,
            ("Filter error for the table '" + table + "' - " + detail).substr(0, 254));
}

TEST(EngineError, CodeOfAnyException) {
  std::runtime_error plain("boom");
  // Anything that is not an engine error maps to STRATA_OSUNKNOWN, even a thrown int.
  EXPECT_EQ(EngineErrorCodeOf(plain), STRATA_OSUNKNOWN);
  auto e = Catch([] { RaiseEngineError(STRATA_EOF, {.TableName = "T"}); });
  EXPECT_EQ(EngineErrorCodeOf(e), STRATA_EOF);
  EXPECT_EQ(EngineErrorCodeOf(std::make_exception_ptr(e)), STRATA_EOF);
  EXPECT_EQ(EngineErrorCodeOf(std::make_exception_ptr(42)), STRATA_OSUNKNOWN);
}

TEST(EngineError, ConcurrentRaisersEachGetTheirOwnDetails) {
  // Each thread raises 2000 times with its own table name and counts every caught error whose
  // table or message does not match that name.
  auto worker = [](std::string table, int* mismatches) {
    for (int i = 0; i < 2000; ++i) {
      try {
        RaiseEngineError(STRATA_RECLOCKFAILED, {.TableName = table});
      } catch (const EStrataEngineError& e) {
        if (e.TableName != table ||
            e.MessageText != "Record in the table '" + table + "' is in use by another user") {
          ++*mismatches;
        }
      }
    }
  };
  int bad_a = 0, bad_b = 0;
  std::thread a(worker, "ALPHA", &bad_a);
  std::thread b(worker, "BETA", &bad_b);
  a.join();
  b.join();
  EXPECT_EQ(bad_a, 0);
  EXPECT_EQ(bad_b, 0);
}

}  // namespace
}  // namespace strata
