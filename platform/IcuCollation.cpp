#include "platform/IcuCollation.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace strata {

namespace {

constexpr uint16_t kPrimaryLanguageMask = 0x03FF;
constexpr int kSublanguageShift = 10;
constexpr uint16_t kGermanPrimary = 0x07;
constexpr uint16_t kCroatianSerbianPrimary = 0x1A;
constexpr uint16_t kGermanPhoneBookSortId = 1;
constexpr uint16_t kGermanGermany = 0x0407;
constexpr uint32_t MakeGermanPhoneBookLocaleId() {
  return (static_cast<uint32_t>(kGermanPhoneBookSortId) << 16) | kGermanGermany;
}
constexpr std::string_view kCollationKeyword = "@collation=";
constexpr size_t kMaxIcuLocaleLength = 157;  // ULOC_FULLNAME_CAPACITY

// ANSI code page of each primary language that has a single-byte one.
struct TPrimaryCodePage {
  uint16_t Primary;
  uint16_t CodePage;
};

constexpr TPrimaryCodePage kPrimaryCodePages[] = {
    {0x01, 1256},  // Arabic
    {0x02, 1251},  // Bulgarian
    {0x03, 1252},  // Catalan
    {0x05, 1250},  // Czech
    {0x06, 1252},  // Danish
    {0x07, 1252},  // German
    {0x08, 1253},  // Greek
    {0x09, 1252},  // English
    {0x0A, 1252},  // Spanish
    {0x0B, 1252},  // Finnish
    {0x0C, 1252},  // French
    {0x0D, 1255},  // Hebrew
    {0x0E, 1250},  // Hungarian
    {0x0F, 1252},  // Icelandic
    {0x10, 1252},  // Italian
    {0x13, 1252},  // Dutch
    {0x14, 1252},  // Norwegian
    {0x15, 1250},  // Polish
    {0x16, 1252},  // Portuguese
    {0x18, 1250},  // Romanian
    {0x19, 1251},  // Russian
    {0x1A, 1250},  // Croatian, Serbian (Latin); Cyrillic sublanguages below
    {0x1B, 1250},  // Slovak
    {0x1C, 1250},  // Albanian
    {0x1D, 1252},  // Swedish
    {0x1E, 874},   // Thai
    {0x1F, 1254},  // Turkish
    {0x20, 1256},  // Urdu
    {0x21, 1252},  // Indonesian
    {0x22, 1251},  // Ukrainian
    {0x23, 1251},  // Belarusian
    {0x24, 1250},  // Slovenian
    {0x25, 1257},  // Estonian
    {0x26, 1257},  // Latvian
    {0x27, 1257},  // Lithuanian
    {0x29, 1256},  // Farsi
    {0x2A, 1258},  // Vietnamese
    {0x2D, 1252},  // Basque
    {0x2F, 1251},  // Macedonian
    {0x36, 1252},  // Afrikaans
    {0x38, 1252},  // Faeroese
    {0x3E, 1252},  // Malay
    {0x41, 1252},  // Swahili
    {0x56, 1252},  // Galician
};

// Sublanguages of 0x1A written in Cyrillic: Serbia, Bosnia (Serbian), Bosnia
// (Bosnian).
constexpr uint16_t kCyrillicSublanguages1A[] = {3, 7, 8};
constexpr uint16_t kCyrillicCodePage = 1251;

// ICU converter name of a Windows code page.
std::string ConverterName(uint16_t code_page) {
  return "windows-" + std::to_string(code_page);
}

// The ICU locale of a locale id, or empty text when ICU does not know it or
// the sort id does not name a collation of its own.
std::string IcuLocaleOf(uint32_t locale_id) {
  const uint16_t language_id = static_cast<uint16_t>(locale_id & 0xFFFF);
  const uint16_t sort_id = static_cast<uint16_t>(locale_id >> 16);
  char name[kMaxIcuLocaleLength + 1] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLocaleForLCID(locale_id, name, kMaxIcuLocaleLength, &status);
  if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  std::string locale(name, static_cast<size_t>(length));
  if (sort_id == 0) return locale;
  // Every German sublanguage offers the phone-book order of Germany (ICU's
  // Austrian phone book, for one, would be a different order).
  if ((language_id & kPrimaryLanguageMask) == kGermanPrimary && sort_id == kGermanPhoneBookSortId &&
      locale_id != MakeGermanPhoneBookLocaleId()) {
    return IcuLocaleOf(MakeGermanPhoneBookLocaleId());
  }
  if (locale.find(kCollationKeyword) != std::string::npos) return locale;
  return {};
}

UCollator* OpenCollator(const std::string& locale, bool case_level) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status) || collator == nullptr) return nullptr;
  // Letters and their accents at one level; case on its own level when it
  // counts; punctuation as ordinary characters.
  ucol_setStrength(collator, UCOL_PRIMARY);
  ucol_setAttribute(collator, UCOL_CASE_LEVEL, case_level ? UCOL_ON : UCOL_OFF, &status);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  // Scripts in their common order (Latin, Greek, Cyrillic, ...) in every
  // locale, as the Windows tables have them, rather than the locale's own
  // script first.
  ucol_setReorderCodes(collator, nullptr, 0, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    return nullptr;
  }
  return collator;
}

