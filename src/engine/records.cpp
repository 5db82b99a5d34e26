#include "engine/records.h"

#include "source/text_utf.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/literals.h"
#include "engine/run_observer.h"
#include "engine/script_writer.h"
#include "engine/value_text.h"

namespace mivo::engine {

namespace {

using source::ValueKind;

constexpr uint64_t kProgressInterval = 1000;

// How a field's values are written, by the field's DAO type code.
enum class ValueClass { Boolean, Text, DateTime, Time, Binary, Number, Other };

ValueClass ClassOfFieldType(int type) {
  switch (type) {
    case source::dbBoolean:
      return ValueClass::Boolean;
    case source::dbText:
    case source::dbMemo:
    case source::dbChar:
      return ValueClass::Text;
    case source::dbDate:
    case source::dbTimeStamp:
      return ValueClass::DateTime;
    case source::dbTime:
      return ValueClass::Time;
    case source::dbBinary:
    case source::dbLongBinary:
    case source::dbVarBinary:
      return ValueClass::Binary;
    case source::dbCurrency:
    case source::dbSingle:
    case source::dbDouble:
    case source::dbNumeric:
    case source::dbDecimal:
    case source::dbFloat:
      return ValueClass::Number;
    default:
      return ValueClass::Other;
  }
}

bool IsQuoted(ValueClass value_class) {
  return value_class == ValueClass::Text || value_class == ValueClass::DateTime ||
         value_class == ValueClass::Time || value_class == ValueClass::Binary;
}

// The numeric value of a number kind, as a date field reads it (a day
// number) and a yes/no field tests it. Access counts True as -1.
double NumberAsDouble(const source::Value& value) {
  switch (value.kind) {
    case ValueKind::Boolean:
      return value.boolean ? -1.0 : 0.0;
    case ValueKind::Byte:
      return value.byte;
    case ValueKind::Integer:
      return value.integer;
    case ValueKind::Long:
      return value.long_integer;
    case ValueKind::BigInt:
      return static_cast<double>(value.big_int);
    case ValueKind::Currency:
      return static_cast<double>(value.currency) / 10000.0;
    case ValueKind::Single:
      return value.single;
    case ValueKind::Double:
      return value.dbl;
    case ValueKind::Date:
      return value.date;
    case ValueKind::Decimal: {
      const source::DecimalValue& d = value.decimal;
      double magnitude = (static_cast<double>(d.hi) * 4294967296.0 + d.mid) * 4294967296.0 + d.lo;
      return (d.negative ? -magnitude : magnitude) / std::pow(10.0, d.scale);
    }
    default:
      return 0.0;
  }
}

bool IsTrueText(std::u16string_view text) {
  for (std::u16string_view word : {u"true", u"yes", u"on", u"1", u"-1"}) {
    if (text.size() != word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size() && same; ++i) {
      char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? text[i] + 32 : text[i];
      same = c == word[i];
    }
    if (same) return true;
  }
  return false;
}

// The fixed texts of one table's INSERT statements, in script bytes.
struct StatementFrame {
  std::u16string head, tail;
  std::string head_bytes, tail_bytes, separator;
  // False when the charset cannot hold a character of the head or tail:
  // then they are encoded afresh for every record, so that every "?" counts.
  bool cached = true;
};

StatementFrame BuildFrame(const RunContext& run, std::u16string_view converted_table_name,
                          std::u16string_view field_name_list, int field_count) {
  const RunSettings& s = run.settings;
  const bool msql1 = s.DB_ENGINE == u"M1";
  StatementFrame frame;
  frame.head = u"INSERT INTO ";
  frame.head += converted_table_name;
  if (field_count <= 3) {
    if (msql1) frame.head += u" (" + std::u16string(field_name_list) + u")";
    frame.head += u" VALUES (";
    frame.separator = ", ";
    frame.tail = u")" + s.STATEMENT_END + u"\r\n";
  } else {
    frame.head += u"\r\n";
    if (msql1) frame.head += u"     (" + std::u16string(field_name_list) + u")\r\n";
    frame.head += u"VALUES (\r\n     ";
    frame.separator = ", \r\n     ";
    frame.tail = u" )" + s.STATEMENT_END + u"\r\n\r\n";
  }
  TextEncoder probe(run.locale.charset);
  probe.Encode(frame.head, frame.head_bytes);
  probe.Finish(frame.head_bytes);
  probe.Encode(frame.tail, frame.tail_bytes);
  probe.Finish(frame.tail_bytes);
  frame.cached = probe.replaced() == 0;
  return frame;
}

// Renders the values of the current record into the add script.
class ValueWriter {
 public:
  ValueWriter(RunContext& run, source::Recordset& records)
      : run_(run),
        script_(*run.add_script),
        records_(records),
        apostrophe_(ApostropheEscapeFor(run.settings)) {
    // The time separator is written inside quotes, so it is escaped too.
    std::u16string separator =
        EscapeTextLiteral(run.settings, std::u16string(1, run.locale.time_separator));
    TextEncoder encoder(run.locale.charset);
    encoder.Encode(separator, time_separator_);
    encoder.Finish(time_separator_);
  }

