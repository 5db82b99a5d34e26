#include "engine/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace mivo::engine {

namespace {

// Writes `digits` (most significant first) with a point `scale` digits from
// the right, then drops the fraction's trailing zeros and a bare point.
char* PlaceDecimalPoint(char* out, const char* digits, size_t count, size_t scale) {
  if (scale >= count) {
    *out++ = '0';
    *out++ = '.';
    for (size_t i = count; i < scale; ++i) *out++ = '0';
    std::memcpy(out, digits, count);
    out += count;
  } else {
    std::memcpy(out, digits, count - scale);
    out += count - scale;
    *out++ = '.';
    std::memcpy(out, digits + count - scale, scale);
    out += scale;
  }
  while (out[-1] == '0') --out;
  if (out[-1] == '.') --out;
  return out;
}

// Lays out the shortest scientific text of std::to_chars ("-1.25e+02") as
// plain digits when the exponent is small enough.
char* LayOutFloating(char* out, const char* scientific, const char* scientific_end) {
  const char* p = scientific;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', scientific_end - p));
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), scientific_end, exponent);
  if (exponent < -5 || exponent >= 15) {
    std::memcpy(out, scientific, scientific_end - scientific);
    return out + (scientific_end - scientific);
  }
  char digits[24];
  size_t count = 0;
  for (const char* d = p; d < e; ++d) {
    if (*d != '.') digits[count++] = *d;
  }
  if (negative) *out++ = '-';
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    std::memcpy(out, digits, count);
    return out + count;
  }
  const size_t whole = static_cast<size_t>(exponent) + 1;
  for (size_t i = 0; i < whole; ++i) *out++ = i < count ? digits[i] : '0';
  if (count > whole) {
    *out++ = '.';
    std::memcpy(out, digits + whole, count - whole);
    out += count - whole;
  }
  return out;
}

// std::nearbyint in the default rounding mode (to nearest, ties to even),
// without the library call: below 2^52 adding and taking away 2^52 leaves
// the rounded magnitude; from 2^52 on every double is a whole number.
inline double RoundToNearest(double value) {
  constexpr double kTwoTo52 = 4503599627370496.0;
  const double magnitude = std::fabs(value);
  if (!(magnitude < kTwoTo52)) return value;
  return std::copysign((magnitude + kTwoTo52) - kTwoTo52, value);
}

// "00" to "99", two characters each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value` is 0 to 99.
char* TwoDigits(char* out, int value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// The decimal digits of `value`, most significant first, written from the
// last one backwards.
template <typename Unsigned>
char* UnsignedDigits(char* out, Unsigned value) {
  size_t count = 1;
  for (Unsigned rest = value; rest >= 10; rest /= 10) ++count;
  char* const end = out + count;
  char* p = end;
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100);
    value /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * value, 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  return end;
}

// The proleptic Gregorian date of a day count from 1970-01-01.
void CivilFromDays(int64_t days, CalendarTime& out) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  out.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  out.year = static_cast<int>(year_of_era + era * 400 + (out.month <= 2 ? 1 : 0));
}

constexpr int64_t kDaysFrom1899To1970 = 25569;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDisplayCompensation = 1e-11;

}  // namespace

char* FormatInteger(char* out, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  if (magnitude <= UINT32_MAX) return UnsignedDigits(out, static_cast<uint32_t>(magnitude));
  return UnsignedDigits(out, magnitude);
}

char* FormatCurrency(char* out, int64_t ten_thousandths) {
  uint64_t magnitude = ten_thousandths < 0 ? 0 - static_cast<uint64_t>(ten_thousandths)
                                           : static_cast<uint64_t>(ten_thousandths);
  if (ten_thousandths < 0) *out++ = '-';
  out = std::to_chars(out, out + kValueTextSize, magnitude / 10000).ptr;
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction == 0) return out;
  *out++ = '.';
  for (unsigned unit = 1000; fraction != 0; unit /= 10) {
    *out++ = static_cast<char>('0' + fraction / unit);
    fraction %= unit;
  }
  return out;
}

char* FormatDecimal(char* out, const source::DecimalValue& value) {
  // The 96-bit magnitude, divided by ten repeatedly.
  uint32_t parts[3] = {value.hi, value.mid, value.lo};
  char reversed[32];
  size_t count = 0;
  while ((parts[0] | parts[1] | parts[2]) != 0) {
    uint64_t remainder = 0;
    for (uint32_t& part : parts) {
      const uint64_t current = (remainder << 32) | part;
      part = static_cast<uint32_t>(current / 10);
      remainder = current % 10;
    }
    reversed[count++] = static_cast<char>('0' + remainder);
  }
  if (count == 0) {
    *out++ = '0';
    return out;
  }
  char digits[32];
  for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  if (value.negative) *out++ = '-';
  if (value.scale == 0) {
    std::memcpy(out, digits, count);
    return out + count;
  }
  return PlaceDecimalPoint(out, digits, count, value.scale);
}

