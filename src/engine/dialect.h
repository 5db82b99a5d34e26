#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// Hands out names that are unique within one script, cut to a limit without
// collisions: a name that is taken gets "_2", "_3", … inside the limit.
// Names compare case-insensitively (ASCII), as both servers do for some
// objects and Access does for all.
class UniqueNames {
 public:
  // `limit_in_bytes`: the limit counts UTF-8 bytes (PostgreSQL) rather than
  // characters (MySQL).
  UniqueNames(size_t limit, bool limit_in_bytes) : limit_(limit), in_bytes_(limit_in_bytes) {}

  // Cuts `name` to the limit (never inside a surrogate pair).
  std::u16string Cut(std::u16string_view name, size_t limit) const;
  // Reserves and returns a free form of `name`.
  std::u16string Take(std::u16string_view name);
  // Marks a name as used without taking it (a name the server makes itself).
  void Reserve(std::u16string_view name);
  size_t limit() const { return limit_; }

 private:
  static std::u16string Key(std::u16string_view name);
  size_t limit_;
  bool in_bytes_;
  std::unordered_set<std::u16string> used_;
  std::unordered_map<std::u16string, uint64_t> next_number_;  // by base, once taken
};

// The value classes a current dialect writes, chosen from the field's type.
enum class ColumnClass {
  Boolean,
  Integer,   // Byte, Integer, Long, BigInt
  Exact,     // Currency, Decimal, Numeric
  Single,
  Double,    // Double, Float
  DateTime,
  DateTimeExt,  // Access's Date/Time Extended: 100 ns steps, years 1 to 9999
  Time,
  Text,      // Text, Char
  Memo,
  Binary,    // Binary, VarBinary, LongBinary
  Guid,
  Other,     // a kind no classic code names: written as text
};
ColumnClass ClassOfField(const source::FieldDef& field);

// The reader hands a stored type that has no DAO code over as 1000 + that
// type; 0x14 is Date/Time Extended, whose values come as their stored text.
constexpr int kExtendedDateTimeType = 1000 + 0x14;

// What a current dialect decides for one source column.
struct DialectColumn {
  const source::FieldDef* field = nullptr;
  std::u16string name;  // converted and quoted
  std::u16string raw_name;  // converted, not quoted
  ColumnClass column_class = ColumnClass::Text;
  bool auto_increment = false;  // an auto-number Long (counter kept)
  bool text_as_lob = false;     // MySQL: a Text column moved out of the row
};

// Counters of values a dialect had to change, reported after a table.
struct ValueNotes {
  uint64_t nul_dropped = 0;      // text values that held NUL (PostgreSQL)
  uint64_t not_a_number = 0;     // NaN or infinity written as NULL (MySQL)
  uint64_t negative_zero = 0;    // -0 written as 0 (MySQL keeps no sign of zero)
  uint64_t tenth_microsecond = 0;  // Date/Time Extended cut to microseconds
  uint64_t unreadable_date = 0;    // Date/Time Extended text that is no date
  uint64_t decimal_rounded = 0;    // Decimal values finer than the field's scale
};

// A destination that differs from the classic four everywhere: PostgreSQL 10+
// and MySQL 8 / MariaDB 10.5+. The run's table frame calls these in order.
class Dialect {
 public:
  virtual ~Dialect() = default;

  // Session lines after the header (PostgreSQL opens its transaction here).
  virtual void BeginAddScript(RunContext& run) = 0;
  virtual void EndAddScript(RunContext& run) = 0;

  // A name as the server needs it: quoted where needed.
  virtual std::u16string Quote(std::u16string_view name) const = 0;
  // The server's name limit and how it counts.
  virtual size_t NameLimit() const = 0;
  virtual bool NameLimitInBytes() const = 0;
  // Characters a name may not hold on this server are replaced; returns true
  // when something was replaced.
  virtual bool MendName(std::u16string& name) const = 0;

  // Adjusts a table's columns before they are written (MySQL keeps a row
  // within its size limit).
  virtual void PlanColumns(std::vector<DialectColumn>& columns) const { (void)columns; }
  // One column of a key or index list.
  virtual std::u16string IndexColumn(const DialectColumn& column, bool descending) const = 0;
  // Column definition (type and modifiers). May warn.
  virtual std::u16string ColumnDefinition(RunContext& run, const DialectColumn& column,
                                          bool in_primary_key) = 0;
  // Extra clauses inside CREATE TABLE after the primary key (MySQL: a key for
  // an auto-increment column that does not lead the primary key).
  virtual std::vector<std::u16string> ExtraTableClauses(const std::vector<DialectColumn>& columns,
                                                        const source::IndexDef* primary) = 0;
  // Text after the closing ")" of CREATE TABLE, before the statement end.
  virtual std::u16string TableOptions() const = 0;
  // The primary key clause; `constraint_name` already unique.
  virtual std::u16string PrimaryKeyClause(std::u16string_view constraint_name,
                                          std::u16string_view column_list) const = 0;
  // Does the dialect name its primary key (PostgreSQL), so that the name
  // needs a place in the script's namespace?
  virtual bool NamesPrimaryKey() const = 0;
  // The name the server gives the counter of an auto-increment column, when
  // that name shares the namespace of tables and indexes; "" otherwise.
  virtual std::u16string CounterName(std::u16string_view table_name,
                                     std::u16string_view column_name) const = 0;

