/*
 * Turns the tables of a source database into SQL scripts and holds the text conversions for names,
 * defaults and values. DialectRun sets the order of the output, while a Dialect object supplies
 * what differs between servers: quoting, column definitions, the form of values and counters.
 * Begin must run first, because it names every table and ExportTable looks its name up by
 * position; End closes the add script after the last table. One pool of relation names is shared
 * by tables, primary keys, indexes and counters for the whole run, while column names get a fresh
 * pool per table. Losses found while rows are written are counted in a ValueNotes and reported
 * once per table.
 */
#include "engine/dialect.h"

#include <charconv>
#include <cmath>

#include "engine/run_error.h"
#include "engine/run_observer.h"
#include "engine/script_writer.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

constexpr std::u16string_view kIndent = u"     ";  // five spaces

// A multi-row INSERT ends after this many rows or bytes, whichever comes
// first, which keeps it far below both servers' default packet limits.
constexpr int kRowsPerInsert = 500;
constexpr uint64_t kBytesPerInsert = 1 << 20;
// Progress is reported and a cancel request is looked for once per this many rows.
constexpr uint64_t kProgressEvery = 1024;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A lone surrogate, which Cut passes on as it stands, falls in the three-byte range.
size_t Utf8Length(char32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point < 0x10000) return 3;
  return 4;
}

// Only A to Z are folded. Names that differ in the case of an accented letter therefore still
// count as different.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

// The largest 64-bit value has 20 digits, so the buffer is always long enough and the result code
// needs no check.
std::string DigitsOf(uint64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Moves the origin to 0000-03-01. With years that start in March the leap day is the last day of
  // the year, so the month lengths follow one fixed pattern.
  days += 719468;
  // An era is 400 years or 146097 days. Plain division rounds toward zero, so negative days are
  // shifted first: day -1 gives era -1, not 0, and day_of_era stays within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  year = static_cast<int64_t>(year_of_era) + era * 400;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0 here, and January and February are 10 and 11 of the year before,
  // hence the correction of the year below. Day 0 (1970-01-01) gives era 4, day_of_era 135080,
  // year_of_era 369 and so 1969, day_of_year 306, month_part 10, day 1, month 1, and then the year
  // becomes 1970.
  const unsigned month_part = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * month_part + 2) / 5 + 1;
  month = month_part < 10 ? month_part + 3 : month_part - 9;
  if (month <= 2) ++year;
}

// Writes only the last two decimal digits. DateText uses this for the lower two digits of the
// milliseconds.
void AppendTwo(std::string& out, unsigned value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// Digits on both sides of the point are counted together, so "5." and ".5" pass while "." fails.
// An exponent needs at least one digit of its own, and nothing may follow the number.
bool IsNumberText(std::u16string_view text) {
  size_t k = 0;
  if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) ++k;
  size_t digits = 0;
  while (k < text.size() && text[k] >= u'0' && text[k] <= u'9') ++k, ++digits;
  if (k < text.size() && text[k] == u'.') {
    ++k;
    while (k < text.size() && text[k] >= u'0' && text[k] <= u'9') ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < text.size() && (text[k] == u'e' || text[k] == u'E')) {
    ++k;
    if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) ++k;
    size_t exponent_digits = 0;
    while (k < text.size() && text[k] >= u'0' && text[k] <= u'9') ++k, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return k == text.size();
}

