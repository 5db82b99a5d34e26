#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "source/value.h"

namespace mivo::source::odbc {

// A date and time as Jet stores it: days since 1899-12-30, the fraction the
// time of day; before 1899-12-30 the whole part counts back and the fraction
// still counts forward from midnight (1899-12-29 06:00 is -1.25).
double CalendarToDayNumber(int year, int month, int day, int hour, int minute, int second,
                           uint32_t nanoseconds);

// Exact decimal text as drivers give it for SQL_C_CHAR ("-12.50", ".5",
// "+7", and "1.5e-05" from a float stored in a decimal column). False when it is no such number or needs more than 96 bits or a
// scale above 28 (trailing fraction zeros are dropped before giving up).
bool ParseDecimalText(std::string_view text, DecimalValue& out);

// The same text as Currency ten-thousandths, rounded half away from zero
// beyond four decimals. False when it is no number or outside int64.
bool ParseCurrencyText(std::string_view text, int64_t& ten_thousandths);

// A column default as SQLColumns gives it (COLUMN_DEF), in the form a Jet
// field's DefaultValue has: a quoted SQL literal ('it''s', also with a
// PostgreSQL cast behind it) becomes a text in double quotes ("it's"); NULL
// means no default (""); anything else (numbers, functions) is kept.
std::u16string ColumnDefaultToDefaultValue(std::u16string_view column_def);

// The length of the longest prefix of `bytes` that ends between two UTF-8
// sequences: an incomplete sequence at the end is left for the next piece.
size_t CompleteUtf8Prefix(std::string_view bytes);

// Decodes UTF-8 into `out` (room for bytes.size() units) and returns the
// number of UTF-16 units written; a byte that starts no valid sequence
// becomes U+FFFD.
size_t DecodeUtf8(std::string_view bytes, char16_t* out);

}  // namespace mivo::source::odbc