  // Writes one value of the current record into the add script.
  virtual void WriteValue(RunContext& run, source::Recordset& records, int position,
                          const source::Value& value, const DialectColumn& column,
                          ValueNotes& notes) = 0;
  // After a table's data: statements that continue its counter.
  virtual void ContinueCounters(RunContext& run, std::u16string_view table_name,
                                const std::vector<DialectColumn>& columns) = 0;
  // Warnings for what the value writer changed in one table.
  virtual void ReportValueNotes(RunContext& run, std::u16string_view table_name,
                                const ValueNotes& notes) = 0;
};

// The dialect for the run's engine code, or nullptr for the classic four.
std::unique_ptr<Dialect> MakeDialect(const RunSettings& settings);
std::unique_ptr<Dialect> MakeCurrentPostgresql();
std::unique_ptr<Dialect> MakeCurrentMysql();

// The state of a current-dialect run across tables.
class DialectRun {
 public:
  DialectRun(RunContext& run, Dialect& dialect, source::Database& database);

  void Begin();
  // Tables the current dialects leave out.
  bool IsSkipped(int position);
  void ExportTable(int position);
  void End();

 private:
  std::u16string ConvertName(std::u16string_view source_name) const;
  void WriteRecords(const source::TableDef& table, std::u16string_view table_name,
                    const std::vector<DialectColumn>& columns);

  RunContext& run_;
  Dialect& dialect_;
  source::Database& database_;
  UniqueNames relation_names_;  // tables, indexes, keys: one namespace per script
  std::vector<std::u16string> table_names_;  // by catalogue position, "" for skipped
};

// Shared text forms of values (no locale: "." always).
std::string CurrencyText(int64_t ten_thousandths);
std::string DecimalText(const source::DecimalValue& value);
// "YYYY-MM-DD HH:MM:SS", with ".mmm" when the time has milliseconds (rounded
// to the nearest one); `time_only` gives "HH:MM:SS[.mmm]".
std::string DateText(double day_number, bool time_only);
// The shortest text that reads back to the same value; "" for NaN/infinity.
std::string SingleText(float value);
// A Date/Time Extended value, as the reader's text "YYYY-MM-DD
// HH:MM:SS.fffffff" or as stored ("days since 0001-01-01:100 ns steps since
// midnight:precision"), as "YYYY-MM-DD HH:MM:SS.ffffff".
// False when the text is no such value; `cut` tells that the seventh digit
// of the fraction (100 ns) was not 0 and was dropped.
bool ExtendedDateText(std::u16string_view stored, std::string& out, bool& cut);
// The text of a Decimal value; counts a value with more decimals than its
// field's scale, which the server rounds.
std::string DecimalValueText(const DialectColumn& column, const source::DecimalValue& value,
                             ValueNotes& notes);
// Writes one Date/Time Extended value (quoted, or NULL) and counts changes.
void WriteExtendedDate(RunContext& run, const source::Value& value, ValueNotes& notes);
// The warnings shared by both dialects for what their values changed.
void ReportSharedValueNotes(RunContext& run, std::u16string_view table_name,
                            const ValueNotes& notes);
std::string DoubleText(double value);
std::string GuidText(const source::GuidValue& guid);  // {XXXXXXXX-XXXX-…}

// Access default-value texts the current dialects understand.
enum class DefaultKind { None, True, False, Now, Date, Time, Number, String, Unknown };
struct DefaultMeaning {
  DefaultKind kind = DefaultKind::None;
  std::u16string text;  // Number: the number; String: the unquoted text
};
DefaultMeaning ParseAccessDefault(std::u16string_view text);

// Escaping of one text value, piece by piece, for a quoted literal: the
// run's line-break choice first, then the dialect's escapes.
enum class LiteralStyle {
  PostgresEscape,  // inside E'…': \\ '' \n \r; NUL cannot be stored and is dropped
  MySqlEscape,     // backslash escapes on: \\ \' \0 \n \r \Z
};
struct TextLiteralState {
  char16_t previous_break = 0;  // the CR or LF just turned into a line break
  bool dropped_nul = false;
};
void EscapeTextPiece(const RunSettings& settings, LiteralStyle style, std::u16string_view piece,
                     TextLiteralState& state, std::u16string& out);

// Appends lower-case hex digits of `bytes`.
void AppendHex(std::span<const uint8_t> bytes, std::string& out);

// Writes a comment line "<mark> Warning: text" directly into the add script
// and shows it (for warnings known only after a table's data).
void AddLateWarning(RunContext& run, std::u16string_view text);

}  // namespace mivo::engine