// Removes spaces and tabs only; line breaks at the ends stay.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// A warning written as a script comment has to stay on one line, since a line break would end the
// comment and leave the rest to be read as SQL.
std::u16string WithoutLineBreaks(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

std::u16string UniqueNames::Key(std::u16string_view name) {
  // The key is used for comparison only: "Orders" and "ORDERS" collide, but the name handed out
  // keeps its own case.
  std::u16string key;
  key.reserve(name.size());
  for (char16_t c : name) key.push_back(LowerAscii(c));
  return key;
}

// The limit counts UTF-8 bytes or whole code points, depending on in_bytes_. A surrogate pair is
// kept or dropped as a unit. With a limit of 4 bytes, "aéé" costs 1 + 2 + 2 and is cut to "aé".
std::u16string UniqueNames::Cut(std::u16string_view name, size_t limit) const {
  size_t used = 0;
  size_t k = 0;
  while (k < name.size()) {
    size_t units = 1;
    char32_t code_point = name[k];
    if (IsHighSurrogate(name[k]) && k + 1 < name.size() && IsLowSurrogate(name[k + 1])) {
      units = 2;
      code_point = 0x10000 + ((char32_t{name[k]} - 0xD800) << 10) + (name[k + 1] - 0xDC00);
    }
    const size_t cost = in_bytes_ ? Utf8Length(code_point) : 1;
    if (used + cost > limit) break;
    used += cost;
    k += units;
  }
  return std::u16string(name.substr(0, k));
}

// Returns the name cut to the limit, or a numbered form if that is taken. After "Orders", the name
// "orders" becomes "orders_2" and the next one "orders_3". Each result is recorded as used, so a
// second call with the same name gives a different result.
std::u16string UniqueNames::Take(std::u16string_view name) {
  std::u16string candidate = Cut(name, limit_);
  std::u16string base = Key(candidate);
  if (used_.insert(base).second) return candidate;
  // Names that cut to the same base try the same numbered forms, and a
  // taken form stays taken: the next one starts after the last found, so
  // that thousands of equal names (a damaged file) stay linear.
  uint64_t& number = next_number_.try_emplace(std::move(base), 2).first->second;
  for (;; ++number) {
    std::u16string suffix = u"_" + FromUtf8(DigitsOf(number));
    // The suffix is plain ASCII, so its size is the same in bytes and in characters. The name is
    // cut again to make room, which keeps the numbered form within the limit as long as the suffix
    // itself fits.
    size_t room = limit_ > suffix.size() ? limit_ - suffix.size() : 0;
    candidate = Cut(name, room) + suffix;
    if (used_.insert(Key(candidate)).second) break;
  }
  ++number;
  return candidate;
}

// Blocks a name for later calls of Take. A name already handed out is not changed, so this has to
// come before the names that must avoid it.
void UniqueNames::Reserve(std::u16string_view name) { used_.insert(Key(Cut(name, limit_))); }

// ---------------------------------------------------------------------------
// Types and values

ColumnClass ClassOfField(const source::FieldDef& field) {
  using namespace source;
  switch (field.type) {
    case dbBoolean: return ColumnClass::Boolean;
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt: return ColumnClass::Integer;
    case dbCurrency:
    case dbNumeric:
    case dbDecimal: return ColumnClass::Exact;
    case dbSingle: return ColumnClass::Single;
    case dbDouble:
    case dbFloat: return ColumnClass::Double;
    case dbDate:
    case dbTimeStamp: return ColumnClass::DateTime;
    case dbTime: return ColumnClass::Time;
    case dbText:
    case dbChar: return ColumnClass::Text;
    case dbMemo: return ColumnClass::Memo;
    case dbBinary:
    case dbVarBinary:
    case dbLongBinary: return ColumnClass::Binary;
    case dbGUID: return ColumnClass::Guid;
    case kExtendedDateTimeType: return ColumnClass::DateTimeExt;
    default: return ColumnClass::Other;
  }
}

// The amount is a whole number of ten-thousandths, and four decimals are always written: -12345
// gives "-1.2345" and 5 gives "0.0005".
std::string CurrencyText(int64_t ten_thousandths) {
  const bool negative = ten_thousandths < 0;
  // The negation is done on the unsigned value because the smallest int64_t has no positive
  // counterpart and negating it directly would overflow.
  const uint64_t magnitude =
      negative ? ~static_cast<uint64_t>(ten_thousandths) + 1 : static_cast<uint64_t>(ten_thousandths);
  std::string text = negative ? "-" : "";
  text += DigitsOf(magnitude / 10000);
  text += '.';
  std::string fraction = DigitsOf(magnitude % 10000);
  text.append(4 - fraction.size(), '0');
  text += fraction;
  return text;
}

// Divides the 96-bit integer by ten again and again, which yields the digits from last to first.
// The scale then places the point: 1234 with scale 2 gives "12.34".
std::string DecimalText(const source::DecimalValue& value) {
  uint32_t words[3] = {value.hi, value.mid, value.lo};
  std::string reversed;
  while (words[0] != 0 || words[1] != 0 || words[2] != 0) {
    uint64_t remainder = 0;
    for (uint32_t& word : words) {
      // The remainder is below 10, so the quotient of each step fits in 32 bits again.
      uint64_t current = (remainder << 32) | word;
      word = static_cast<uint32_t>(current / 10);
      remainder = current % 10;
    }
    reversed.push_back(static_cast<char>('0' + remainder));
  }
  const size_t scale = value.scale;
  while (reversed.size() <= scale) reversed.push_back('0');
  std::string text;
  // A negative zero is written without its sign, so "-0.00" does not appear.
  bool zero = reversed.find_first_not_of('0') == std::string::npos;
  if (value.negative && !zero) text += '-';
  // The digits are stored in reverse, so index scale is the units digit and the point follows it.
  // The padding above makes sure that digit exists: 5 with scale 2 becomes "500" and is written as
  // "0.05".
  for (size_t k = reversed.size(); k-- > 0;) {
    text.push_back(reversed[k]);
    if (k == scale && scale > 0) text.push_back('.');
  }
  return text;
}

std::string DateText(double day_number, bool time_only) {
  // A day number far outside any calendar comes from a damaged file: it is
  // written as the stored number, so that the server refuses it rather than
  // storing a made-up date (and the casts below stay defined).
  if (!std::isfinite(day_number) || std::fabs(day_number) > 1e7) {
    if (std::isnan(day_number)) return "NaN";
    if (std::isinf(day_number)) return day_number > 0 ? "Infinity" : "-Infinity";
    return DoubleText(day_number);
  }
  // Jet stores a date as days since 1899-12-30; for negative values the
  // fraction is still the time of day, counted forward from midnight.
  const double whole = std::trunc(day_number);
  // Truncation toward zero keeps the day and the time apart for negative numbers: 2.25 is
  // 1900-01-01 06:00:00 and -1.25 is 1899-12-29 06:00:00.
  int64_t days = static_cast<int64_t>(whole);
  int64_t milliseconds = std::llround(std::fabs(day_number - whole) * 86400000.0);
  // Rounding to milliseconds can reach a full day. Without this carry the time would be written as
  // 24:00:00.
  if (milliseconds >= 86400000) {
    milliseconds -= 86400000;
    days += 1;
  }
  const int64_t seconds = milliseconds / 1000;
  std::string text;
  if (!time_only) {
    int64_t year;
    unsigned month, day;
    // 25569 is the number of days from 1899-12-30 to 1970-01-01, the origin that CivilFromDays
    // expects.
    CivilFromDays(days - 25569, year, month, day);
    std::string year_digits = DigitsOf(static_cast<uint64_t>(year < 0 ? -year : year));
    if (year < 0) text += '-';
    text.append(year_digits.size() < 4 ? 4 - year_digits.size() : 0, '0');
    text += year_digits;
    text += '-';
    AppendTwo(text, month);
    text += '-';
    AppendTwo(text, day);
    text += ' ';
  }
  AppendTwo(text, static_cast<unsigned>(seconds / 3600));
  text += ':';
  AppendTwo(text, static_cast<unsigned>(seconds / 60 % 60));
  text += ':';
  AppendTwo(text, static_cast<unsigned>(seconds % 60));
  // The fraction is written only when there is one, so whole seconds stay short. 1250 milliseconds
  // give "01.250".
  if (milliseconds % 1000 != 0) {
    text += '.';
    text.push_back(static_cast<char>('0' + milliseconds % 1000 / 100));
    AppendTwo(text, static_cast<unsigned>(milliseconds % 100));
  }
  return text;
}

// Accepts two stored forms and writes six decimals in both cases. On success cut tells whether a
// nonzero seventh decimal was dropped; on failure out and cut are left as they were.
bool ExtendedDateText(std::u16string_view stored, std::string& out, bool& cut) {
  // The reader may already give the display form "YYYY-MM-DD HH:MM:SS.fffffff".
  static constexpr std::u16string_view kShape = u"0000-00-00 00:00:00.0000000";
  if (stored.size() == kShape.size()) {
    bool shaped = true;
    for (size_t k = 0; k < kShape.size() && shaped; ++k) {
      shaped = kShape[k] == u'0' ? stored[k] >= u'0' && stored[k] <= u'9' : stored[k] == kShape[k];
    }
    if (shaped) {
      // Drops the seventh decimal. The shape test has shown that every character is ASCII, so
      // narrowing to char loses nothing.
      out.assign(stored.begin(), stored.end() - 1);
      cut = stored.back() != u'0';
      return true;
    }
  }
  // The other form is a day count from 0001-01-01 and a count of 100-nanosecond steps within the
  // day, each followed by a colon. "719163:36000000015:" gives 1970-01-02 01:00:00.000001 with cut
  // set, because the last 5 steps do not make a whole microsecond.
  uint64_t parts[2] = {0, 0};
  size_t k = 0;
  for (int part = 0; part < 2; ++part) {
    size_t digits = 0;
    // Nineteen digits always fit in 64 bits. With a longer run the next character is a digit and
    // not a colon, so the value is refused instead of overflowing.
    while (k < stored.size() && stored[k] >= u'0' && stored[k] <= u'9' && digits < 19) {
      parts[part] = parts[part] * 10 + (stored[k] - u'0');
      ++k;
      ++digits;
    }
    if (digits == 0 || k >= stored.size() || stored[k] != u':') return false;
    ++k;
  }
  constexpr uint64_t kStepsPerDay = 864000000000;
  // 3,652,059 days from 0001-01-01 reach 9999-12-31.
  if (parts[0] > 3652058 || parts[1] >= kStepsPerDay) return false;
  int64_t year;
  unsigned month, day;
  // 719162 is the number of days from 0001-01-01 to 1970-01-01.
  CivilFromDays(static_cast<int64_t>(parts[0]) - 719162, year, month, day);
  const uint64_t seconds = parts[1] / 10000000;
  const uint64_t steps = parts[1] % 10000000;
  cut = steps % 10 != 0;
  out.clear();
  std::string year_digits = DigitsOf(static_cast<uint64_t>(year));
  // The range check above keeps the year within 1 to 9999, so the padding count cannot go below
  // zero.
  out.append(4 - year_digits.size(), '0');
  out += year_digits;
  out += '-';
  AppendTwo(out, month);
  out += '-';
  AppendTwo(out, day);
  out += ' ';
  AppendTwo(out, static_cast<unsigned>(seconds / 3600));
  out += ':';
  AppendTwo(out, static_cast<unsigned>(seconds / 60 % 60));
  out += ':';
  AppendTwo(out, static_cast<unsigned>(seconds % 60));
  out += '.';
  std::string micro = DigitsOf(steps / 10);
  out.append(6 - micro.size(), '0');
  out += micro;
  return true;
}

// Returns the full text without rounding and only counts the values that will lose digits. With a
// field scale of 2, "1.2500" is not counted because the extra digits are zeros, while "1.2530" is.
std::string DecimalValueText(const DialectColumn& column, const source::DecimalValue& value,
                             ValueNotes& notes) {
  std::string text = DecimalText(value);
  const size_t point = text.find('.');
  const uint8_t field_scale = column.field->scale;
  if (point != std::string::npos && column.field->type != source::dbCurrency &&
      text.size() - point - 1 > field_scale &&
      text.find_first_not_of('0', point + 1 + field_scale) != std::string::npos) {
    ++notes.decimal_rounded;
  }
  return text;
}

// Every value is written as something, a quoted date or NULL, so the row keeps its number of
// values. Any value that is not unchunked text in a readable form is counted as unreadable.
void WriteExtendedDate(RunContext& run, const source::Value& value, ValueNotes& notes) {
  ScriptWriter& add = *run.add_script;
  std::string text;
  bool cut = false;
  if (value.kind == source::ValueKind::Text && !value.chunked &&
      ExtendedDateText(value.text, text, cut)) {
    add.AppendChar('\'');
    add.AppendAscii(text);
    add.AppendChar('\'');
    if (cut) ++notes.tenth_microsecond;
  } else {
    add.AppendAscii("NULL");
    ++notes.unreadable_date;
  }
}

// WriteRecords calls this after the last row, so each kind of loss gives one warning with a total
// and not one per value.
void ReportSharedValueNotes(RunContext& run, std::u16string_view table_name,
                            const ValueNotes& notes) {
  auto count = [](uint64_t n) { return FromUtf8(DigitsOf(n)); };
  if (notes.tenth_microsecond != 0) {
    AddLateWarning(run, u"In table " + std::u16string(table_name) + u", " +
                            count(notes.tenth_microsecond) +
                            u" Date/Time Extended values had a 100-nanosecond digit, which the "
                            u"destination cannot hold; it was dropped.");
  }
  if (notes.decimal_rounded != 0) {
    AddLateWarning(run, u"In table " + std::u16string(table_name) + u", " +
                            count(notes.decimal_rounded) +
                            u" Decimal values have more decimals than their field's scale (a "
                            u"calculated field keeps the scale of each value); the destination "
                            u"rounds them to the field's scale.");
  }
  if (notes.unreadable_date != 0) {
    AddLateWarning(run, u"In table " + std::u16string(table_name) + u", " +
                            count(notes.unreadable_date) +
                            u" Date/Time Extended values could not be read as dates and were "
                            u"written as NULL.");
  }
}

// Without a precision, to_chars gives the shortest text that reads back as the same float.
// Widening to double first would turn 0.1 into 0.10000000149011612. An empty result means the
// value is not finite, and the caller must write something else in its place.
std::string SingleText(float value) {
  if (!std::isfinite(value)) return "";
  char digits[48];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Follows the same rule as SingleText, with empty text for a value that is not finite. DateText
// handles those values before it calls this.
std::string DoubleText(double value) {
  if (!std::isfinite(value)) return "";
  char digits[48];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Each group has a fixed width, so leading zeros are kept, as in
// {00112233-4455-6677-8899-AABBCCDDEEFF}. The first two bytes of data4 form the fourth group and
// the other six the last.
std::string GuidText(const source::GuidValue& guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  auto append = [&](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text.push_back(kHex[(value >> shift) & 15]);
  };
  append(guid.data1, 8);
  text += '-';
  append(guid.data2, 4);
  text += '-';
  append(guid.data3, 4);
  text += '-';
  for (int k = 0; k < 8; ++k) {
    if (k == 2) text += '-';
    append(guid.data4[k], 2);
  }
  text += '}';
  return text;
}

// Adds to what out already holds. The string grows once by two characters per byte, and the
// pointer is taken after that because resizing may move the buffer.
void AppendHex(std::span<const uint8_t> bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t start = out.size();
  out.resize(start + bytes.size() * 2);
  char* at = out.data() + start;
  for (uint8_t byte : bytes) {
    *at++ = kHex[byte >> 4];
    *at++ = kHex[byte & 15];
  }
}

// Only a fixed set of constants and calls is recognised; every other expression is returned as
// Unknown.
DefaultMeaning ParseAccessDefault(std::u16string_view text) {
  std::u16string_view value = Trim(text);
  if (value.empty()) return {};
  // A leading equals sign is optional, so "=5" and "5" mean the same.
  if (value.front() == u'=') value = Trim(value.substr(1));
  std::u16string lower;
  // The lowered copy is used for the keywords only. A quoted string is read from the text itself
  // and keeps its case.
  for (char16_t c : value) lower.push_back(LowerAscii(c));
  if (lower == u"yes" || lower == u"true" || lower == u"on") return {DefaultKind::True, {}};
  if (lower == u"no" || lower == u"false" || lower == u"off") return {DefaultKind::False, {}};
  if (lower == u"now()") return {DefaultKind::Now, {}};
  if (lower == u"date()") return {DefaultKind::Date, {}};
  if (lower == u"time()") return {DefaultKind::Time, {}};
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    const char16_t quote = value.front();
    std::u16string inner;
    std::u16string_view body = value.substr(1, value.size() - 2);
    for (size_t k = 0; k < body.size(); ++k) {
      if (body[k] == quote) {
        // Inside a quoted Access string a quote is written twice.
        if (k + 1 < body.size() && body[k + 1] == quote) {
          inner.push_back(quote);
          ++k;
          continue;
        }
        // A single quote mark in the middle means that this is not one string. An expression such
        // as "a" & "b" also starts and ends with a quote and must not be taken as a literal.
        return {DefaultKind::Unknown, {}};
      }
      inner.push_back(body[k]);
    }
    return {DefaultKind::String, inner};
  }
  if (IsNumberText(value)) {
    // A plus sign is dropped and a minus sign stays, so "+5" gives "5".
    std::u16string number(value.front() == u'+' ? value.substr(1) : value);
    return {DefaultKind::Number, number};
  }
  return {DefaultKind::Unknown, {}};
}

// Adds the escaped characters without the surrounding quotes. A long text can be passed in pieces
// if the same state goes to each call: a CR at the end of one piece and an LF at the start of the
// next are then still one line break.
void EscapeTextPiece(const RunSettings& settings, LiteralStyle style, std::u16string_view piece,
                     TextLiteralState& state, std::u16string& out) {
  auto escaped = [&](char16_t c) {
    switch (c) {
      case u'\0':
        if (style == LiteralStyle::PostgresEscape) {
          // PostgreSQL text cannot hold a NUL character, so it is left out and the state remembers
          // the loss.
          state.dropped_nul = true;
        } else {
          out += u"\\0";
        }
        return;
      case u'\\': out += u"\\\\"; return;
      case u'\'': out += style == LiteralStyle::PostgresEscape ? u"''" : u"\\'"; return;
      case u'\n': out += u"\\n"; return;
      case u'\r': out += u"\\r"; return;
      case 0x1A:
        if (style == LiteralStyle::MySqlEscape) {
          out += u"\\Z";
          return;
        }
        break;
      default: break;
    }
    out.push_back(c);
  };
  const bool keep = settings.KEEP_LINE_BREAKS;
  // The setting holds a backslash and the letter n as two characters, which stand for a real line
  // feed. Any other text is inserted literally, each character escaped like data.
  const bool break_is_lf = settings.LINE_BREAK_TEXT == u"\\n";
  for (char16_t c : piece) {
    if (!keep && (c == u'\r' || c == u'\n')) {
      // A CR LF or LF CR pair is one line break; CR CR is two.
      if (state.previous_break != 0 && state.previous_break != c) {
        // Clearing the state ends the pair, so CR LF CR LF gives two breaks and not one.
        state.previous_break = 0;
        continue;
      }
      state.previous_break = c;
      if (break_is_lf) {
        escaped(u'\n');
      } else {
        for (char16_t b : settings.LINE_BREAK_TEXT) escaped(b);
      }
      continue;
    }
    // Any other character between them separates two breaks: CR, a letter, LF are two line breaks.
    state.previous_break = 0;
    escaped(c);
  }
}

// For warnings that arise once the CREATE TABLE part is finished. The text goes into the add
// script at the current position instead of waiting in PENDING_WARNINGS. The observer and the
// script comment have separate settings, so either can be off.
void AddLateWarning(RunContext& run, std::u16string_view text) {
  if (run.settings.SHOW_WARNINGS && run.observer != nullptr) run.observer->ShowWarning(text);
  if (run.settings.EXPORT_COMMENTS) {
    run.add_script->WriteLine(run.settings.COMMENT_MARK + u" Warning: " + WithoutLineBreaks(text));
  }
}

// An engine code that matches neither dialect gives a null pointer, which the caller must test
// for.
std::unique_ptr<Dialect> MakeDialect(const RunSettings& settings) {
  if (settings.DB_ENGINE == kCurrentPostgresqlCode) return MakeCurrentPostgresql();
  if (settings.DB_ENGINE == kCurrentMysqlCode) return MakeCurrentMysql();
  return nullptr;
}

// ---------------------------------------------------------------------------
// The table frame of the current dialects

DialectRun::DialectRun(RunContext& run, Dialect& dialect, source::Database& database)
    : run_(run),
      dialect_(dialect),
      database_(database),
      relation_names_(dialect.NameLimit(), dialect.NameLimitInBytes()) {}

// The order of the steps matters: replacing white space can lengthen the name, so the cut comes
// after it, and the test for an empty name comes last. The result is neither unique nor quoted;
// callers pass it to UniqueNames::Take and then to Quote.
std::u16string DialectRun::ConvertName(std::u16string_view source_name) const {
  const RunSettings& s = run_.settings;
  std::u16string name;
  for (char16_t c : source_name) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
      name += s.SPACE_SUBSTITUTE;
    } else {
      name.push_back(c);
    }
  }
  if (name.size() > static_cast<size_t>(s.IDENT_MAX_SIZE)) {
    size_t cut = static_cast<size_t>(s.IDENT_MAX_SIZE);
    // Moves the cut back by one unit if it would split a surrogate pair.
    if (cut > 0 && IsHighSurrogate(name[cut - 1])) --cut;
    name.resize(cut);
  }
  if (dialect_.MendName(name)) {
    AddWarning(run_, u"In identifier '" + std::u16string(source_name) +
                         u"', characters that the destination cannot hold in a name were replaced by \"_\".");
  }
  // A name can end up empty, for example one made of spaces when the substitute is empty. SQL
  // needs some name here.
  if (name.empty()) name = u"_";
  return name;
}

