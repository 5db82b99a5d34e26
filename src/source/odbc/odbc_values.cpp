/*
 * Converts what an ODBC driver delivers into the forms the source layer stores: calendar fields
 * into day numbers, number text into decimals or currency, column defaults into field defaults,
 * and UTF-8 into UTF-16. Both number parsers first pass the text through SplitNumber, which
 * resolves sign, point and exponent, and then differ in how they treat digits beyond their range.
 * For text that arrives in pieces, CompleteUtf8Prefix tells how much of a piece DecodeUtf8 can
 * take, and the remaining bytes belong in front of the next piece. Parsers report failure by
 * returning false and write their result only on success.
 */
#include "source/odbc/odbc_values.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace mivo::source::odbc {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1
  // instead of 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Gives 0 for 1 March and 306 for 1 January; the 153 spreads the 31 and 30 day months over each
  // five-month group.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + day_of_era - 719468;
}

constexpr int64_t kDaysFrom1899To1970 = 25569;

// The digits on both sides of the point, after the exponent is applied. Either part may be empty,
// and both are for "0", which still counts as a number.
struct Digits {
  bool negative = false;
  std::string whole;
  std::string fraction;
};

// Sign, digits and an optional exponent ("1.5e-05", as SQLite writes a
// float), with the exponent applied by moving the point.
bool SplitNumber(std::string_view text, Digits& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t exponent = 0;
  size_t mark = text.find_first_of("eE");
  if (mark != std::string_view::npos) {
    std::string_view power = text.substr(mark + 1);
    text = text.substr(0, mark);
    bool negative_power = false;
    if (!power.empty() && (power.front() == '-' || power.front() == '+')) {
      negative_power = power.front() == '-';
      power.remove_prefix(1);
    }
    // At most four exponent digits are taken, which limits the zeros inserted or appended below to
    // 9999.
    if (power.empty() || power.size() > 4) return false;
    for (char c : power) {
      if (c < '0' || c > '9') return false;
      exponent = exponent * 10 + (c - '0');
    }
    if (negative_power) exponent = -exponent;
  }
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  // Without the test for npos, adding 1 would wrap to 0 and "12" would become its own fraction.
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Refuses an empty text, a lone sign and a lone point, while "5." and ".5" pass.
  if (whole.empty() && fraction.empty()) return false;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
  }
  std::string digits = std::string(whole) + std::string(fraction);
  int64_t point_at = static_cast<int64_t>(whole.size()) + exponent;
  // For "1.5e-05" the digits are "15" and the point falls at 1 - 5 = -4. Four zeros go in front,
  // giving an empty whole part and the fraction "000015".
  if (point_at < 0) {
    digits.insert(0, static_cast<size_t>(-point_at), '0');
    point_at = 0;
  } else if (point_at > static_cast<int64_t>(digits.size())) {
    // For "1.5e3" the point falls at 4, so "15" is filled up to "1500".
    digits.append(static_cast<size_t>(point_at) - digits.size(), '0');
  }
  out.whole = digits.substr(0, static_cast<size_t>(point_at));
  out.fraction = digits.substr(static_cast<size_t>(point_at));
  // Leading zeros hold no digit of the value.
  size_t first = out.whole.find_first_not_of('0');
  out.whole.erase(0, first == std::string::npos ? out.whole.size() : first);
  return true;
}

}  // namespace

double CalendarToDayNumber(int year, int month, int day, int hour, int minute, int second,
                           uint32_t nanoseconds) {
  const int64_t days = DaysFromCivil(year, month, day) + kDaysFrom1899To1970;
  const double time =
      ((hour * 60.0 + minute) * 60.0 + second + nanoseconds / 1e9) / 86400.0;
  // For a negative day the time is subtracted; adding 06:00 to day -1 would give -0.75, whose
  // whole part is day 0.
  return days < 0 ? static_cast<double>(days) - time : static_cast<double>(days) + time;
}

bool ParseDecimalText(std::string_view text, DecimalValue& out) {
  Digits digits;
  if (!SplitNumber(text, digits)) return false;
  // Zeros are dropped only while the number is too long, so "12.50" keeps its scale of 2. The
  // bound of 29 is the number of digits in the largest 96-bit integer.
  while (!digits.fraction.empty() && digits.fraction.back() == '0' &&
         (digits.fraction.size() > 28 || digits.whole.size() + digits.fraction.size() > 29)) {
    digits.fraction.pop_back();
  }
  if (digits.fraction.size() > 28) return false;
  // Three 32-bit limbs, most significant first; multiply by ten and add.
  uint64_t limbs[3] = {0, 0, 0};
  for (std::string_view part : {digits.whole, digits.fraction}) {
    for (char c : part) {
      uint64_t carry = static_cast<uint64_t>(c - '0');
      // Works from the least significant limb upward, each product passing its upper 32 bits on as
      // carry. A carry left after the top limb means the value needs more than 96 bits. "12.50"
      // ends as 1250 with scale 2.
      for (int i = 2; i >= 0; --i) {
        uint64_t product = limbs[i] * 10 + carry;
        limbs[i] = product & 0xFFFFFFFFu;
        carry = product >> 32;
      }
      if (carry != 0) return false;
    }
  }
  // Zero loses its sign, so "-0.0" gives the same value as "0.0".
  out.negative = digits.negative && (limbs[0] | limbs[1] | limbs[2]) != 0;
  out.scale = static_cast<uint8_t>(digits.fraction.size());
  out.hi = static_cast<uint32_t>(limbs[0]);
  out.mid = static_cast<uint32_t>(limbs[1]);
  out.lo = static_cast<uint32_t>(limbs[2]);
  return true;
}