  // The longest `lead` that Write joins to a value's text in one append.
  static constexpr size_t kMaxJoinedLead = 160;

  // Writes `lead` (bytes that come before the value: the statement head or
  // the separator), then the value.
  void Write(int position, ValueClass value_class, std::string_view lead) {
    const source::Value value = records_.GetValue(position);
    lead_ = {};
    if (lead.size() > kMaxJoinedLead) {
      Ascii(lead);
      lead = {};
    }
    lead_ = lead;
    switch (value.kind) {
      case ValueKind::Null: {
        char text[kMaxJoinedLead + 4];
        if (!lead.empty()) std::memcpy(text, lead.data(), lead.size());
        std::memcpy(text + lead.size(), "NULL", 4);
        script_.buffer().append(text, lead.size() + 4);
        return;
      }
      case ValueKind::Text:
        WriteText(position, value, value_class);
        return;
      case ValueKind::Binary:
        WriteBinary(position, value, value_class);
        return;
      case ValueKind::Date:
        WriteDayNumber(value.date, value_class);
        return;
      case ValueKind::Guid:
        WriteGuid(value.guid, value_class);
        return;
      default:
        WriteNumber(value, value_class);
        return;
    }
  }

 private:
  // Appends the lead still pending, then `text`.
  void Ascii(std::string_view text) {
    std::string& buffer = script_.buffer();
    if (!lead_.empty()) {
      buffer.append(lead_);
      lead_ = {};
    }
    buffer.append(text);
  }
  void Quote() { Ascii("'"); }
  // A value formatted in place: Begin puts the lead and an opening quote
  // into joined_ and returns where the value's text goes (room for
  // kValueTextSize characters); End closes the quote and appends it all.
  char* Begin(bool quoted) {
    char* out = joined_;
    // An empty lead has no data pointer, which memcpy must not be given.
    if (!lead_.empty()) std::memcpy(out, lead_.data(), lead_.size());
    out += lead_.size();
    lead_ = {};
    if (quoted) *out++ = '\'';
    return out;
  }
  void End(char* end, bool quoted) {
    if (quoted) *end++ = '\'';
    script_.buffer().append(joined_, static_cast<size_t>(end - joined_));
  }

  void WriteNumber(const source::Value& value, ValueClass value_class) {
    if (value_class == ValueClass::Boolean) {
      Ascii(NumberAsDouble(value) != 0.0 ? "1" : "0");
      return;
    }
    if (value_class == ValueClass::DateTime || value_class == ValueClass::Time) {
      WriteDayNumber(NumberAsDouble(value), value_class);
      return;
    }
    if (value.kind == ValueKind::Single && !std::isfinite(value.single)) {
      return WriteNonFinite(value.single, value_class);
    }
    if (value.kind == ValueKind::Double && !std::isfinite(value.dbl)) {
      return WriteNonFinite(value.dbl, value_class);
    }
    const bool quoted = IsQuoted(value_class);
    char* const text = Begin(quoted);
    char* end = text;
    switch (value.kind) {
      case ValueKind::Boolean:
        *end++ = value.boolean ? '1' : '0';
        break;
      case ValueKind::Byte:
        end = FormatInteger(text, value.byte);
        break;
      case ValueKind::Integer:
        end = FormatInteger(text, value.integer);
        break;
      case ValueKind::Long:
        end = FormatInteger(text, value.long_integer);
        break;
      case ValueKind::BigInt:
        end = FormatInteger(text, value.big_int);
        break;
      case ValueKind::Currency:
        end = FormatCurrency(text, value.currency);
        break;
      case ValueKind::Decimal:
        end = FormatDecimal(text, value.decimal);
        break;
      case ValueKind::Single:
        end = FormatSingle(text, value.single);
        break;
      case ValueKind::Double:
        end = FormatDouble(text, value.dbl);
        break;
      default:
        break;
    }
    // A number's text holds nothing to escape, and always "." as its point.
    End(end, quoted);
  }

