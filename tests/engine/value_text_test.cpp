/*
 * Pins down the exact text produced for integers, currency, decimals, floating-point numbers,
 * dates and GUIDs. The formatters write into a caller's buffer and return the end of what they
 * wrote, which the helpers turn into a string to compare. Fixed tables cover the edges of each
 * type, while doubles are also checked in bulk against the standard library's shortest form. Dates
 * take two steps: a day number is first split into calendar fields, and only if that succeeds are
 * the date and clock parts written one after the other.
 */
#include "engine/value_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace mivo::engine {
namespace {

// The returned end pointer sets the string's length, so no terminator is needed. The buffer has
// kValueTextSize characters whatever the type, so that constant must cover the longest text.
template <typename Format, typename T>
std::string Text(Format format, T value) {
  char out[kValueTextSize];
  return std::string(out, format(out, value));
}

TEST(ValueText, IntegersAtEveryDigitCount) {
  std::vector<int64_t> values = {0, std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max(), 4294967295, 4294967296};
  // The last power of ten is 10^18: one more step would overflow.
  for (int64_t power = 1;; power *= 10) {
    // Neighbours of a power of ten are where the digit count changes: 999 has three digits, 1000
    // has four. The int64 minimum is listed apart because it has no positive counterpart to
    // negate.
    for (int64_t value : {power - 1, power, power + 1}) {
      values.push_back(value);
      values.push_back(-value);
    }
    if (power == 1000000000000000000) break;
  }
  for (int64_t value : values) EXPECT_EQ(Text(FormatInteger, value), std::to_string(value));
}

TEST(ValueText, CurrencyKeepsExactDigits) {
  struct Case {
    int64_t ten_thousandths;
    const char* text;
  };
  // The integer counts ten-thousandths, so 125000 is 12.5. Trailing zeros go, but zeros right
  // after the point must stay: -500 has the fraction 0500 and prints as -0.05.
  const Case kCases[] = {
      {125000, "12.5"},
      {1, "0.0001"},
      {0, "0"},
      {-10000, "-1"},
      {1234567, "123.4567"},
      {-500, "-0.05"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Text(FormatCurrency, c.ten_thousandths), c.text);
}

TEST(ValueText, DecimalKeepsExactDigits) {
  struct Case {
    source::DecimalValue value;
    const char* text;
  };
  // Fields are sign, scale, then three 32-bit words with the lowest last, so a middle word of 1 is
  // 4294967296. The scale counts decimal places: 1200 with scale 2 is 12.00, shown as 12. Zero
  // loses both its sign and its scale.
  const Case kCases[] = {
      {{false, 1, 0, 0, 125}, "12.5"},
      {{false, 4, 0, 0, 1}, "0.0001"},
      {{false, 2, 0, 0, 1200}, "12"},
      {{false, 3, 0, 0, 100}, "0.1"},
      {{true, 0, 0, 0, 0}, "0"},
      {{true, 5, 0, 0, 0}, "0"},
      {{true, 28, 0, 0, 1}, "-0.0000000000000000000000000001"},
      {{false, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, "79228162514264337593543950335"},
      {{true, 28, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, "-7.9228162514264337593543950335"},
      {{false, 0, 0, 1, 0}, "4294967296"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Text(FormatDecimal, c.value), c.text);
}

TEST(ValueText, FloatsAreShortestRoundTrip) {
  struct SingleCase {
    float value;
    const char* text;
  };
  // Unlike decimals, floats keep the sign of a negative zero. Digits are the fewest that read back
  // as the same float, hence 0.1 and not the longer expansion of the stored value.
  const SingleCase kSingles[] = {
      {1.0f / 3.0f, "0.33333334"},
      {0.1f, "0.1"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {2.5f, "2.5"},
      {16777216.0f, "16777216"},
      {1e-38f, "1e-38"},
      {FLT_MAX, "3.4028235e+38"},
      {1e14f, "100000000000000"},
      {1e15f, "1e+15"},
  };
  for (const SingleCase& c : kSingles) EXPECT_EQ(Text(FormatSingle, c.value), c.text);

  struct DoubleCase {
    double value;
    const char* text;
  };
  // Plain digits are used for decimal exponents from -5 to 14, so 1e-5 is written out while 1.5e-6
  // and 1e15 are not. Exponents have at least two digits, as in e-06.
  const DoubleCase kDoubles[] = {
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {17.0, "17"},
      {-0.0, "-0"},
      {1e-5, "0.00001"},
      {-1.25e-5, "-0.0000125"},
      {1.5e-6, "1.5e-06"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.234567890123456e+15"},
      {1e15, "1e+15"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const DoubleCase& c : kDoubles) EXPECT_EQ(Text(FormatDouble, c.value), c.text);
}

// The significant digits of a number's text: no sign, point, exponent,
// leading or trailing zeros.
std::string SignificantDigits(std::string_view text) {
  std::string digits;
  // Without an exponent, find gives npos and substr keeps the whole text. Both 0.00015 and 1.5e-04
  // come down to 15, so plain and scientific forms can be compared.
  for (char c : text.substr(0, text.find('e'))) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // Zero has no nonzero digit, so npos is cut to the size and everything is erased, leaving an
  // empty string.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

// Every double reads back from its text, with no more digits than the
// shortest form, and in plain digits inside the plain range.
TEST(ValueText, DoublesReadBackFromTheShortestText) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(20010203);
  std::vector<double> values;
  static const double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  for (int i = 0; i < 200000; ++i) {
    // Gives whole numbers from -10000000 to 10000000; dividing by up to a million then makes
    // ordinary short decimals.
    const auto units = static_cast<int64_t>(random() % 20000001) - 10000000;
    values.push_back(static_cast<double>(units) / kPowers[random() % 7]);
  }
  for (int i = 0; i < 100000; ++i) {
    double value;
    // Random bit patterns reach the whole exponent range, including subnormals. NaN and infinities
    // are dropped because they have no digits to compare.
    const uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
  }
  // Picked by hand: 0.1 + 0.2 needs 17 digits, and others sit close to the edges of the plain
  // range.
  values.insert(values.end(), {0.1 + 0.2, 1e15 - 0.5, 999999999999999.9, 1125899906842624.0,
                               112589990684262.4, 0.00015, -0.0001, 4503599627370495.5});
  for (double value : values) {
    const std::string text = Text(FormatDouble, value);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, value) << text;
    char shortest[48];
    // Without a precision argument, to_chars writes the shortest digits that read back exactly,
    // which makes it the reference here.
    const char* end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific)
            .ptr;
    const std::string_view scientific(shortest, static_cast<size_t>(end - shortest));
    ASSERT_EQ(SignificantDigits(text), SignificantDigits(scientific)) << text << " " << scientific;
    const size_t e = scientific.find('e');
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus has to be stepped over.
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), end, exponent);
    ASSERT_EQ(text.find('e') == std::string::npos, exponent >= -5 && exponent < 15) << text;
  }
}

// The separator goes only between the clock parts; the date keeps its dashes. A day number that
// has no calendar date gives "none" before anything is formatted.
std::string DateTimeText(double day_number, std::string_view separator = ":") {
  CalendarTime time;
  if (!DayNumberToCalendar(day_number, time)) return "none";
  char out[kValueTextSize];
  char* end = FormatCalendarDate(out, time);
  *end++ = ' ';
  end = FormatClockTime(end, time, separator);
  return std::string(out, end);
}

TEST(ValueText, DayNumbersBecomeCalendarDates) {
  constexpr double kSecond = 1.0 / 86400.0;
  const double kAfternoon = (14 * 3600 + 5 * 60 + 6) * kSecond;  // 14:05:06
  struct Case {
    double day_number;
    const char* text;
  };
  // Day 0 is 1899-12-30. Day 60 is 28 February and day 61 is 1 March because 1900 was not a leap
  // year, whereas 2000 was. For -1.5 the whole part steps back one day to the 29th and the half
  // still means noon, so -0.5 and 0.5 name the same moment.
  const Case kCases[] = {
      {36925 + kAfternoon, "2001-02-03 14:05:06"},
      {0, "1899-12-30 00:00:00"},
      {kAfternoon, "1899-12-30 14:05:06"},
      {1, "1899-12-31 00:00:00"},
      {60, "1900-02-28 00:00:00"},
      {61, "1900-03-01 00:00:00"},
      {36585, "2000-02-29 00:00:00"},
      // Negative: whole days back, the fraction still forward from midnight.
      {-1.5, "1899-12-29 12:00:00"},
      {-0.5, "1899-12-30 12:00:00"},
      {-657434, "0100-01-01 00:00:00"},
      {-657434.25, "0100-01-01 06:00:00"},
      {2958465 + 86399 * kSecond, "9999-12-31 23:59:59"},
      // Rounded to the nearest second, carrying into the next day.
      {36925 + 86399.6 * kSecond, "2001-02-04 00:00:00"},
      {36925 + 0.5 + 0.4 * kSecond, "2001-02-03 12:00:00"},
      {36925 + 0.5 + 0.6 * kSecond, "2001-02-03 12:00:01"},
      {-1 - 86399.6 * kSecond, "1899-12-30 00:00:00"},
      // A half second is stored a hair below or above the half: it shows as
      // the next second either way, as Access shows it.
      {36925.586880787036, "2001-02-03 14:05:07"},
      {36925.586880787036 - 0.5 * kSecond, "2001-02-03 14:05:06"},
      {-1 - 43200.5 * kSecond, "1899-12-29 12:00:01"},
      // No calendar date.
      {2958466, "none"},
      {-700000, "none"},
      {std::nan(""), "none"},
      {INFINITY, "none"},
      {1e300, "none"},
  };
  for (const Case& c : kCases) EXPECT_EQ(DateTimeText(c.day_number), c.text) << c.day_number;
  EXPECT_EQ(DateTimeText(36925 + kAfternoon, "."), "2001-02-03 14.05.06");
}

TEST(ValueText, GuidAsAccessShowsIt) {
  // The first three fields print as zero-padded uppercase hex, so 0x00F0 keeps its leading zeros.
  // The eight bytes follow in order, with a dash after the second.
  const source::GuidValue guid{0x1234ABCD, 0x9ABC, 0x00F0, {1, 2, 3, 4, 5, 6, 0xAB, 0xFF}};
  EXPECT_EQ(Text(FormatGuid, guid), "{1234ABCD-9ABC-00F0-0102-03040506ABFF}");
}

}  // namespace
}  // namespace mivo::engine
