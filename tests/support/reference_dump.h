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

// The value at `position` of the current record in dump form; a chunked
// value is read through ReadLongText / ReadLongBinary, piece by piece.
// `complex` marks a field the dump writes as the key of its complex value.
Json DumpValue(source::Recordset& records, int position, const source::Value& value,
               bool complex = false);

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