void DialectRun::Begin() {
  // ConvertName casts this setting to an unsigned size, where a negative number would become a
  // huge limit, so it is checked before any name is converted.
  if (run_.settings.IDENT_MAX_SIZE < 1) {
    throw RunError{kErrInvalidCall,
                   "Invalid procedure call or argument: the name length must be at least 1"};
  }
  // Every table name is known before the first index is named, so that an
  // index never takes the name of a later table.
  const int count = database_.TableCount();
  // One slot per position in the database. Skipped tables keep an empty name, so that positions
  // still match in ExportTable.
  table_names_.assign(static_cast<size_t>(count), std::u16string());
  for (int position = 0; position < count; ++position) {
    if (IsSkipped(position)) continue;
    table_names_[static_cast<size_t>(position)] =
        relation_names_.Take(ConvertName(database_.TableName(position)));
  }
  dialect_.BeginAddScript(run_);
}

void DialectRun::End() { dialect_.EndAddScript(run_); }

// ExportTable does not make this test itself, and a skipped table has no name there, so the caller
// has to leave such positions out.
bool DialectRun::IsSkipped(int position) {
  // Besides the engine's MSys tables, the tables the file marks as system
  // ones (the hidden value tables of attachment and multi-value fields).
  return database_.TableName(position).starts_with(u"MSys") || database_.Table(position).system;
}

