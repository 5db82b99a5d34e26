#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/database.h"
#include "support/json.h"

namespace mivo::testing {

// Values written the way the reference dumps write them.
// Jet stores a date as days since 1899-12-30: the whole part (truncated
// toward zero) is the day, the fraction taken as positive is the time of day,
// also for negative values. Rounded to milliseconds, carrying into the next day.
std::string DumpDate(double day_number);
std::string DumpCurrency(int64_t ten_thousandths);
std::string DumpDecimal(const source::DecimalValue& value);
std::string DumpGuid(const source::GuidValue& value);

// How the dump writes a field whose values mivo hands over raw.
enum class DumpedAs {
  Value,         // by the value's own kind
  ComplexKey,    // complex field: the number of its key into the hidden complex table
  ExtendedDate,  // Date/Time Extended: "YYYY-MM-DD HH:MM:SS.fffffff"
};

// The value at `position` of the current record in dump form; a chunked
// value is read through ReadLongText / ReadLongBinary, piece by piece.
Json DumpValue(source::Recordset& records, int position, const source::Value& value,
               DumpedAs dumped_as = DumpedAs::Value);

// A Date/Time Extended value as Access stores it, the ASCII text
// "<19 digits of days since 0001-01-01>:<19 digits of 100 ns since midnight>:7",
// in dump form; "" when the text does not have that shape.
std::string DumpExtendedDate(std::string_view stored);

struct Difference {
  std::string table;   // "" for the catalogue
  std::string aspect;  // "catalogue", "row count", "field id type", "value id row 3", ...
  std::string detail;  // expected and actual
};

// Compares an open database with its reference dump: catalogue order and
// system flags, each user table's fields, indexes, row count and rows (as
// many rows as the dump holds). Source errors become differences too.
std::vector<Difference> CompareWithDump(source::Database& database, const Json& dump);

// Parses a dump file.
Json LoadDump(const std::string& path);

}  // namespace mivo::testing
