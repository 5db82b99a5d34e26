#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::engine {

// What the user's locale says about numbers, times and the script charset.
// The engine never reads the C locale itself: whoever starts a run fills
// this in (apps/ from the process locale, tests explicitly).
struct LocaleFormat {
  char16_t decimal_point = u'.';
  char16_t thousands_separator = u',';
  char16_t time_separator = u':';
  std::string charset = "UTF-8";  // the scripts' character set (iconv name)
};

// Reads the whole text as a number in the locale's syntax: blanks around it,
// a sign, digits with optional thousands separators, a decimal separator
// (the locale's, or "."), an exponent. nullopt when it is not a number.
std::optional<double> ParseLocaleNumber(std::u16string_view text, const LocaleFormat& locale);

// The locale of this process (LC_NUMERIC, LC_TIME, LC_CTYPE as set by
// setlocale). The plain C/POSIX locale counts as UTF-8.
LocaleFormat ProcessLocaleFormat();

}  // namespace mivo::engine