// Writes one table in a fixed order: the DROP statement to the delete script, then CREATE TABLE,
// its pending warnings, the rows, the other indexes and the counters to the add script. Begin must
// have filled table_names_ before this.
void DialectRun::ExportTable(int position) {
  RunSettings& s = run_.settings;
  ScriptWriter& add = *run_.add_script;
  const source::TableDef& table = database_.Table(position);
  const std::u16string& raw_table_name = table_names_.at(static_cast<size_t>(position));
  const std::u16string table_name = dialect_.Quote(raw_table_name);
  if (run_.observer != nullptr) run_.observer->Progress(table.name, 0);
  // Emptied before the column names are converted, so that the warnings gathered from here on are
  // written under this table.
  s.PENDING_WARNINGS.clear();

  run_.delete_script->EndLine();
  run_.delete_script->WriteLine(u"DROP TABLE IF EXISTS " + table_name + s.STATEMENT_END);

  // Columns: names unique within the table.
  UniqueNames column_names(dialect_.NameLimit(), dialect_.NameLimitInBytes());
  std::vector<DialectColumn> columns;
  columns.reserve(table.fields.size());
  for (const source::FieldDef& field : table.fields) {
    DialectColumn column;
    // Points into the table definition, which must stay in place as long as the columns are used.
    column.field = &field;
    column.raw_name = column_names.Take(ConvertName(field.name));
    column.name = dialect_.Quote(column.raw_name);
    column.column_class = ClassOfField(field);
    // The attribute counts only on a whole-number column; on any other class it is ignored.
    column.auto_increment = (field.attributes & source::dbAutoIncrField) != 0 &&
                            column.column_class == ColumnClass::Integer;
    columns.push_back(std::move(column));
  }
  dialect_.PlanColumns(columns);

  // An exact match is preferred over one that ignores ASCII case, so two fields named "Id" and
  // "ID" are each found by their own name.
  auto find_column = [&](std::u16string_view source_name) -> const DialectColumn* {
    for (const DialectColumn& column : columns) {
      if (column.field->name == source_name) return &column;
    }
    for (const DialectColumn& column : columns) {
      if (column.field->name.size() == source_name.size()) {
        bool same = true;
        for (size_t k = 0; k < source_name.size() && same; ++k) {
          same = LowerAscii(column.field->name[k]) == LowerAscii(source_name[k]);
        }
        if (same) return &column;
      }
    }
    return nullptr;
  };
  // The column list of an index, or "" when a field is missing.
  auto index_list = [&](const source::IndexDef& index, bool with_order) -> std::u16string {
    std::u16string list;
    for (const source::IndexField& index_field : index.fields) {
      const DialectColumn* column = find_column(index_field.name);
      // One missing field voids the whole list, since an index over the remaining columns would be
      // a different index.
      if (column == nullptr) return u"";
      if (!list.empty()) list += u", ";
      list += with_order ? dialect_.IndexColumn(*column, index_field.descending)
                         : dialect_.IndexColumn(*column, false);
    }
    return list;
  };

  const source::IndexDef* primary = nullptr;
  for (const source::IndexDef& index : table.indexes) {
    if (index.primary && !index.fields.empty()) {
      primary = &index;
      break;
    }
  }
  std::u16string primary_list = primary != nullptr ? index_list(*primary, false) : u"";
  // A primary key that names a missing field is dropped from the CREATE TABLE. Its index then goes
  // through the loop over the other indexes below, which reports it.
  if (primary != nullptr && primary_list.empty()) primary = nullptr;

  add.EndLine();
  add.WriteLine(u"CREATE TABLE " + table_name);
  add.WriteLine(std::u16string(kIndent) + u"(");
  bool first_line = true;
  // The comma is written before the next item and not after the current one, so the last item has
  // none, whichever kind of clause comes last.
  auto write_item = [&](const std::u16string& item) {
    if (!first_line) add.WriteLine(u",");
    first_line = false;
    add.WriteOpen(std::u16string(kIndent) + item);
  };
  for (const DialectColumn& column : columns) {
    bool in_primary_key = false;
    if (primary != nullptr) {
      for (const source::IndexField& index_field : primary->fields) {
        if (find_column(index_field.name) == &column) in_primary_key = true;
      }
    }
    std::u16string definition = dialect_.ColumnDefinition(run_, column, in_primary_key);
    // Pads the names so that the definitions line up. With a maximum of 64, a quoted name of 10
    // characters is followed by 56 spaces; a name too long for the column still gets one.
    int64_t spaces = int64_t{s.IDENT_MAX_SIZE} - static_cast<int64_t>(column.name.size()) + 2;
    if (spaces < 1) spaces = 1;
    write_item(column.name + std::u16string(static_cast<size_t>(spaces), u' ') + definition);
  }
  if (primary != nullptr) {
    std::u16string constraint_name;
    if (dialect_.NamesPrimaryKey()) {
      // Taken from the same pool as tables and indexes, so the constraint name cannot equal one of
      // theirs.
      constraint_name = relation_names_.Take(ConvertName(raw_table_name + u"_pkey"));
    }
    write_item(dialect_.PrimaryKeyClause(dialect_.Quote(constraint_name), primary_list));
  }
  for (const std::u16string& clause : dialect_.ExtraTableClauses(columns, primary)) {
    write_item(clause);
  }
  add.EndLine();
  add.WriteLine(std::u16string(kIndent) + u")" + dialect_.TableOptions() + s.STATEMENT_END);
  // Counter names are reserved before the indexes of this table are named, so that no index can
  // take one.
  for (const DialectColumn& column : columns) {
    if (!column.auto_increment) continue;
    std::u16string counter = dialect_.CounterName(raw_table_name, column.raw_name);
    if (!counter.empty()) relation_names_.Reserve(counter);
  }
  if (!s.PENDING_WARNINGS.empty() && s.EXPORT_COMMENTS) add.WriteLine(s.PENDING_WARNINGS);
  s.PENDING_WARNINGS.clear();
  add.EndLine();

  WriteRecords(table, table_name, columns);

  // Other indexes after the data, which loads faster without them. An index
  // over the primary key's columns, or one already written, is left out.
  std::vector<std::pair<std::u16string, bool>> written;
  // The primary key counts as a unique index already written. Its list is built again with the
  // sort order, because the lists compared below include it.
  if (primary != nullptr) written.emplace_back(index_list(*primary, true), true);
  // The statements are collected first, so the warnings about left-out indexes come before all of
  // them in the script.
  std::vector<std::u16string> statements;
  for (const source::IndexDef& index : table.indexes) {
    if (&index == primary || index.fields.empty()) continue;
    std::u16string list = index_list(index, true);
    if (list.empty()) {
      AddLateWarning(run_, u"On new table '" + raw_table_name + u"', the index '" + index.name +
                               u"' names a field the table does not have; it was left out.");
      continue;
    }
    bool duplicate = false;
    for (const auto& [seen_list, seen_unique] : written) {
      // A plain index adds nothing to a unique one over the same list, but a unique index still
      // adds its rule to a plain one and is kept. Lists that differ in column order or sort
      // direction count as different.
      if (seen_list == list && (seen_unique || !index.unique)) duplicate = true;
    }
    if (duplicate) continue;
    written.emplace_back(list, index.unique);
    std::u16string index_name = relation_names_.Take(
        ConvertName(s.INDEX_NAME_PREFIX + raw_table_name + u"_" + index.name + s.INDEX_NAME_SUFFIX));
    statements.push_back(u"CREATE " + std::u16string(index.unique ? u"UNIQUE " : u"") + u"INDEX " +
                         dialect_.Quote(index_name) + u" ON " + table_name + u" (" + list + u")" +
                         s.STATEMENT_END);
  }
  for (const std::u16string& statement : statements) add.WriteLine(statement);
  dialect_.ContinueCounters(run_, table_name, columns);
}