// Decodes every byte of a code page; false when ICU has no converter for it.
bool DecodeCodePage(uint16_t code_page, std::array<char16_t, 256>& unicode) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
      ucnv_open(ConverterName(code_page).c_str(), &status), &ucnv_close);
  if (U_FAILURE(status) || !converter) return false;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  for (int byte = 0; byte < 256; ++byte) {
    const char source = static_cast<char>(byte);
    UChar target[4] = {};
    UErrorCode byte_status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter.get());
    int32_t length = ucnv_toUChars(converter.get(), target, 4, &source, 1, &byte_status);
    unicode[static_cast<size_t>(byte)] = (U_SUCCESS(byte_status) && length == 1)
                                             ? static_cast<char16_t>(target[0])
                                             : static_cast<char16_t>(byte);
  }
  return true;
}

// The byte that decodes to u, or -1.
int EncodeUnit(const std::array<char16_t, 256>& unicode, char16_t u) {
  for (int byte = 0; byte < 256; ++byte) {
    if (unicode[static_cast<size_t>(byte)] == u) return byte;
  }
  return -1;
}

// One-to-one case mapping of every byte under the locale's rules.
void BuildCaseTable(const std::array<char16_t, 256>& unicode, const std::string& locale, bool upper,
                    std::array<uint8_t, 256>& table) {
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<size_t>(byte)] = static_cast<uint8_t>(byte);
    const UChar source = unicode[static_cast<size_t>(byte)];
    UChar target[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = upper ? u_strToUpper(target, 4, &source, 1, locale.c_str(), &status)
                           : u_strToLower(target, 4, &source, 1, locale.c_str(), &status);
    if (U_FAILURE(status) || length != 1 || target[0] == source) continue;
    int mapped = EncodeUnit(unicode, static_cast<char16_t>(target[0]));
    if (mapped > 0) table[static_cast<size_t>(byte)] = static_cast<uint8_t>(mapped);
  }
}

// Decodes a text into buffer (or heap when longer than the buffer); returns
// the decoded units.
const UChar* Widen(const std::array<char16_t, 256>& unicode, const uint8_t* text, size_t length,
                   UChar* buffer, std::vector<UChar>& heap, int32_t& out_length) {
  if (const void* zero = std::memchr(text, 0, length)) {
    length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
  }
  UChar* target = buffer;
  if (length > TIcuCollation::kStackChars) {
    heap.resize(length);
    target = heap.data();
  }
  for (size_t i = 0; i < length; ++i) target[i] = unicode[text[i]];
  out_length = static_cast<int32_t>(length);
  return target;
}

struct TRegistry {
  std::mutex Lock;
  std::unordered_map<uint32_t, std::unique_ptr<TIcuCollation>> Entries;
};

// Never destroyed: comparisons may still run while other static objects are
// torn down at process end, and ICU keeps its own data until then anyway.
TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;
  return *registry;
}

}  // namespace

