#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "source/value.h"

namespace mivo::engine {

// The text forms of numbers and dates, written as ASCII into a caller's
// buffer of at least kValueTextSize characters; each returns the end of the
// text. Always "." as the decimal point, never a digit grouping, and never
// anything from the C locale.
constexpr size_t kValueTextSize = 320;

// "-12", "0".
char* FormatInteger(char* out, int64_t value);
// Currency counts ten-thousandths: exact digits with trailing fraction zeros
// and a bare point dropped: "12.5", "0.0001", "-922337203685477.5808".
char* FormatCurrency(char* out, int64_t ten_thousandths);
// Exact digits in the same way: "12.5", "-0.0000000000000000000000000001".
char* FormatDecimal(char* out, const source::DecimalValue& value);
// The shortest text that reads back as the same value (a Single as a
// Single). Plain digits while the decimal exponent lies in [-5, 15), so
// 0.00001 and 123456789012345 stay plain; beyond that the exponent form of
// std::to_chars: "1e-06", "1.5e+15", "3.4028235e+38". Zero keeps its sign:
// "-0". The value must be finite.
char* FormatSingle(char* out, float value);
char* FormatDouble(char* out, double value);

struct CalendarTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// Jet stores a date as days since 1899-12-30: the whole part (truncated
// toward zero) counts the days, and the fraction's magnitude is the time of
// day counted forward from midnight, also for negative day numbers (-1.5 is
// 1899-12-29 12:00). The time is rounded to the nearest second as Access
// shows it, carrying into the next day. False when the value is no date of
// the years 1 to 9999 (not finite, or too far from 1899).
bool DayNumberToCalendar(double day_number, CalendarTime& out);
// The calendar date of the last day converted: values of one day in a row
// (a log's timestamps) skip the calendar arithmetic.
struct CalendarDayCache {
  int64_t days = INT64_MIN;
  int year = 0, month = 0, day = 0;
};
// DayNumberToCalendar, reusing and updating `cache`.
bool DayNumberToCalendar(double day_number, CalendarTime& out, CalendarDayCache& cache);
// "YYYY-MM-DD".
char* FormatCalendarDate(char* out, const CalendarTime& time);
// "HH:MM:SS" with `separator` (already in script bytes) in place of ":".
char* FormatClockTime(char* out, const CalendarTime& time, std::string_view separator);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as Access shows a GUID.
char* FormatGuid(char* out, const source::GuidValue& guid);

}  // namespace mivo::engine
