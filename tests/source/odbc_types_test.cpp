// The ODBC type mapping and the value conversions of the ODBC source, as
// plain functions (the drivers themselves are exercised in the other
// odbc_*_test files).
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include "source/odbc/odbc_connection.h"
#include "source/odbc/odbc_types.h"
#include "source/odbc/odbc_values.h"

namespace mivo::source::odbc {
namespace {

// Checks the mapping and conversion functions against tables of inputs and expected results, with
// no connection opened. The first tests cover how an ODBC column description becomes a field type,
// and how SQLite's declared type names correct such a description. The others cover dates,
// decimals, currency, column defaults and UTF-8 decoding, and the last one the splitting of a
// password from a connect string. The tests share no state. A new rule is best added as a row in
// the matching table, next to the limits already there.
struct TypeCase {
  const char* what;
  int sql_type;
  int64_t column_size;
  int decimal_digits;
  int dao_type;
  int32_t size;
  bool fixed;
  FetchAs fetch;
};

// Several rows sit on either side of a limit. Text up to 255 characters keeps its size, while 256,
// or a size of 0, turns into a memo of size 0. Exactly (19,4) becomes currency, while (19,2) stays
// a decimal. Fixed length is expected for char, nchar and binary, but not for char(4000), which
// has become a memo.
const TypeCase kTypeCases[] = {
    {"bit", SQL_BIT, 1, 0, dbBoolean, 1, false, FetchAs::Boolean},
    {"tinyint", SQL_TINYINT, 3, 0, dbByte, 1, false, FetchAs::Byte},
    {"smallint", SQL_SMALLINT, 5, 0, dbInteger, 2, false, FetchAs::Integer},
    {"integer", SQL_INTEGER, 10, 0, dbLong, 4, false, FetchAs::Long},
    {"bigint", SQL_BIGINT, 19, 0, dbBigInt, 8, false, FetchAs::BigInt},
    {"real", SQL_REAL, 7, 0, dbSingle, 4, false, FetchAs::Single},
    {"float", SQL_FLOAT, 15, 0, dbDouble, 8, false, FetchAs::Double},
    {"double", SQL_DOUBLE, 15, 0, dbDouble, 8, false, FetchAs::Double},
    {"decimal(10,2)", SQL_DECIMAL, 10, 2, dbDecimal, 16, false, FetchAs::Decimal},
    {"numeric(28,6)", SQL_NUMERIC, 28, 6, dbDecimal, 16, false, FetchAs::Decimal},
    {"numeric(19,4) is money", SQL_NUMERIC, 19, 4, dbCurrency, 8, false, FetchAs::Currency},
    {"decimal(19,4) is money", SQL_DECIMAL, 19, 4, dbCurrency, 8, false, FetchAs::Currency},
    {"decimal(19,2)", SQL_DECIMAL, 19, 2, dbDecimal, 16, false, FetchAs::Decimal},
    {"char(5)", SQL_CHAR, 5, 0, dbText, 5, true, FetchAs::Text},
    {"nchar(255)", SQL_WCHAR, 255, 0, dbText, 255, true, FetchAs::Text},
    {"varchar(40)", SQL_VARCHAR, 40, 0, dbText, 40, false, FetchAs::Text},
    {"nvarchar(1)", SQL_WVARCHAR, 1, 0, dbText, 1, false, FetchAs::Text},
    {"varchar(256) is memo", SQL_VARCHAR, 256, 0, dbMemo, 0, false, FetchAs::Text},
    {"varchar of no size is memo", SQL_WVARCHAR, 0, 0, dbMemo, 0, false, FetchAs::Text},
    {"char(4000) is memo", SQL_CHAR, 4000, 0, dbMemo, 0, false, FetchAs::Text},
    {"longvarchar", SQL_LONGVARCHAR, 8190, 0, dbMemo, 0, false, FetchAs::Text},
    {"wlongvarchar", SQL_WLONGVARCHAR, 1 << 30, 0, dbMemo, 0, false, FetchAs::Text},
    {"binary(16)", SQL_BINARY, 16, 0, dbBinary, 16, true, FetchAs::Binary},
    {"varbinary(100)", SQL_VARBINARY, 100, 0, dbVarBinary, 100, false, FetchAs::Binary},
    {"varbinary(max) is long binary", SQL_VARBINARY, 0, 0, dbLongBinary, 0, false,
     FetchAs::Binary},
    {"longvarbinary", SQL_LONGVARBINARY, -4, 0, dbLongBinary, 0, false, FetchAs::Binary},
    {"date", SQL_TYPE_DATE, 10, 0, dbDate, 8, false, FetchAs::Date},
    {"timestamp", SQL_TYPE_TIMESTAMP, 26, 6, dbDate, 8, false, FetchAs::Date},
    {"ODBC 2 timestamp", SQL_TIMESTAMP, 19, 0, dbDate, 8, false, FetchAs::Date},
    {"time", SQL_TYPE_TIME, 8, 0, dbTime, 8, false, FetchAs::Time},
    {"guid", SQL_GUID, 36, 0, dbGUID, 16, false, FetchAs::Guid},
    {"interval is read as text", SQL_INTERVAL_DAY, 10, 0, dbMemo, 0, false, FetchAs::Text},
};

TEST(OdbcTypes, MapsEverySqlTypeToItsJetField) {
  for (const TypeCase& c : kTypeCases) {
    MappedType mapped = MapOdbcType({c.sql_type, c.column_size, c.decimal_digits});
    EXPECT_EQ(mapped.dao_type, c.dao_type) << c.what;
    EXPECT_EQ(mapped.size, c.size) << c.what;
    EXPECT_EQ(mapped.fixed_length, c.fixed) << c.what;
    EXPECT_EQ(mapped.fetch, c.fetch) << c.what;
  }
  // The table has no columns for precision and scale, so they are checked once here.
  MappedType decimal = MapOdbcType({SQL_NUMERIC, 12, 3});
  EXPECT_EQ(decimal.precision, 12);
  EXPECT_EQ(decimal.scale, 3);
}

TEST(OdbcTypes, SqliteDeclaredDecimalsKeepPrecisionAndScale) {
  struct Case {
    const char16_t* type_name;
    int reported;
    int sql_type;
    int64_t size;
    int digits;
  };
  // A declared precision overrides the reported type, spaces and letter case aside, and a missing
  // scale counts as 0. A bare DECIMAL has no precision to keep and becomes a double of 15 digits.
  // Names that can't be parsed as a decimal leave the column alone.
  const Case kCases[] = {
      {u"DECIMAL(10,2)", SQL_VARCHAR, SQL_DECIMAL, 10, 2},
      {u"numeric( 19 , 4 )", SQL_DOUBLE, SQL_DECIMAL, 19, 4},
      {u"NUMERIC(8)", SQL_DOUBLE, SQL_DECIMAL, 8, 0},
      {u"DECIMAL", SQL_VARCHAR, SQL_DOUBLE, 15, 0},
      {u"DECIMAL(x)", SQL_VARCHAR, SQL_VARCHAR, 2, 10},  // left as reported
      {u"VARCHAR(10)", SQL_VARCHAR, SQL_VARCHAR, 2, 10},
  };
  for (const Case& c : kCases) {
    // The 2 and 10 are markers: no corrected row expects this size or these digits, so finding
    // them afterwards proves the column was not touched.
    OdbcColumnType column{c.reported, 2, 10};
    CorrectSqliteColumnType(c.type_name, column);
    EXPECT_EQ(column.sql_type, c.sql_type);
    EXPECT_EQ(column.column_size, c.size);
    EXPECT_EQ(column.decimal_digits, c.digits);
  }
}

TEST(OdbcValues, CalendarBecomesJetDayNumber) {
  struct Case {
    int year, month, day, hour, minute, second;
    double day_number;
  };
  // Day 0 is 1899-12-30. Before it, the time is added to the magnitude and not to the number:
  // 1899-12-29 at 06:00 is -(1 + 0.25) = -1.25, where plain addition would give -0.75.
  const Case kCases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},
      {1899, 12, 30, 12, 0, 0, 0.5},
      {1900, 1, 1, 0, 0, 0, 2.0},
      {2001, 2, 3, 0, 0, 0, 36925.0},
      {2001, 2, 3, 6, 0, 0, 36925.25},
      {1899, 12, 29, 6, 0, 0, -1.25},  // the fraction still counts forward
      {1800, 1, 1, 0, 0, 0, -36522.0},
      {1, 1, 1, 0, 0, 0, -693593.0},
      {9999, 12, 31, 0, 0, 0, 2958465.0},
  };
  for (const Case& c : kCases) {
    EXPECT_DOUBLE_EQ(CalendarToDayNumber(c.year, c.month, c.day, c.hour, c.minute, c.second, 0),
                     c.day_number)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // The last argument is in nanoseconds: 500,000,000 add half a second to the 43,200 seconds of
  // noon.
  EXPECT_DOUBLE_EQ(CalendarToDayNumber(1899, 12, 30, 0, 0, 43200, 500000000),
                   (43200.5) / 86400.0);
}

TEST(OdbcValues, DecimalTextIsExact) {
  struct Case {
    const char* text;
    bool ok;
    bool negative;
    uint8_t scale;
    uint32_t hi, mid, lo;
  };
  // The magnitude is a 96-bit integer in three 32-bit parts, so 4294967296, or 2^32, is mid 1 and
  // lo 0. An exponent moves the scale: 1.5e-05 has one fraction digit plus five, giving 15 with
  // scale 6, while -2.5E+2 becomes 250 with scale 0. A scale above 28 is refused, as 1e-30 shows,
  // and minus zero loses its sign.
  const Case kCases[] = {
      {"12.50", true, false, 2, 0, 0, 1250},
      {"-0.0001", true, true, 4, 0, 0, 1},
      {"+7", true, false, 0, 0, 0, 7},
      {".5", true, false, 1, 0, 0, 5},
      {"-0", true, false, 0, 0, 0, 0},
      {"4294967296", true, false, 0, 0, 1, 0},
      // 2^96 - 1, the largest magnitude
      {"79228162514264337593543950335", true, false, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {"79228162514264337593543950336", false, false, 0, 0, 0, 0},
      // 29 digits with trailing fraction zeros: the zeros go, the value stays
      {"7922816251426433759354395033.50000", true, false, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {"0.1234567890123456789012345678", true, false, 28, 0x03FD35EB, 0x6D797A91, 0xBE38F34E},
      {"0.12345678901234567890123456789", false, false, 0, 0, 0, 0},
      {"", false, false, 0, 0, 0, 0},
      {"-", false, false, 0, 0, 0, 0},
      {"1e5", true, false, 0, 0, 0, 100000},
      {"1.5e-05", true, false, 6, 0, 0, 15},  // SQLite's text of a float
      {"-2.5E+2", true, true, 0, 0, 0, 250},
      {"000000000000000000000000000000001.5", true, false, 1, 0, 0, 15},
      {"1e-30", false, false, 0, 0, 0, 0},
      {"1e", false, false, 0, 0, 0, 0},
      {"NaN", false, false, 0, 0, 0, 0},
      {"1.2.3", false, false, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    DecimalValue value;
    ASSERT_EQ(ParseDecimalText(c.text, value), c.ok) << c.text;
    // After a refused text the contents of value are not checked, so callers must go by the result
    // and not by value.
    if (!c.ok) continue;
    EXPECT_EQ(value.negative, c.negative) << c.text;
    EXPECT_EQ(value.scale, c.scale) << c.text;
    EXPECT_EQ(value.lo, c.lo) << c.text;
    EXPECT_EQ(value.mid, c.mid) << c.text;
    EXPECT_EQ(value.hi, c.hi) << c.text;
  }
}

TEST(OdbcValues, CurrencyTextBecomesTenThousandths) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  // Amounts are scaled by 10,000, so 12.5 gives 125,000, and a fifth fraction digit is rounded.
  // The negative range reaches one step further than the positive one: a parser that built the
  // magnitude in an int64_t and then negated it could not take the lowest value.
  const Case kCases[] = {
      {"12.5", true, 125000},
      {"1.2345", true, 12345},
      {"-0.0001", true, -1},
      {"3", true, 30000},
      {"0.00005", true, 1},  // half away from zero
      {"-0.00005", true, -1},
      {"0.00004", true, 0},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1.2345e3", true, 12345000},
      {"abc", false, 0},
  };
  for (const Case& c : kCases) {
    int64_t value = 0;
    ASSERT_EQ(ParseCurrencyText(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(OdbcValues, ColumnDefaultsTakeJetForm) {
  struct Case {
    const char16_t* column_def;
    const char16_t* default_value;
  };
  // A quoted SQL literal changes to double quotes, with doubled inner quotes made single and a
  // trailing ::type cast dropped. NULL gives an empty result, meaning no default, which differs
  // from the empty literal '' and its two double quotes. 'a' || 'b' also starts and ends with a
  // quote, so looking at both ends alone would wrongly take it for one literal.
  const Case kCases[] = {
      {u"'abc'", u"\"abc\""},
      {u"'it''s'", u"\"it's\""},
      {u"''", u"\"\""},
      {u"'it''s'::character varying", u"\"it's\""},
      {u"'2001-02-03'::date", u"\"2001-02-03\""},
      {u"NULL", u""},
      {u"null::character varying", u""},
      {u"0", u"0"},
      {u" -1 ", u"-1"},
      {u"now()", u"now()"},
      {u"CURRENT_TIMESTAMP", u"CURRENT_TIMESTAMP"},
      {u"true", u"true"},
      {u"'a' || 'b'", u"'a' || 'b'"},  // an expression stays as it is
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ColumnDefaultToDefaultValue(c.column_def), c.default_value);
  }
}

TEST(OdbcValues, Utf8PiecesDecodeAcrossTheirBoundaries) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  const std::u16string expected = u"a\u00E9\u20AC\U0001F600";
  // Every cut: the complete prefix decodes, the rest goes with the next piece.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    // With the cut at 9, three of the four bytes of 😀 are there, and the complete prefix is 1 + 2
    // + 3 = 6 bytes.
    const size_t complete = CompleteUtf8Prefix(std::string_view(text).substr(0, cut));
    EXPECT_LE(complete, cut);
    // A UTF-8 character has at most four bytes, so an unfinished one holds back three at the most.
    EXPECT_GE(complete + 3, cut);
    char16_t out[16];
    // The string copies the units out of the buffer, which the next call then overwrites. Sixteen
    // units are ample: the whole text decodes to five, two of them for 😀.
    std::u16string decoded(out, DecodeUtf8(std::string_view(text).substr(0, complete), out));
    decoded.append(out, DecodeUtf8(std::string_view(text).substr(complete), out));
    EXPECT_EQ(decoded, expected) << cut;
  }
  struct Case {
    const char* bytes;
    std::u16string_view decoded;
  };
  // Each bad byte gives one U+FFFD of its own, so the three bytes of an encoded surrogate give
  // three. Decoding picks up again right after, as the y in the last row shows.
  const Case kInvalid[] = {
      {"\xFF", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xE2\x82", u"\uFFFD\uFFFD"},          // cut short at the very end
      {"x\x80y", u"x\uFFFDy"},
  };
  for (const Case& c : kInvalid) {
    char16_t out[16];
    std::string_view bytes(c.bytes);
    EXPECT_EQ(std::u16string_view(out, DecodeUtf8(bytes, out)), c.decoded) << c.bytes;
  }
}

TEST(OdbcConnectString, LabelNamesTheSourceWithoutThePassword) {
  struct Case {
    const char16_t* connect;
    const char* label;
    const char* password;
  };
  // The password is recognised as PWD or Password, in the letter case used here, and leaves the
  // label together with its separator. A semicolon inside braces belongs to the value, so {a;b}
  // gives the password a;b without the braces. The braces of the driver name stay in the label,
  // and a string without a password gives an empty one.
  const Case kCases[] = {
      {u"DSN=pg;UID=reader;PWD=s3cret", "DSN=pg;UID=reader", "s3cret"},
      {u"DRIVER={PostgreSQL Unicode};pwd={a;b};Database=x", "DRIVER={PostgreSQL Unicode};Database=x",
       "a;b"},
      {u"Password=xyz;DSN=a", "DSN=a", "xyz"},
      {u"DRIVER=SQLite3;DATABASE=/tmp/a.db", "DRIVER=SQLite3;DATABASE=/tmp/a.db", ""},
  };
  for (const Case& c : kCases) {
    ConnectLabel label = LabelConnectString(c.connect);
    EXPECT_EQ(label.label, c.label);
    EXPECT_EQ(label.password, c.password);
  }
}

}  // namespace
}  // namespace mivo::source::odbc