// Value k of a record is paired with column k, so the columns must be in the order of the record's
// fields.
void DialectRun::WriteRecords(const source::TableDef& table, std::u16string_view table_name,
                              const std::vector<DialectColumn>& columns) {
  const RunSettings& s = run_.settings;
  ScriptWriter& add = *run_.add_script;
  std::unique_ptr<source::Recordset> records = database_.OpenRecordset(table.name);
  // The first MoveNext steps onto the first row. The loop below therefore writes the current row
  // before it moves on.
  if (!records->MoveNext()) {
    if (s.EXPORT_COMMENTS) add.WriteLine(s.COMMENT_MARK + u" This table has no data");
    return;
  }
  std::u16string head = u"INSERT INTO " + std::u16string(table_name) + u" (";
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) head += u", ";
    head += columns[k].name;
  }
  head += u") VALUES";

  ValueNotes notes;
  uint64_t count = 0;
  int rows_in_statement = 0;
  uint64_t statement_start = 0;
  do {
    const int field_count = std::min<int>(records->FieldCount(), static_cast<int>(columns.size()));
    if (rows_in_statement == 0) {
      add.WriteLine(head);
      // Measured after the head, so the byte limit applies to the rows alone.
      statement_start = add.bytes_written();
    } else {
      add.WriteLine(u",");
    }
    add.AppendChar('(');
    for (int k = 0; k < field_count; ++k) {
      if (k > 0) add.AppendAscii(", ");
      source::Value value = records->GetValue(k);
      dialect_.WriteValue(run_, *records, k, value, columns[static_cast<size_t>(k)], notes);
    }
    add.AppendChar(')');
    add.MaybeFlush();
    ++count;
    ++rows_in_statement;
    // The limits are tested after a complete row, so a statement may pass the byte limit by part
    // of its last row, and a very large row still gets written whole.
    if (rows_in_statement >= kRowsPerInsert ||
        add.bytes_written() - statement_start >= kBytesPerInsert) {
      add.WriteLine(s.STATEMENT_END);
      rows_in_statement = 0;
    }
    if (count % kProgressEvery == 0 && run_.observer != nullptr) {
      run_.observer->Progress(table.name, count);
      // The exception leaves the current INSERT without its end, so the script is incomplete after
      // a cancel.
      if (run_.observer->CancelRequested()) throw RunCancelled{};
    }
  } while (records->MoveNext());
  // Closes the last statement unless a limit has just closed it. If only the row limit applies,
  // 1000 rows make two full statements and leave nothing to close here, while 1001 rows leave one.
  if (rows_in_statement > 0) add.WriteLine(s.STATEMENT_END);
  if (run_.observer != nullptr) run_.observer->Progress(table.name, count);
  ReportSharedValueNotes(run_, table_name, notes);
  dialect_.ReportValueNotes(run_, table_name, notes);
}

}  // namespace mivo::engine
