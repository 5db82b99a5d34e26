/*
 * Turns values read from a database into the JSON forms of a reference dump and lists where the
 * two disagree. The comparison checks the catalogue first, then takes the dump's user tables one
 * by one: properties, fields, indexes and finally rows in reading order. Each value goes through
 * the same formatting function, which picks exact text forms so that no rounding can hide or
 * invent a difference. Long values are hashed while they stream, so only a short prefix stays in
 * memory. Differences collect in one list under the current table's name.
 */
#include "support/reference_dump.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>

#include "source/text_utf.h"
#include "support/sha256.h"
#include "support/test_support.h"

namespace mivo::testing {

namespace {

using source::Value;
using source::ValueKind;

// The keyword lets a pedantic build accept the 128-bit type, needed where products and decimal
// magnitudes exceed 64 bits.
__extension__ typedef unsigned __int128 Uint128;

constexpr size_t kLongTextUnits = 2000;  // longer texts are dumped as len + sha256 + head
constexpr size_t kTextHeadUnits = 100;
constexpr size_t kLongBinaryBytes = 256;
constexpr int64_t kMillisPerDay = 86'400'000;
constexpr int64_t kDay0FromUnixEpoch = -25'569;  // 1899-12-30

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Moves the origin to 0000-03-01. With years starting in March the leap day comes last, so it
  // does not shift the other months.
  days += 719'468;
  // An era is 400 years, or 146,097 days. Division truncates towards zero, so negative days are
  // lowered first to get the floor.
  int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  auto day_of_era = static_cast<unsigned>(days - era * 146'097);
  // Removes the leap days before dividing by 365. For 1970-01-01 day_of_era is 135,080, and
  // (135,080 - 92 + 3 - 0) / 365 gives year 369 of era 4.
  unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and 153 days make up five of them. Day 306 gives month 10, which
  // is January, day 1; January and February then belong to the next calendar year, so 1600 + 369 +
  // 1 = 1970.
  unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

// round(fraction * 86,400,000), half up, computed without rounding error.
int64_t ExactMilliseconds(double fraction) {
  if (fraction <= 0) return 0;
  int exponent = 0;
  // A double has 53 significant bits, so scaling the mantissa by 2^53 gives a whole number with
  // nothing lost.
  double mantissa = std::frexp(fraction, &exponent);  // fraction = mantissa * 2^exponent
  auto integer_mantissa = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  int shift = 53 - exponent;  // fraction = integer_mantissa / 2^shift
  // The product stays below 2^80, so at such a shift the result rounds to 0 anyway, and shifts of
  // 128 or more would be undefined.
  if (shift >= 120) return 0;
  Uint128 product = Uint128{integer_mantissa} * static_cast<uint64_t>(kMillisPerDay);
  Uint128 half = Uint128{1} << (shift - 1);
  // For 0.5 the integer is 2^52 and the shift 53, giving 43,200,000. A fraction just below 1 can
  // round up to a full 86,400,000, which DumpDate carries into the next day.
  return static_cast<int64_t>((product + half) >> shift);
}

std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

// Widens char by char without decoding UTF-8, so it is meant for ASCII text only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

Json AsciiString(const std::string& text) { return Json::String(Ascii(text)); }

// Collects a text value as the dump writes it, piece by piece.
class TextDump {
 public:
  void Add(std::u16string_view piece) {
    // Keeps up to 2001 units, one more than the limit, so memory stays bounded however long the
    // text is. The hash and the count below still take the whole piece.
    if (kept_.size() <= kLongTextUnits) {
      kept_.append(piece.substr(0, kLongTextUnits + 1 - kept_.size()));
    }
    sha_.UpdateUtf16Le(piece);
    units_ += piece.size();
  }
  uint64_t units() const { return units_; }
  // Call it after the last Add. A text of exactly 2000 units is written whole; one of 5000 becomes
  // its length, the hash over all 5000 and the first 100 units.
  Json Finish() {
    if (units_ <= kLongTextUnits) return Json::String(kept_);
    return Json::Object({{"len", Json::Number(static_cast<int64_t>(units_))},
                         {"sha256", AsciiString(sha_.HexDigest())},
                         {"head", Json::String(kept_.substr(0, kTextHeadUnits))}});
  }

 private:
  std::u16string kept_;
  Sha256 sha_;
  uint64_t units_ = 0;
};

// Works like TextDump with a limit of 256 bytes, but writes short values as hex and gives long
// ones no head.
class BinaryDump {
 public:
  void Add(std::span<const uint8_t> piece) {
    if (kept_.size() <= kLongBinaryBytes) {
      size_t take = std::min(piece.size(), kLongBinaryBytes + 1 - kept_.size());
      kept_.insert(kept_.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(take));
    }
    sha_.Update(piece);
    bytes_ += piece.size();
  }
  uint64_t bytes() const { return bytes_; }
  Json Finish() {
    if (bytes_ <= kLongBinaryBytes) return AsciiString(Hex(kept_));
    return Json::Object({{"len", Json::Number(static_cast<int64_t>(bytes_))},
                         {"sha256", AsciiString(sha_.HexDigest())}});
  }

 private:
  std::vector<uint8_t> kept_;
  Sha256 sha_;
  uint64_t bytes_ = 0;
};

// Wrapping the value in an object makes it unequal to a normal dump entry, so a wrong length is
// reported even when the content matches.
Json LengthMismatch(const Json& read, uint64_t announced, uint64_t delivered) {
  return Json::Object({{"readValue", read},
                       {"announcedLength", Json::Number(static_cast<int64_t>(announced))},
                       {"deliveredLength", Json::Number(static_cast<int64_t>(delivered))}});
}

std::string Utf8(const std::u16string& text) { return mivo::ToUtf8(text); }

std::string Quoted(const std::u16string& text) { return Json::String(text).ToString(); }

const char* Flag(bool value) { return value ? "true" : "false"; }

// An absent member counts as empty, so a dump that leaves out a description agrees with a
// definition whose description is empty.
std::u16string StringOr(const Json& object, std::string_view key) {
  const Json* value = object.Find(key);
  return value == nullptr || value->kind != Json::Kind::String ? u"" : value->string;
}

bool BoolOr(const Json& object, std::string_view key) {
  const Json* value = object.Find(key);
  return value != nullptr && value->kind == Json::Kind::Bool && value->boolean;
}

// DAO codes of the types a calculated field can have as its result.
int ResultTypeCode(const std::u16string& type_name) {
  // Names not listed here give 0, which is outside the range of ordinary type codes.
  static const std::pair<std::u16string_view, int> kCodes[] = {
      {u"BOOLEAN", 1}, {u"BYTE", 2},  {u"INT", 3},    {u"LONG", 4},
      {u"MONEY", 5},   {u"FLOAT", 6}, {u"DOUBLE", 7}, {u"SHORT_DATE_TIME", 8},
      {u"TEXT", 10},   {u"MEMO", 12}, {u"GUID", 15},  {u"BIG_INT", 16},
      {u"NUMERIC", 20}};
  for (const auto& [name, code] : kCodes) {
    if (name == type_name) return code;
  }
  return 0;
}

// Holds references only, so the database and the list must outlive it. table_ is the name put on
// each difference and has to be set before a table's checks run.
class Comparer {
 public:
  Comparer(source::Database& database, std::vector<Difference>& out)
      : database_(database), out_(out) {}

  void Run(const Json& dump) {
    const std::vector<Json>& tables = dump.At("tables").items;
    CompareCatalogue(tables);
    for (const Json& table : tables) {
      // System tables take part in the catalogue comparison only.
      if (table.At("system").boolean) continue;
      table_ = Utf8(table.At("name").string);
      // A read error ends this table alone and the next one is still compared. A member missing
      // from the dump is not caught here: At's std::runtime_error leaves Run.
      try {
        CompareTable(table);
      } catch (const source::SourceError& error) {
        Add("read", std::string("SourceError: ") + error.what());
      }
    }
  }

 private:
  void Add(std::string aspect, std::string detail) {
    out_.push_back({table_, std::move(aspect), std::move(detail)});
  }

  // Both sides arrive as text, so numbers, flags and quoted strings share one path and read alike
  // in the message.
  void Check(const std::string& aspect, const std::string& expected, const std::string& actual) {
    if (expected != actual) Add(aspect, "expected " + expected + ", read " + actual);
  }

  void CompareCatalogue(const std::vector<Json>& tables) {
    // Catalogue differences belong to no single table, so they carry an empty name.
    table_.clear();
    auto describe = [](const std::u16string& name, bool system) {
      return Quoted(name) + (system ? " (system)" : "");
    };
    int count = database_.TableCount();
    std::vector<std::string> expected;
    std::vector<std::string> actual;
    for (const Json& table : tables) {
      expected.push_back(describe(table.At("name").string, table.At("system").boolean));
    }
    for (int i = 0; i < count; ++i) {
      // If the definition cannot be read, the flag stays false and the table is still listed,
      // which keeps later positions aligned.
      bool system = false;
      try {
        system = database_.Table(i).system;
      } catch (const source::SourceError& error) {
        Add("catalogue", "table " + std::to_string(i) + ": SourceError: " + error.what());
      }
      actual.push_back(describe(database_.TableName(i), system));
    }
    // Only the first mismatch is reported, because one missing table shifts all that follow. With
    // A, B, C expected and A, C read, position 1 shows B against C, with 3 tables expected and 2
    // read.
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    if (i == expected.size() && i == actual.size()) return;
    Add("catalogue", "position " + std::to_string(i) + ": expected " +
                         (i < expected.size() ? expected[i] : "<end>") + ", read " +
                         (i < actual.size() ? actual[i] : "<end>") + " (" +
                         std::to_string(expected.size()) + " tables expected, " +
                         std::to_string(actual.size()) + " read)");
  }

  int FindTable(const std::u16string& name) {
    for (int i = 0; i < database_.TableCount(); ++i) {
      if (database_.TableName(i) == name) return i;
    }
    return -1;
  }

  void CompareTable(const Json& table) {
    const std::u16string& name = table.At("name").string;
    // Tables are matched by exact name, so a catalogue in another order does not stop their
    // contents from being compared.
    int position = FindTable(name);
    if (position < 0) {
      Add("table", "missing");
      return;
    }
    const source::TableDef& def = database_.Table(position);
    // Run has already skipped the dump's system tables, so the expected flag is fixed.
    Check("table system", "false", Flag(def.system));
    Check("table linked", Flag(BoolOr(table, "linked")), Flag(def.linked));
    Check("table description", Quoted(StringOr(table, "description")), Quoted(def.description));

    const std::vector<Json>& fields = table.At("fields").items;
    Check("field count", std::to_string(fields.size()), std::to_string(def.fields.size()));
    for (size_t i = 0; i < fields.size() && i < def.fields.size(); ++i) {
      CompareField(fields[i], def.fields[i]);
    }
    const std::vector<Json>& indexes = table.At("indexes").items;
    Check("index count", std::to_string(indexes.size()), std::to_string(def.indexes.size()));
    for (size_t i = 0; i < indexes.size() && i < def.indexes.size(); ++i) {
      CompareIndex(indexes[i], def.indexes[i]);
    }
    // Values are paired by position, so rows are compared only when both sides have the same
    // number of fields.
    if (fields.size() == def.fields.size()) CompareRows(table, def);
  }

  void CompareField(const Json& field, const source::FieldDef& def) {
    const std::u16string& name = field.At("name").string;
    std::string at = "field " + Utf8(name) + " ";
    Check(at + "name", Quoted(name), Quoted(def.name));
    Check(at + "columnNumber", field.At("columnNumber").number, std::to_string(def.column_number));

    const Json& type = field.At("type");
    // A null type means the dump gives no code. Then a code outside 1-23 is accepted, or, for a
    // calculated field, the code of its result: a calculated LONG may read as 4, while 4 on an
    // ordinary field is reported.
    if (type.IsNull()) {
      bool newer_kind = def.type < 1 || def.type > 23;
      bool calculated_result =
          BoolOr(field, "calculated") && def.type == ResultTypeCode(field.At("typeName").string);
      if (!newer_kind && !calculated_result) {
        Add(at + "type", "expected a code outside 1-23 for " + Utf8(field.At("typeName").string) +
                             ", read " + std::to_string(def.type));
      }
    } else {
      Check(at + "type", type.number, std::to_string(def.type));
    }
    Check(at + "size", field.At("size").number, std::to_string(def.size));
    Check(at + "autoIncrement", Flag(field.At("autoIncrement").boolean),
          Flag((def.attributes & source::dbAutoIncrField) != 0));
    Check(at + "fixedLength", Flag(field.At("fixedLength").boolean), Flag(def.fixed_length));
    Check(at + "required", Flag(field.At("required").boolean), Flag(def.required));
    Check(at + "allowZeroLength", Flag(field.At("allowZeroLength").boolean),
          Flag(def.allow_zero_length));
    Check(at + "defaultValue", Quoted(field.At("defaultValue").string), Quoted(def.default_value));
    Check(at + "validationRule", Quoted(field.At("validationRule").string),
          Quoted(def.validation_rule));
    Check(at + "validationText", Quoted(field.At("validationText").string),
          Quoted(def.validation_text));
    Check(at + "description", Quoted(StringOr(field, "description")), Quoted(def.description));
    // Precision and scale are optional in the dump and are checked only when present.
    if (const Json* precision = field.Find("precision")) {
      Check(at + "precision", precision->number, std::to_string(def.precision));
    }
    if (const Json* scale = field.Find("scale")) {
      Check(at + "scale", scale->number, std::to_string(def.scale));
    }
  }

  void CompareIndex(const Json& index, const source::IndexDef& def) {
    const std::u16string& name = index.At("name").string;
    std::string at = "index " + Utf8(name) + " ";
    Check(at + "name", Quoted(name), Quoted(def.name));
    Check(at + "primary", Flag(index.At("primary").boolean), Flag(def.primary));
    Check(at + "unique", Flag(index.At("unique").boolean), Flag(def.unique));
    Check(at + "foreign", Flag(index.At("foreign").boolean), Flag(def.foreign));
    Check(at + "ignoreNulls", Flag(index.At("ignoreNulls").boolean), Flag(def.ignore_nulls));
    Check(at + "required", Flag(index.At("required").boolean), Flag(def.required));
    // Joining the keys into one string compares their number, order and direction at once, for
    // example +"Id" -"Date".
    std::string expected;
    for (const Json& key : index.At("fields").items) {
      expected += (key.At("descending").boolean ? "-" : "+") + Quoted(key.At("name").string) + " ";
    }
    std::string actual;
    for (const source::IndexField& key : def.fields) {
      actual += (key.descending ? "-" : "+") + Quoted(key.name) + " ";
    }
    Check(at + "fields", expected, actual);
  }

  void CompareRows(const Json& table, const source::TableDef& def) {
    const std::vector<Json>& fields = table.At("fields").items;
    const std::vector<Json>& rows = table.At("rows").items;
    // Holds one entry per field, in field order. The dump's type name decides it, because the
    // value's kind alone does not reveal a complex key or an extended date.
    std::vector<DumpedAs> dumped_as;
    for (const Json& field : fields) {
      const std::u16string& type_name = field.At("typeName").string;
      dumped_as.push_back(type_name == u"COMPLEX_TYPE"    ? DumpedAs::ComplexKey
                          : type_name == u"EXT_DATE_TIME" ? DumpedAs::ExtendedDate
                                                          : DumpedAs::Value);
    }

    std::unique_ptr<source::Recordset> records = database_.OpenRecordset(def.name);
    Check("field count of the record set", std::to_string(fields.size()),
          std::to_string(records->FieldCount()));
    // The loops below index fields, definitions and record set columns with the same position, so
    // a different count ends the comparison here.
    if (static_cast<size_t>(records->FieldCount()) != fields.size()) return;
    for (size_t i = 0; i < fields.size(); ++i) {
      Check("record set type of " + Utf8(def.fields[i].name), std::to_string(def.fields[i].type),
            std::to_string(records->FieldType(static_cast<int>(i))));
    }
    int64_t count = 0;
    while (records->MoveNext()) {
      // Rows are paired in reading order. Those beyond the dump's list are still counted, so extra
      // rows appear once, in the row count, rather than value by value.
      if (static_cast<size_t>(count) < rows.size()) {
        const std::vector<Json>& expected = rows[static_cast<size_t>(count)].items;
        for (size_t i = 0; i < fields.size() && i < expected.size(); ++i) {
          int position = static_cast<int>(i);
          Json actual = DumpValue(*records, position, records->GetValue(position), dumped_as[i]);
          if (!(actual == expected[i])) {
            Add("value " + Utf8(def.fields[i].name) + " row " + std::to_string(count + 1),
                "expected " + expected[i].ToString() + ", read " + actual.ToString());
          }
        }
      }
      ++count;
    }
    // The total is checked against the dump's rowCount member, not against the number of rows it
    // lists.
    Check("row count", table.At("rowCount").number, std::to_string(count));
  }

  source::Database& database_;
  std::vector<Difference>& out_;
  std::string table_;
};

}  // namespace

std::string DumpDate(double day_number) {
  // Beyond about ±3.6 million days lies no year 100-9999; keep such values visible.
  if (!std::isfinite(day_number) || std::fabs(day_number) > 4e6) {
    char text[64];
    // 17 significant digits identify a double exactly, so two different odd values stay distinct
    // in the dump.
    std::snprintf(text, sizeof text, "<day number %.17g>", day_number);
    return text;
  }
  // The whole part counts days from 1899-12-30, and the fraction's size is the time of day even
  // for negative numbers: -1.25 is 1899-12-29 06:00:00.000, not 18:00 two days before day 0.
  double whole = std::trunc(day_number);
  int64_t day = static_cast<int64_t>(whole);
  int64_t millis = ExactMilliseconds(std::fabs(day_number - whole));
  // Rounding can reach a full day: 1.999999999999 becomes day 2 at midnight, 1900-01-01
  // 00:00:00.000, instead of hour 24.
  if (millis >= kMillisPerDay) {
    day += 1;
    millis -= kMillisPerDay;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day_of_month = 0;
  CivilFromDays(day + kDay0FromUnixEpoch, year, month, day_of_month);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(year), month, day_of_month,
                static_cast<long long>(millis / 3'600'000),
                static_cast<long long>(millis / 60'000 % 60),
                static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
  return text;
}

std::string DumpCurrency(int64_t ten_thousandths) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit the signed type. The sign is written separately so that -5 gives -0.0005.
  uint64_t magnitude = ten_thousandths < 0 ? 0 - static_cast<uint64_t>(ten_thousandths)
                                           : static_cast<uint64_t>(ten_thousandths);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%04u", static_cast<unsigned>(magnitude % 10000));
  return (ten_thousandths < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

std::string DumpDecimal(const source::DecimalValue& value) {
  Uint128 magnitude = (Uint128{value.hi} << 64) | (Uint128{value.mid} << 32) | value.lo;
  std::string digits;
  // The loop runs at least once, so a magnitude of 0 still gives the digit 0.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  bool zero = digits == "0";
  if (value.scale > 0) {
    // Pads so that a digit remains before the point: magnitude 5 with scale 3 becomes 0005, then
    // 0.005. Trailing zeros stay, so 1500 with scale 3 is 1.500.
    if (digits.size() <= value.scale) digits.insert(0, value.scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - value.scale, ".");
  }
  // A zero loses its minus sign, whatever its scale.
  return (value.negative && !zero ? "-" : "") + digits;
}

std::string DumpGuid(const source::GuidValue& value) {
  // The text takes 38 characters and the terminating zero, which fits the buffer.
  char text[40];
  const uint8_t* d = value.data4;
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(value.data1), static_cast<unsigned>(value.data2),
                static_cast<unsigned>(value.data3), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  return text;
}

// Expects 19 digits of days since 0001-01-01, a colon, 19 digits of 100-nanosecond ticks since
// midnight, a colon and a 7. Anything else gives an empty string, which tells DumpValue to show
// the value as stored.
std::string DumpExtendedDate(std::string_view stored) {
  while (!stored.empty() && stored.back() == '\0') stored.remove_suffix(1);
  auto digits = [&](size_t from, size_t count, int64_t& out) {
    out = 0;
    if (from + count > stored.size()) return false;
    for (size_t i = from; i < from + count; ++i) {
      if (stored[i] < '0' || stored[i] > '9') return false;
      out = out * 10 + (stored[i] - '0');
    }
    return true;
  };
  int64_t days = 0;
  int64_t ticks = 0;
  // The length test comes first, so the fixed positions are read only when they exist. Day
  // 3,652,058 is 9999-12-31, and a day has 864,000,000,000 ticks.
  if (stored.size() != 41 || stored[19] != ':' || stored[39] != ':' || stored[40] != '7' ||
      !digits(0, 19, days) || !digits(20, 19, ticks) || days > 3'652'058 ||
      ticks >= 864'000'000'000) {
    return "";
  }
  constexpr int64_t kDay0001FromUnixEpoch = -719'162;  // 0001-01-01
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days + kDay0001FromUnixEpoch, year, month, day);
  // A second has 10,000,000 ticks, so 432,000,000,001 ticks give 43,200 seconds and one tick:
  // 12:00:00.0000001.
  int64_t seconds = ticks / 10'000'000;
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%07lld",
                static_cast<long long>(year), month, day, static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                static_cast<long long>(ticks % 10'000'000));
  return text;
}

Json DumpValue(source::Recordset& records, int position, const Value& value, DumpedAs dumped_as) {
  // Access stores a Date/Time Extended value as text; mivo hands it over raw.
  if (dumped_as == DumpedAs::ExtendedDate && !value.chunked) {
    // A unit outside ASCII becomes a question mark, which cannot pass the digit and colon tests.
    std::string stored;
    if (value.kind == ValueKind::Text) {
      for (char16_t unit : value.text)
        stored.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    } else if (value.kind == ValueKind::Binary) {
      stored.assign(value.bytes.begin(), value.bytes.end());
    }
    std::string date = DumpExtendedDate(stored);
    // Text that does not parse falls through to the switch and is dumped by its real kind, so the
    // difference shows what was stored.
    if (!date.empty()) return AsciiString(date);
  }
  char hex[24];
  switch (value.kind) {
    case ValueKind::Null:
      return Json::Null();
    case ValueKind::Boolean:
      return Json::Bool(value.boolean);
    case ValueKind::Byte:
      return Json::Number(value.byte);
    case ValueKind::Integer:
      return Json::Number(value.integer);
    case ValueKind::Long:
      return Json::Number(value.long_integer);
    case ValueKind::BigInt:
      // Written as a string, unlike the smaller integers, and the comparison tells the two apart
      // because it checks the JSON kind too.
      return AsciiString(std::to_string(value.big_int));
    case ValueKind::Currency:
      return AsciiString(DumpCurrency(value.currency));
    case ValueKind::Decimal:
      return AsciiString(DumpDecimal(value.decimal));
    case ValueKind::Single:
      // The bit pattern compares exactly, telling -0.0 from 0.0 and one NaN from another; 1.0
      // becomes 0x3f800000.
      std::snprintf(hex, sizeof hex, "0x%08x", std::bit_cast<uint32_t>(value.single));
      return AsciiString(hex);
    case ValueKind::Double:
      std::snprintf(hex, sizeof hex, "0x%016llx",
                    static_cast<unsigned long long>(std::bit_cast<uint64_t>(value.dbl)));
      return AsciiString(hex);
    case ValueKind::Date:
      return AsciiString(DumpDate(value.date));
    case ValueKind::Guid:
      return AsciiString(DumpGuid(value.guid));
    case ValueKind::Text: {
      TextDump text;
      if (!value.chunked) {
        text.Add(value.text);
        return text.Finish();
      }
      // The pieces go straight into the dump, so the full text is never assembled here.
      records.ReadLongText(position, [&](std::u16string_view piece) { text.Add(piece); });
      uint64_t delivered = text.units();
      Json read = text.Finish();
      // The length announced with the value must equal the units delivered; a short or overlong
      // read is reported along with the content.
      if (delivered != value.long_length) return LengthMismatch(read, value.long_length, delivered);
      return read;
    }
    case ValueKind::Binary: {
      // A complex field holds the 4-byte key of its rows in the hidden complex table.
      if (dumped_as == DumpedAs::ComplexKey && !value.chunked && value.bytes.size() == 4) {
        const uint8_t* b = value.bytes.data();
        // The bytes are little-endian: 01 02 00 00 gives 513. The cast to a signed number turns FF
        // FF FF FF into -1.
        uint32_t key =
            b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
        return Json::Number(static_cast<int32_t>(key));
      }
      BinaryDump bytes;
      if (!value.chunked) {
        bytes.Add(value.bytes);
        return bytes.Finish();
      }
      records.ReadLongBinary(position, [&](std::span<const uint8_t> piece) { bytes.Add(piece); });
      uint64_t delivered = bytes.bytes();
      Json read = bytes.Finish();
      if (delivered != value.long_length) return LengthMismatch(read, value.long_length, delivered);
      return read;
    }
  }
  // Reached only when the kind matches none of the cases; the marker then shows up as an ordinary
  // difference.
  return AsciiString("<unknown value kind>");
}

// An empty result means that nothing differed. Read errors inside a table become entries, but one
// thrown while listing table names reaches the caller.
std::vector<Difference> CompareWithDump(source::Database& database, const Json& dump) {
  std::vector<Difference> differences;
  Comparer(database, differences).Run(dump);
  return differences;
}

// A malformed dump ends in Parse's std::runtime_error, as nothing is caught here.
Json LoadDump(const std::string& path) { return Json::Parse(ReadFile(path)); }

}  // namespace mivo::testing
