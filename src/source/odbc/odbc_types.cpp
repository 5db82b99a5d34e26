/*
 * Turns the type, size and scale that ODBC reports for a column into a field type, a field size
 * and a way to fetch its values. MapOdbcType switches on the SQL type code and leaves the cases
 * that depend on size or scale to small helpers, which all build their result through Fixed.
 * CorrectSqliteColumnType edits the column description in place, so it has to run before
 * MapOdbcType to have an effect on the mapping. The functions share no state, and a type or type
 * name they don't recognise is not an error.
 */
#include "source/odbc/odbc_types.h"

#include <algorithm>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "source/value.h"

namespace mivo::source::odbc {

namespace {

constexpr int64_t kMaxShortLength = 255;

// Precision, scale and fixed_length keep their defaults of 0 and false; a helper that needs them
// sets them on the returned value.
MappedType Fixed(int dao_type, int32_t size, FetchAs fetch) {
  MappedType mapped;
  mapped.dao_type = dao_type;
  mapped.size = size;
  mapped.fetch = fetch;
  return mapped;
}

MappedType Character(const OdbcColumnType& column, bool fixed) {
  // A length of 255 still gives Text and 256 gives Memo. The test also bounds the length before it
  // is narrowed to int32_t below.
  if (column.column_size <= 0 || column.column_size > kMaxShortLength) {
    return Fixed(dbMemo, 0, FetchAs::Text);
  }
  MappedType mapped = Fixed(dbText, static_cast<int32_t>(column.column_size), FetchAs::Text);
  mapped.fixed_length = fixed;
  return mapped;
}

MappedType Binary(const OdbcColumnType& column, int dao_type) {
  if (column.column_size <= 0 || column.column_size > kMaxShortLength) {
    return Fixed(dbLongBinary, 0, FetchAs::Binary);
  }
  MappedType mapped = Fixed(dao_type, static_cast<int32_t>(column.column_size), FetchAs::Binary);
  // Only dbBinary is fixed in length; the same helper serves dbVarBinary, where the flag stays
  // false.
  mapped.fixed_length = dao_type == dbBinary;
  return mapped;
}

MappedType Exact(const OdbcColumnType& column) {
  // A money column reaches ODBC as DECIMAL(19,4), which is what Jet's
  // Currency holds.
  if (column.column_size == 19 && column.decimal_digits == 4) {
    // Both precision and scale must match: DECIMAL(19,2) goes on to the general decimal below. The
    // size 8 is the int64 that holds the ten-thousandths.
    MappedType mapped = Fixed(dbCurrency, 8, FetchAs::Currency);
    mapped.precision = 19;
    mapped.scale = 4;
    return mapped;
  }
  MappedType mapped = Fixed(dbDecimal, 16, FetchAs::Decimal);
  // Clamping comes before the cast because a uint8_t would wrap: 300 would turn into 44, while
  // clamped it is 255. A negative size becomes 0.
  mapped.precision = static_cast<uint8_t>(std::clamp<int64_t>(column.column_size, 0, 255));
  mapped.scale = static_cast<uint8_t>(std::clamp(column.decimal_digits, 0, 255));
  return mapped;
}

}  // namespace

MappedType MapOdbcType(const OdbcColumnType& column) {
  switch (column.sql_type) {
    case SQL_BIT:
      return Fixed(dbBoolean, 1, FetchAs::Boolean);
    case SQL_TINYINT:
      return Fixed(dbByte, 1, FetchAs::Byte);
    case SQL_SMALLINT:
      return Fixed(dbInteger, 2, FetchAs::Integer);
    case SQL_INTEGER:
      return Fixed(dbLong, 4, FetchAs::Long);
    case SQL_BIGINT:
      return Fixed(dbBigInt, 8, FetchAs::BigInt);
    case SQL_REAL:
      return Fixed(dbSingle, 4, FetchAs::Single);
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Fixed(dbDouble, 8, FetchAs::Double);
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return Exact(column);
    case SQL_CHAR:
    case SQL_WCHAR:
      return Character(column, true);
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
      return Character(column, false);
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      // The long types skip the length test, so a short reported size still gives a Memo.
      return Fixed(dbMemo, 0, FetchAs::Text);
    case SQL_BINARY:
      return Binary(column, dbBinary);
    case SQL_VARBINARY:
      return Binary(column, dbVarBinary);
    case SQL_LONGVARBINARY:
      return Fixed(dbLongBinary, 0, FetchAs::Binary);
    // The ODBC 3 codes and the older ODBC 2 codes for dates and times are both listed, as a driver
    // may report either.
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return Fixed(dbDate, 8, FetchAs::Date);
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return Fixed(dbTime, 8, FetchAs::Time);
    case SQL_GUID:
      return Fixed(dbGUID, 16, FetchAs::Guid);
    default:
      return Fixed(dbMemo, 0, FetchAs::Text);
  }
}

void CorrectSqliteColumnType(std::u16string_view type_name, OdbcColumnType& column) {
  // Spaces are dropped and ASCII letters raised, so "decimal (10, 2)" is examined as
  // "DECIMAL(10,2)".
  std::u16string upper;
  for (char16_t c : type_name) {
    if (c == u' ') continue;
    upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
  }
  if (!upper.starts_with(u"DECIMAL") && !upper.starts_with(u"NUMERIC")) return;
  // DECIMAL and NUMERIC both have seven letters, so one offset fits both.
  std::u16string_view rest = std::u16string_view(upper).substr(7);
  if (rest.empty()) {
    column.sql_type = SQL_DOUBLE;
    column.column_size = 15;
    column.decimal_digits = 0;
    return;
  }
  // "(p)" or "(p,s)"
  int64_t numbers[2] = {0, 0};
  int count = 0;
  bool digits = false;
  // A longer word such as "DECIMALS" passes the prefix test and ends here, with the column left as
  // the driver described it.
  if (rest.front() != u'(' || rest.back() != u')') return;
  for (char16_t c : rest.substr(1, rest.size() - 2)) {
    if (c >= u'0' && c <= u'9') {
      // The limit is tested before a digit is added, so a number can't exceed 10009 and a long run
      // of digits can't overflow.
      if (numbers[count] > 1000) return;
      numbers[count] = numbers[count] * 10 + (c - u'0');
      // A comma counts only once and only after a digit, which refuses "(,2)" and "(10,2,1)" and
      // keeps count within the array. Clearing digits makes "(10,)" fail after the loop.
      digits = true;
    } else if (c == u',' && count == 0 && digits) {
      ++count;
      digits = false;
    } else {
      return;
    }
  }
  if (!digits) return;
  // The column is written only after the whole text has parsed, so an early return leaves no
  // half-changed description.
  column.sql_type = SQL_DECIMAL;
  column.column_size = numbers[0];
  column.decimal_digits = count == 1 ? static_cast<int>(numbers[1]) : 0;
}

}  // namespace mivo::source::odbc
