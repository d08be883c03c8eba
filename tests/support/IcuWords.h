// What the tests that hold the engine's words against ICU's share: words
// compared regardless of case, blanks and hyphens, digits told apart from
// words, ICU's UTF-16 text as UTF-8, and the smaller samples of the
// sanitizer builds. Linux only (ICU is a test dependency there). Any thread.
#pragma once

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>

// Sanitizer builds run every ICU comparison over a sample of its numbers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVA_SMALL_SAMPLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KESTROVA_SMALL_SAMPLE 1
#endif
#endif

namespace kestrova::testing {

// The demo scenario and its catalogue.
inline const std::string kExamples = std::string(KESTROVA_SOURCE_DIR) + "/examples/";

inline std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Lower case, without blanks and hyphens (soft ones too): "Einund zwanzig"
// and "ein\u00ADund\u00ADzwanzig" are the same words, and so are
// "twenty one" and "twenty-one".
inline std::string Normalised(const icu::UnicodeString& text, const icu::Locale& locale = icu::Locale::getRoot()) {
  icu::UnicodeString lower(text);
  lower.toLower(locale);
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c) || c == 0x2D || c == 0xAD || c == 0x2010 || c == 0x2011) continue;
    kept.append(c);
  }
  return Utf8(kept);
}

inline std::string Normalised(const std::string& utf8, const icu::Locale& locale = icu::Locale::getRoot()) {
  return Normalised(icu::UnicodeString::fromUTF8(utf8), locale);
}

// Digits of any script (Arabic-Indic, Devanagari, Myanmar ...): where ICU
// writes them, a decimal-format substitution spoke.
inline bool HasDigit(const icu::UnicodeString& text) {
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (u_isdigit(text.char32At(i))) return true;
  }
  return false;
}

inline bool HasDigit(const std::string& utf8) { return HasDigit(icu::UnicodeString::fromUTF8(utf8)); }

}  // namespace kestrova::testing