  // NaN and the infinities: PostgreSQL's float input reads them quoted; the
  // other destinations have no such number, so the value becomes NULL.
  void WriteNonFinite(double value, ValueClass value_class) {
    const char* text = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    if (IsQuoted(value_class) || run_.settings.DB_ENGINE == u"Pg") {
      Quote();
      Ascii(text);
      Quote();
    } else {
      Ascii("NULL");
      ++lost_non_finite_;
    }
  }

 public:
  // Not-a-number and infinite values written as NULL, which the destination
  // has no number for.
  uint64_t lost_non_finite() const { return lost_non_finite_; }

 private:

  void WriteDayNumber(double day_number, ValueClass value_class) {
    if (value_class == ValueClass::Boolean) {
      Ascii(day_number != 0.0 ? "1" : "0");
      return;
    }
    CalendarTime time;
    if (!DayNumberToCalendar(day_number, time, day_cache_)) {
      // No calendar date: the stored day number, so that nothing is lost.
      if (!std::isfinite(day_number)) return WriteNonFinite(day_number, ValueClass::Text);
      End(FormatDouble(Begin(true), day_number), true);
      return;
    }
    char* end = Begin(true);
    if (value_class != ValueClass::Time) {
      const int date_key = (time.year * 100 + time.month) * 100 + time.day;
      if (date_key != date_key_) {
        FormatCalendarDate(date_text_, time);
        date_key_ = date_key;
      }
      std::memcpy(end, date_text_, sizeof date_text_);
      end += sizeof date_text_;
      *end++ = ' ';
    }
    end = FormatClockTime(end, time, time_separator_);
    // A date's text is never a plain number: quoted in every class.
    End(end, true);
  }

  void WriteGuid(const source::GuidValue& guid, ValueClass value_class) {
    if (value_class == ValueClass::Boolean) {
      Ascii("1");
      return;
    }
    End(FormatGuid(Begin(true), guid), true);
  }

  // Text is quoted in every class but Boolean: in a number field it is not
  // known to be a number, and unquoted it could end the statement.
  void WriteText(int position, const source::Value& value, ValueClass value_class) {
    if (value_class == ValueClass::Boolean) {
      Ascii(!value.chunked && IsTrueText(value.text) ? "1" : "0");
      return;
    }
    Quote();
    if (value_class == ValueClass::Binary) {
      if (value.chunked) {
        records_.ReadLongText(position, [this](std::u16string_view piece) {
          AppendBinaryLiteral(script_, piece, apostrophe_);
        });
      } else {
        AppendBinaryLiteral(script_, value.text, apostrophe_);
      }
      script_.encoder().Finish(script_.buffer());
    } else {
      TextLiteralWriter literal(line_break_text_, apostrophe_, script_, keep_line_breaks_);
      if (value.chunked) {
        records_.ReadLongText(position,
                              [&literal](std::u16string_view piece) { literal.Append(piece); });
      } else {
        literal.Append(value.text);
      }
      literal.Finish();
    }
    Quote();
  }