bool ParseCurrencyText(std::string_view text, int64_t& ten_thousandths) {
  Digits digits;
  if (!SplitNumber(text, digits)) return false;
  // Accumulate the magnitude negatively so that the int64 minimum fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  auto push = [&value](char c) {
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With the last digit 8 the
    // limit is -922337203685477580, which just reaches the int64 minimum; with 9 the limit is one
    // nearer to zero.
    if (value < (kMin + digit) / 10) return false;
    value = value * 10 - digit;
    return true;
  };
  for (char c : digits.whole) {
    if (!push(c)) return false;
  }
  // Exactly four decimals are pushed, padded with zeros: "12.5" becomes -125000 here and 125000
  // once the sign is applied.
  for (size_t i = 0; i < 4; ++i) {
    if (!push(i < digits.fraction.size() ? digits.fraction[i] : '0')) return false;
  }
  // The fifth decimal alone decides the rounding. As value is still negative, decrementing
  // enlarges the magnitude: "1.00005" gives 10001 and "-1.00005" gives -10001.
  if (digits.fraction.size() > 4 && digits.fraction[4] >= '5') {
    if (value == kMin) return false;
    --value;
  }
  if (!digits.negative) {
    // The int64 minimum has no positive counterpart, so "922337203685477.5808" fails although the
    // same text with a minus sign fits.
    if (value == kMin) return false;
    value = -value;
  }
  ten_thousandths = value;
  return true;
}

std::u16string ColumnDefaultToDefaultValue(std::u16string_view column_def) {
  while (!column_def.empty() && (column_def.front() == u' ' || column_def.front() == u'\t')) {
    column_def.remove_prefix(1);
  }
  while (!column_def.empty() && (column_def.back() == u' ' || column_def.back() == u'\t')) {
    column_def.remove_suffix(1);
  }
  // A PostgreSQL cast ("'x'::text", "NULL::character varying") says nothing
  // the field's type does not.
  std::u16string_view value = column_def;
  if (!value.empty() && value.front() == u'\'') {
    std::u16string text;
    size_t at = 1;
    for (; at < value.size(); ++at) {
      if (value[at] == u'\'') {
        if (at + 1 < value.size() && value[at + 1] == u'\'') {
          text.push_back(u'\'');
          ++at;
          continue;
        }
        break;
      }
      text.push_back(value[at]);
    }
    // Reaching the end without a closing quote, or finding something other than a cast behind it,
    // as in 'a' || 'b', returns the trimmed default unchanged.
    if (at < value.size()) {
      std::u16string_view rest = value.substr(at + 1);
      if (rest.empty() || rest.starts_with(u"::")) return u"\"" + text + u"\"";
    }
    return std::u16string(column_def);
  }
  // The part before the cast is used only to recognise NULL; a default such as 0::numeric is
  // returned with its cast.
  size_t cast = value.find(u"::");
  std::u16string_view bare = cast == std::u16string_view::npos ? value : value.substr(0, cast);
  if (bare.size() == 4) {
    std::u16string upper(bare);
    for (char16_t& c : upper) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    if (upper == u"NULL") return std::u16string();
  }
  return std::u16string(column_def);
}

namespace {

// The length of the sequence a lead byte starts, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could start only overlong forms, and bytes above 0xF4
  // because they would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t CompleteUtf8Prefix(std::string_view bytes) {
  // Only the last three bytes can belong to an unfinished sequence.
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = static_cast<unsigned char>(bytes[size - back]);
    if (IsContinuation(byte)) continue;
    const size_t length = SequenceLength(byte);
    // For "a" followed by E2 82, the lead is two bytes back but needs three, so the prefix is 1.
    // An invalid lead has length 0 and is not held back, which leaves it for DecodeUtf8 to
    // replace.
    return length > back ? size - back : size;
  }
  return size;
}

size_t DecodeUtf8(std::string_view bytes, char16_t* out) {
  char16_t* const begin = out;
  size_t at = 0;
  while (at < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      *out++ = lead;
      ++at;
      continue;
    }
    const size_t length = SequenceLength(lead);
    // The length is checked against the end first, so the loop below can't read past it. A
    // sequence cut off at the end is therefore treated as invalid.
    bool valid = length > 0 && at + length <= bytes.size();
    uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; valid && i < length; ++i) {
      const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
      valid = IsContinuation(next);
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                  (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      *out++ = 0xFFFD;
      // Only one byte is skipped, so a valid character right after a broken lead survives: E2 41
      // gives U+FFFD and then "A".
      ++at;
      continue;
    }
    // U+1F600 leaves 0xF600 after the subtraction and is written as D83D DE00. Four bytes give two
    // units, so the output needs no more units than there are bytes.
    if (code >= 0x10000) {
      code -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(code);
    }
    at += length;
  }
  return static_cast<size_t>(out - begin);
}

}  // namespace mivo::source::odbc
