#include "engine/column_types.h"

#include <cstdint>

#include "engine/run_error.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

using source::FieldDef;

std::u16string Digits(int64_t number) { return FromUtf8(std::to_string(number)); }

std::u16string Quoted(std::u16string_view name) {
  return u"In new field '" + std::u16string(name) + u"', ";
}

// A type the destination cannot hold at all: the warning, then the run ends.
[[noreturn]] void Unsupported(RunContext& run, std::u16string_view name) {
  const std::u16string warning = Quoted(name) + u"dbBigInt and dbGUID are not currently supported!";
  AddWarning(run, warning);
  RaiseInvalidCall(ToUtf8(warning));
}

// The character count of a Text field: Size taken as a 16-bit number, where
// 0 (a size never set) means 255.
int32_t TextSize(const FieldDef& field) {
  if (field.size < INT16_MIN || field.size > INT16_MAX) {
    RaiseOverflow("the size " + std::to_string(field.size) + " of the text field '" +
                  ToUtf8(field.name) + "' is beyond 32767");
  }
  return field.size == 0 ? 255 : field.size;
}

void DateWarning(RunContext& run, std::u16string_view name, std::u16string_view type_text,
                 bool timestamp_hint) {
  std::u16string text = Quoted(name) + u"date/time/timestamp will be converted to " +
                        std::u16string(type_text) + u".";
  if (timestamp_hint) text += u" Consider using pseudo field '_timestamp'.";
  AddWarning(run, text);
}

// mSQL v1 and v2 share one column; they differ only for memo fields and in
// the hint given for timestamps.
std::u16string MsqlType(RunContext& run, const FieldDef& field, std::u16string_view name) {
  const bool msql2 = run.settings.DB_ENGINE == u"M2";
  const std::u16string memo_size = Digits(run.settings.MEMO_SIZE);
  switch (field.type) {
    case source::dbBoolean:
    case source::dbByte:
    case source::dbInteger:
    case source::dbLong:
      return u"INT";
    case source::dbCurrency:
    case source::dbNumeric:
    case source::dbDecimal:
      AddWarning(run, Quoted(name) +
                          u"currency/BCD will be converted to REAL - there may be precision loss!");
      return u"REAL";
    case source::dbSingle:
    case source::dbDouble:
    case source::dbFloat:
      return u"REAL";
    case source::dbDate:
      DateWarning(run, name, u"CHAR(19)", false);
      return u"CHAR(19)";
    case source::dbTime:
      DateWarning(run, name, u"CHAR(8)", false);
      return u"CHAR(8)";
    case source::dbTimeStamp:
      DateWarning(run, name, u"CHAR(19)", msql2);
      return u"CHAR(19)";
    case source::dbBinary:
    case source::dbVarBinary:
      AddWarning(run, Quoted(name) + u"dbBinary and dbVarBinary are not supported by mSQL! - "
                                     u"will use a text (CHAR(255)) field.");
      return u"CHAR(255)";
    case source::dbText:
      return u"CHAR(" + Digits(TextSize(field)) + u")";
    case source::dbChar:
      return u"CHAR(" + Digits(field.size) + u")";
    case source::dbLongBinary:
      AddWarning(run, Quoted(name) + u"dbLongBinary is not supported by mSQL! - will use a text "
                                     u"(CHAR(" + memo_size + u")) field.");
      return u"CHAR(" + memo_size + u")";
    case source::dbMemo:
      if (msql2) return u"TEXT(" + memo_size + u")";
      AddWarning(run, Quoted(name) + u"dbMemo is not supported by mSQL v1 - fields larger than "
                                     u"MSQL_64kb_AVG (" + memo_size + u") will not be accepted!");
      return u"CHAR(" + memo_size + u")";
    default:  // dbGUID, dbBigInt and every code mSQL has no row for
      Unsupported(run, name);
  }
}

std::u16string MySqlType(RunContext& run, const FieldDef& field, std::u16string_view name) {
  switch (field.type) {
    case source::dbBoolean: return u"TINYINT";
    case source::dbByte: return u"TINYINT UNSIGNED";
    case source::dbInteger: return u"SMALLINT";
    case source::dbLong: return u"INT";
    case source::dbCurrency:
    case source::dbNumeric:
    case source::dbDecimal:
      return u"DECIMAL(20,4)";
    case source::dbSingle: return u"FLOAT";
    case source::dbDouble:
    case source::dbFloat:
      return u"REAL";
    case source::dbDate: return u"DATETIME";
    case source::dbTime: return u"TIME";
    case source::dbTimeStamp: return u"TIMESTAMP";
    case source::dbBinary:
    case source::dbVarBinary:
      return u"TINYBLOB";
    case source::dbText: return u"CHAR(" + Digits(TextSize(field)) + u")";
    case source::dbChar: return u"CHAR(" + Digits(field.size) + u")";
    case source::dbGUID:
    case source::dbBigInt:
      Unsupported(run, name);
    default:  // dbLongBinary, dbMemo and any code without a row of its own
      return u"LONGBLOB";
  }
}

std::u16string PostgreSqlType(RunContext& run, const FieldDef& field, std::u16string_view name) {
  switch (field.type) {
    case source::dbBoolean: return u"bool";
    case source::dbByte: return u"int2";
    case source::dbInteger: return u"int4";
    case source::dbLong: return u"int8";
    case source::dbCurrency:
    case source::dbNumeric:
    case source::dbDecimal:
      return u"DECIMAL(20,4)";
    case source::dbSingle:
    case source::dbFloat:
      return u"float4";
    case source::dbDouble: return u"float8";
    case source::dbDate: return u"DATETIME";
    case source::dbTime: return u"TIME";
    case source::dbTimeStamp: return u"TIMESTAMP";
    case source::dbText: return u"varchar(" + Digits(TextSize(field)) + u")";
    case source::dbChar: return u"varchar(" + Digits(field.size) + u")";
    case source::dbGUID:
    case source::dbBigInt:
      Unsupported(run, name);
    // A dbBinary value is written like the other binary kinds: a quoted
    // literal of backslash-escaped characters, one per byte. bytea would read
    // those backslashes as its own escapes and reject most of them, so the
    // column is text, as for dbVarBinary and dbLongBinary.
    case source::dbBinary:
    default:  // dbVarBinary, dbLongBinary, dbMemo and any code without a row
      return u"text";
  }
}

}  // namespace

std::u16string ColumnTypeText(RunContext& run, const source::FieldDef& field,
                              std::u16string_view converted_field_name) {
  const std::u16string& engine = run.settings.DB_ENGINE;
  if (engine == u"M2" || engine == u"M1") return MsqlType(run, field, converted_field_name);
  if (engine == u"MY") return MySqlType(run, field, converted_field_name);
  if (engine == u"Pg") return PostgreSqlType(run, field, converted_field_name);
  AddWarning(run, u"unkown DB_ENGINE string " + engine);
  RaiseInvalidCall("unkown DB_ENGINE string " + ToUtf8(engine));
}

}  // namespace mivo::engine
