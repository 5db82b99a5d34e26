#pragma once

#include <cstdint>
#include <string_view>

namespace mivo::source::odbc {

// How a column's values are fetched with SQLGetData, and which Value kind
// they become.
enum class FetchAs : uint8_t {
  Boolean,
  Byte,
  Integer,
  Long,
  BigInt,
  Single,
  Double,
  Currency,
  Decimal,
  Date,
  Time,
  Text,
  Binary,
  Guid,
};

// A column as SQLColumns describes it.
struct OdbcColumnType {
  int sql_type = 0;         // DATA_TYPE (SQL_INTEGER, SQL_WVARCHAR, ...)
  int64_t column_size = 0;  // COLUMN_SIZE: characters, digits or bytes; <= 0 when unknown
  int decimal_digits = 0;   // DECIMAL_DIGITS: the scale of exact numbers
};

// The field a linked ODBC column shows, and how its values are read.
struct MappedType {
  int dao_type = 0;
  int32_t size = 0;  // Text: characters; Binary: bytes; else the value's size
  uint8_t precision = 0;
  uint8_t scale = 0;
  bool fixed_length = false;
  FetchAs fetch = FetchAs::Text;
};

// Jet's mapping of ODBC SQL types to field types. Character and binary
// columns longer than 255 (or of unknown length) become Memo and Long
// Binary, as Jet's own Text and Binary hold at most 255. A type Jet has no
// field for is read as text into a Memo field.
MappedType MapOdbcType(const OdbcColumnType& column);

// SQLite's driver reports DECIMAL(p,s) and NUMERIC(p,s) columns as text or
// double with the precision lost; the declared type name still holds them.
// Such a column becomes SQL_DECIMAL(p,s); a bare DECIMAL, which SQLite keeps
// as a float or an integer, becomes SQL_DOUBLE.
void CorrectSqliteColumnType(std::u16string_view type_name, OdbcColumnType& column);

}  // namespace mivo::source::odbc