uint16_t AnsiCodePageOfLanguage(uint16_t language_id) {
  const uint16_t primary = language_id & kPrimaryLanguageMask;
  const uint16_t sublanguage = static_cast<uint16_t>(language_id >> kSublanguageShift);
  if (primary == kCroatianSerbianPrimary) {
    for (uint16_t cyrillic : kCyrillicSublanguages1A) {
      if (sublanguage == cyrillic) return kCyrillicCodePage;
    }
  }
  for (const TPrimaryCodePage& entry : kPrimaryCodePages) {
    if (entry.Primary == primary) return entry.CodePage;
  }
  return 0;
}

TIcuCollation* TIcuCollation::Create(uint32_t locale_id) {
  const uint16_t language_id = static_cast<uint16_t>(locale_id & 0xFFFF);
  std::unique_ptr<TIcuCollation> collation(new TIcuCollation());
  collation->locale_id_ = locale_id;
  collation->code_page_ = AnsiCodePageOfLanguage(language_id);
  if (collation->code_page_ == 0) return nullptr;
  collation->icu_locale_ = IcuLocaleOf(locale_id);
  if (collation->icu_locale_.empty()) return nullptr;
  if (!DecodeCodePage(collation->code_page_, collation->unicode_)) return nullptr;
  collation->case_sensitive_ = OpenCollator(collation->icu_locale_, true);
  collation->case_insensitive_ = OpenCollator(collation->icu_locale_, false);
  if (collation->case_sensitive_ == nullptr || collation->case_insensitive_ == nullptr) {
    return nullptr;
  }
  BuildCaseTable(collation->unicode_, collation->icu_locale_, true, collation->upper_);
  BuildCaseTable(collation->unicode_, collation->icu_locale_, false, collation->lower_);
  return collation.release();
}

TIcuCollation::~TIcuCollation() {
  if (case_sensitive_ != nullptr) ucol_close(case_sensitive_);
  if (case_insensitive_ != nullptr) ucol_close(case_insensitive_);
}

const TIcuCollation* TIcuCollation::ForLocaleId(uint32_t locale_id) {
  // Entries are never removed, so each thread keeps the last few it used
  // (a table asks for its own locale id and for its language's default one).
  constexpr size_t kRecent = 4;
  struct TRecent {
    uint32_t LocaleId = 0;
    const TIcuCollation* Collation = nullptr;
  };
  thread_local std::array<TRecent, kRecent> recent{};
  thread_local size_t next_slot = 0;
  for (const TRecent& entry : recent) {
    if (entry.Collation != nullptr && entry.LocaleId == locale_id) return entry.Collation;
  }

  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  auto it = registry.Entries.find(locale_id);
  if (it == registry.Entries.end()) {
    // Unsupported ids are remembered too (as null), so asking again is cheap.
    it = registry.Entries.emplace(locale_id, std::unique_ptr<TIcuCollation>(Create(locale_id)))
             .first;
  }
  const TIcuCollation* found = it->second.get();
  if (found != nullptr) {
    recent[next_slot] = {locale_id, found};
    next_slot = (next_slot + 1) % kRecent;
  }
  return found;
}

int TIcuCollation::Compare(const uint8_t* s1, size_t len1, const uint8_t* s2, size_t len2,
                           bool ignore_case) const {
  UChar buffer1[kStackChars];
  UChar buffer2[kStackChars];
  std::vector<UChar> heap1;
  std::vector<UChar> heap2;
  int32_t n1 = 0;
  int32_t n2 = 0;
  const UChar* u1 = Widen(unicode_, s1, len1, buffer1, heap1, n1);
  const UChar* u2 = Widen(unicode_, s2, len2, buffer2, heap2, n2);
  UCollationResult result =
      ucol_strcoll(ignore_case ? case_insensitive_ : case_sensitive_, u1, n1, u2, n2);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

int TIcuCollation::CompareChar(uint8_t c1, uint8_t c2) const {
  const UChar u1 = unicode_[c1];
  const UChar u2 = unicode_[c2];
  // A zero byte is an empty text, as it is for Compare.
  UCollationResult result =
      ucol_strcoll(case_sensitive_, &u1, c1 == 0 ? 0 : 1, &u2, c2 == 0 ? 0 : 1);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace strata