  // A binary value's characters are its bytes, written as they are.
  void WriteBinary(int position, const source::Value& value, ValueClass value_class) {
    if (value_class == ValueClass::Boolean) {
      bool any = false;
      auto test = [&any](std::span<const uint8_t> piece) {
        for (uint8_t byte : piece) any = any || byte != 0;
      };
      if (value.chunked) {
        records_.ReadLongBinary(position, test);
      } else {
        test(value.bytes);
      }
      Ascii(any ? "1" : "0");
      return;
    }
    Quote();
    if (value_class == ValueClass::Binary) {
      if (value.chunked) {
        records_.ReadLongBinary(position, [this](std::span<const uint8_t> piece) {
          AppendBinaryLiteral(script_, piece, apostrophe_);
        });
      } else {
        AppendBinaryLiteral(script_, value.bytes, apostrophe_);
      }
    } else {
      TextLiteralWriter literal(line_break_text_, apostrophe_, script_, keep_line_breaks_);
      if (value.chunked) {
        records_.ReadLongBinary(
            position, [&literal](std::span<const uint8_t> piece) { literal.AppendBytes(piece); });
      } else {
        literal.AppendBytes(value.bytes);
      }
      literal.Finish();
    }
    Quote();
  }

  RunContext& run_;
  ScriptWriter& script_;
  source::Recordset& records_;
  ApostropheEscape apostrophe_;
  std::u16string_view line_break_text_ = run_.settings.LINE_BREAK_TEXT;
  bool keep_line_breaks_ = run_.settings.KEEP_LINE_BREAKS;
  std::string time_separator_;
  std::string_view lead_;  // bytes still to write before the value's text
  CalendarDayCache day_cache_;
  char joined_[kMaxJoinedLead + kValueTextSize + 2];  // see Begin
  int date_key_ = -1;        // the date that date_text_ holds, as YYYYMMDD
  char date_text_[10] = {};  // "YYYY-MM-DD"
  uint64_t lost_non_finite_ = 0;
};

}  // namespace

void ExportRecords(RunContext& run, source::Database& database,
                   const std::u16string& source_table_name,
                   std::u16string_view converted_table_name, std::u16string_view field_name_list) {
  std::unique_ptr<source::Recordset> records = database.OpenRecordset(source_table_name);
  ScriptWriter& script = *run.add_script;
  RunObserver* observer = run.observer;
  if (!records->MoveNext()) {
    if (run.settings.EXPORT_COMMENTS) {
      script.WriteLine(run.settings.COMMENT_MARK + u" This table has no data");
    }
    return;
  }

  const int field_count = records->FieldCount();
  std::vector<ValueClass> classes;
  classes.reserve(static_cast<size_t>(field_count));
  for (int position = 0; position < field_count; ++position) {
    classes.push_back(ClassOfFieldType(records->FieldType(position)));
  }
  const StatementFrame frame = BuildFrame(run, converted_table_name, field_name_list, field_count);
  ValueWriter values(run, *records);

  uint64_t written = 0;
  do {
    std::string_view lead;
    if (frame.cached) {
      lead = frame.head_bytes;
    } else {
      script.WriteOpen(frame.head);
    }
    for (int position = 0; position < field_count; ++position) {
      values.Write(position, classes[static_cast<size_t>(position)], lead);
      lead = frame.separator;
    }
    if (field_count == 0) script.buffer().append(lead);
    if (frame.cached) {
      script.buffer().append(frame.tail_bytes);
    } else {
      script.WriteOpen(frame.tail);
    }
    script.MaybeFlush();
    ++written;
    if (observer != nullptr) {
      if (written % kProgressInterval == 0) observer->Progress(source_table_name, written);
      if (observer->CancelRequested()) throw RunCancelled{};
    }
  } while (records->MoveNext());
  if (observer != nullptr && written % kProgressInterval != 0) {
    observer->Progress(source_table_name, written);
  }
  // The table's warnings stand before its records; this one can only be
  // known after them, so it follows them.
  if (values.lost_non_finite() > 0) {
    const std::u16string text =
        u"In table '" + std::u16string(converted_table_name) + u"', " +
        FromUtf8(std::to_string(values.lost_non_finite())) +
        u" not-a-number or infinite values have no form in the destination and were written as "
        u"NULL.";
    if (run.settings.SHOW_WARNINGS && observer != nullptr) observer->ShowWarning(text);
    if (run.settings.EXPORT_COMMENTS) {
      std::u16string line = run.settings.COMMENT_MARK + u" Warning: ";
      for (char16_t c : text) line.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
      script.WriteLine(line);
    }
  }
}

}  // namespace mivo::engine