char* FormatSingle(char* out, float value) {
  char scientific[48];
  const char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                  std::chars_format::scientific)
                        .ptr;
  return LayOutFloating(out, scientific, end);
}

char* FormatDouble(char* out, double value) {
  // Most stored doubles have a few decimals (prices, scores). For those the
  // shortest text is found directly: below 2^50 units of the last decimal,
  // only one integer m can stand for the value at 10^-k, and it is the
  // rounded product; the smallest k that reads back gives the fewest digits.
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
  if (value != 0 && std::fabs(value) < 1e15) {
    for (int k = 0; k < 5; ++k) {
      const double scaled = RoundToNearest(value * kPowers[k]);
      if (std::fabs(scaled) >= 1125899906842624.0) break;  // 2^50
      if (scaled / kPowers[k] != value) continue;
      if (scaled < 0) *out++ = '-';
      char digits[24];
      const char* digits_end =
          std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(std::fabs(scaled)))
              .ptr;
      const size_t count = static_cast<size_t>(digits_end - digits);
      if (k == 0) {
        std::memcpy(out, digits, count);
        return out + count;
      }
      return PlaceDecimalPoint(out, digits, count, static_cast<size_t>(k));
    }
  }
  char scientific[48];
  const char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                  std::chars_format::scientific)
                        .ptr;
  return LayOutFloating(out, scientific, end);
}

namespace {

bool DayNumberToCalendar(double day_number, CalendarTime& out, CalendarDayCache* cache) {
  // Years 1 to 9999 lie well inside this range; it keeps the casts defined.
  if (!std::isfinite(day_number) || std::fabs(day_number) > 1e7) return false;
  const double whole = std::trunc(day_number);
  double fraction = std::fabs(day_number - whole);
  // Access's own display first adds 1e-11 of a day (under a microsecond), so
  // that a time stored a hair below a half second, as 14:05:06.5 is in a
  // double, shows as the next second like the value it stands for.
  if (fraction + kDisplayCompensation < 1.0) fraction += kDisplayCompensation;
  int64_t days = static_cast<int64_t>(whole);
  // The product is never negative, so the cast rounds down as floor does.
  int64_t seconds = static_cast<int64_t>(fraction * kSecondsPerDay + 0.5);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  if (cache != nullptr && cache->days == days) {
    out.year = cache->year;
    out.month = cache->month;
    out.day = cache->day;
  } else {
    CivilFromDays(days - kDaysFrom1899To1970, out);
    if (cache != nullptr) *cache = CalendarDayCache{days, out.year, out.month, out.day};
  }
  if (out.year < 1 || out.year > 9999) return false;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return true;
}

}  // namespace

bool DayNumberToCalendar(double day_number, CalendarTime& out) {
  return DayNumberToCalendar(day_number, out, nullptr);
}

bool DayNumberToCalendar(double day_number, CalendarTime& out, CalendarDayCache& cache) {
  return DayNumberToCalendar(day_number, out, &cache);
}

char* FormatCalendarDate(char* out, const CalendarTime& time) {
  out = TwoDigits(out, time.year / 100);
  out = TwoDigits(out, time.year % 100);
  *out++ = '-';
  out = TwoDigits(out, time.month);
  *out++ = '-';
  return TwoDigits(out, time.day);
}

char* FormatClockTime(char* out, const CalendarTime& time, std::string_view separator) {
  if (separator.size() == 1) {
    out = TwoDigits(out, time.hour);
    *out++ = separator[0];
    out = TwoDigits(out, time.minute);
    *out++ = separator[0];
    return TwoDigits(out, time.second);
  }
  out = TwoDigits(out, time.hour);
  out = std::copy(separator.begin(), separator.end(), out);
  out = TwoDigits(out, time.minute);
  out = std::copy(separator.begin(), separator.end(), out);
  return TwoDigits(out, time.second);
}

char* FormatGuid(char* out, const source::GuidValue& guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [&out](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      *out++ = kHex[(value >> shift) & 0xF];
  };
  *out++ = '{';
  hex(guid.data1, 8);
  *out++ = '-';
  hex(guid.data2, 4);
  *out++ = '-';
  hex(guid.data3, 4);
  *out++ = '-';
  hex(guid.data4[0], 2);
  hex(guid.data4[1], 2);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) hex(guid.data4[i], 2);
  *out++ = '}';
  return out;
}

}  // namespace mivo::engine
