#include "engine/locale_format.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <string>

#include "source/text_utf.h"

namespace mivo::engine {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One character of a locale string (UTF-8); 0 when it is not one character.
char16_t SingleCharacter(const char* text) {
  if (text == nullptr) return 0;
  std::u16string wide = FromUtf8(text);
  return wide.size() == 1 ? wide[0] : 0;
}

}  // namespace

std::optional<double> ParseLocaleNumber(std::u16string_view text, const LocaleFormat& locale) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  text = text.substr(begin, end - begin);

  std::string plain;  // sign, digits, '.', exponent: what from_chars reads
  size_t i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') plain.push_back('-');
    ++i;
  }
  size_t digits = 0;
  size_t group = 0;       // digits since the last thousands separator
  bool grouped = false;   // a thousands separator was seen
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (IsDigit(c)) {
      plain.push_back(static_cast<char>(c));
      ++digits;
      ++group;
      continue;
    }
    // A thousands separator counts only between digits, followed by a group
    // of exactly three digits.
    if (c == locale.thousands_separator && digits > 0 && (!grouped || group == 3)) {
      size_t ahead = 0;
      while (i + 1 + ahead < text.size() && IsDigit(text[i + 1 + ahead])) ++ahead;
      if (ahead == 3) {
        grouped = true;
        group = 0;
        continue;
      }
    }
    break;
  }
  if (grouped && group != 3) return std::nullopt;
  if (i < text.size() && (text[i] == locale.decimal_point || text[i] == u'.')) {
    plain.push_back('.');
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      plain.push_back(static_cast<char>(text[i]));
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    plain.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
      plain.push_back(static_cast<char>(text[i]));
      ++i;
    }
    size_t exponent_digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponent_digits) {
      plain.push_back(static_cast<char>(text[i]));
    }
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ptr != plain.data() + plain.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double: still a number, and out of every range.
    value = plain[0] == '-' ? -1e308 * 10 : 1e308 * 10;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

LocaleFormat ProcessLocaleFormat() {
  LocaleFormat format;
  const char* codeset = nl_langinfo(CODESET);
  std::string charset = codeset == nullptr ? "" : codeset;
  // The plain C/POSIX locale says ASCII; scripts from a service or a cron job
  // must not lose text, so it counts as UTF-8.
  if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII" ||
      charset == "US-ASCII") {
    charset = "UTF-8";
  }
  format.charset = charset;
  if (const lconv* numeric = localeconv()) {
    if (char16_t point = SingleCharacter(numeric->decimal_point)) format.decimal_point = point;
    char16_t thousands = SingleCharacter(numeric->thousands_sep);
    format.thousands_separator = thousands != 0 ? thousands : u',';
    if (format.thousands_separator == format.decimal_point) format.thousands_separator = 0;
  }
  // The time separator is the character after the hours in the locale's
  // time format ("%H:%M:%S" gives ':').
  if (const char* time_format = nl_langinfo(T_FMT)) {
    std::string pattern = time_format;
    size_t at = pattern.find("%H");
    if (at == std::string::npos) at = pattern.find("%I");
    if (at != std::string::npos && at + 2 < pattern.size() && pattern[at + 2] != '%') {
      unsigned char separator = static_cast<unsigned char>(pattern[at + 2]);
      if (separator < 0x80) format.time_separator = separator;
    }
  }
  return format;
}

}  // namespace mivo::engine
