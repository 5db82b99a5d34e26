/*
 * Exports small in-memory tables and compares the resulting INSERT statements with the expected
 * script text, byte for byte. RecordsOfRun goes through a complete RunExport with files in a
 * temporary directory and cuts away everything up to the end of CREATE TABLE, while DirectExport
 * calls ExportRecords alone and keeps its output in a string. RecordingObserver stands on the
 * other side of both, collecting progress and errors and deciding when to ask for cancellation.
 * The tests go from statement layout over single values, locale and long values to cancelling,
 * progress and characters the charset lacks.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/run.h"
#include "engine/script_writer.h"
#include "source/memory_database.h"
#include "source/text_utf.h"
#include "support/memory_run.h"
#include "support/test_support.h"

namespace mivo::engine {
namespace {

using source::MemoryCell;
using source::MemoryDatabase;

// The values of cboDestinationDB. The two mSQL ones both end statements with `\g`, but only kMsql1
// gets the field names listed in its INSERT statements.
constexpr int kPostgreSql = 0, kMsql1 = 1, kMsql2 = 2, kMySql = 3;
// Dates are doubles that count days, so a second is this fraction of one. 14:05:06 is 50706
// seconds, or 0.586875 of a day.
constexpr double kSecond = 1.0 / 86400.0;
// 3 February 2001, 14:05:06 as Jet stores it.
const double kOrderPlaced = 36925 + (14 * 3600 + 5 * 60 + 6) * kSecond;

source::FieldDef Field(std::u16string name, int type) {
  source::FieldDef field;
  field.name = std::move(name);
  field.type = type;
  // The size shows up in the script as varchar(50); the other types keep the default size.
  if (type == source::dbText) field.size = 50;
  return field;
}

// Each row holds one cell per field, in the order of the fields.
MemoryDatabase OneTable(std::u16string name, std::vector<source::FieldDef> fields,
                        std::vector<std::vector<MemoryCell>> rows) {
  MemoryDatabase database;
  source::TableDef def;
  def.name = std::move(name);
  def.fields = std::move(fields);
  // AddTable hands back the stored table, so the rows can be filled in after the definition has
  // been moved into it.
  database.AddTable(std::move(def)).rows = std::move(rows);
  return database;
}

class RecordingObserver : public RunObserver {
 public:
  void Progress(std::u16string_view table, uint64_t records) override {
    // The name arrives as a view, so it is copied to be readable after the call.
    progress.emplace_back(std::u16string(table), records);
  }
  void ReportError(const RunError& error) override { errors.push_back(error.description); }
  bool CancelRequested() override {
    // The poll is counted before the comparison, so with cancel_after_polls at 1 the first poll
    // answers no and the second yes. The other condition holds from the first progress report on,
    // however many polls came before.
    return ++polls > cancel_after_polls || (cancel_once_a_table_began && !progress.empty());
  }

  std::vector<std::pair<std::u16string, uint64_t>> progress;
  std::vector<std::string> errors;
  int polls = 0;
  int cancel_after_polls = std::numeric_limits<int>::max();
  bool cancel_once_a_table_began = false;
};

std::u16string_view StatementEnd(int destination) {
  return destination == kMsql1 || destination == kMsql2 ? u"\\g" : u";";
}

// The add script of a whole run over the database, without comments, from
// the line after the blank line that follows CREATE TABLE.
std::string RecordsOfRun(const MemoryDatabase& database, int destination,
                         const LocaleFormat& locale = {}) {
  // Comments and warnings are switched off below so that the script holds nothing but statements
  // and blank lines. The database should hold a single table, because only the first CREATE TABLE
  // is cut away.
  const std::filesystem::path dir = testing::TempDir();
  ControlValues controls;
  controls.txtDB_NAME = u"memory.mdb";
  controls.cboDestinationDB = destination;
  controls.cboComments = u"False";
  controls.cboWarning = u"False";
  RunOptions options;
  options.add_script_path = (dir / "add.txt").string();
  options.delete_script_path = (dir / "del.txt").string();
  options.locale = locale;
  // The run takes ownership of the database it opens, so it is given a copy and the caller's stays
  // untouched.
  auto shared = std::make_shared<MemoryDatabase>(database);
  options.open_source = [shared](const RunSettings&) -> std::unique_ptr<source::Database> {
    return std::make_unique<MemoryDatabase>(*shared);
  };
  RecordingObserver observer;
  EXPECT_EQ(RunExport(controls, options, observer), RunOutcome::Completed);
  // The streamed part is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(observer.errors.empty()) << observer.errors.front();
  const std::string script = testing::ReadFile(options.add_script_path);
  // The last line of CREATE TABLE with the blank line after it. The statement end is part of it,
  // so the text to look for depends on the destination.
  const std::string closing = "     )" + ToUtf8(StatementEnd(destination)) + "\r\n\r\n";
  const size_t at = script.find(closing);
  // Without this return, the offset would be computed from npos and wrap around. The marker makes
  // the comparison in the caller fail and show the whole script.
  if (at == std::string::npos) return "<no CREATE TABLE closing in>\n" + script;
  return script.substr(at + closing.size());
}

// Keeps everything written in memory.
class MemorySink : public ByteSink {
 public:
  // The string belongs to the caller and has to outlive the sink.
  explicit MemorySink(std::string& bytes) : bytes_(bytes) {}
  void Write(const char* data, size_t size) override { bytes_.append(data, size); }
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::string& bytes_;
  std::string name_ = "memory";
};

// ExportRecords alone, into an in-memory add script.
struct DirectExport {
  explicit DirectExport(int destination, const LocaleFormat& locale = {}, bool comments = false)
      : add(std::make_unique<MemorySink>(bytes), locale.charset) {
    ControlValues controls;
    controls.cboDestinationDB = destination;
    controls.cboComments = comments ? u"True" : u"False";
    controls.cboWarning = u"False";
    run.locale = locale;
    CaptureRunSettings(controls, run);
    // The run context points at members of this same object, and the sink refers to bytes, so a
    // DirectExport must stay where it was built and not be copied or moved.
    run.add_script = &add;
    run.observer = &observer;
  }
  // Takes the first table of the database. The source name selects the records and appears in
  // progress reports, while converted_name is what the statements show. The field name list
  // reaches the script only on destinations that name their columns. The result is everything
  // written so far, not just the output of this call.
  std::string Export(MemoryDatabase& database, std::u16string_view converted_name = u"t",
                     std::u16string_view field_name_list = u"v") {
    ExportRecords(run, database, database.TableName(0), converted_name, field_name_list);
    add.Flush();
    return bytes;
  }

  // Declared before add, whose sink refers to it, so that it is built earlier and destroyed later.
  std::string bytes;
  ScriptWriter add;
  RunContext run;
  RecordingObserver observer;
};

// Two fields, few enough for one statement per line, with a null in the second record.
MemoryDatabase Colours() {
  return OneTable(
      u"colours", {Field(u"id", source::dbLong), Field(u"name", source::dbText)},
      {{MemoryCell::Long(1), MemoryCell::Text(u"Red")}, {MemoryCell::Long(2), MemoryCell::Null()}});
}

// Five fields, enough for the layout with one value per line. Currency cells count
// ten-thousandths, so 125000 stands for 12.5.
MemoryDatabase Orders() {
  return OneTable(
      u"orders",
      {Field(u"id", source::dbLong), Field(u"customer", source::dbText),
       Field(u"placed", source::dbDate), Field(u"total", source::dbCurrency),
       Field(u"paid", source::dbBoolean)},
      {{MemoryCell::Long(17), MemoryCell::Text(u"Smith"), MemoryCell::Date(kOrderPlaced),
        MemoryCell::Currency(125000), MemoryCell::Boolean(true)}});
}

TEST(ExportRecords, ColoursOnEveryDestination) {
  struct Case {
    int destination;
    std::string_view expected;
  };
  const Case kCases[] = {
      {kPostgreSql,
       "INSERT INTO colours VALUES (1, 'Red');\r\n"
       "INSERT INTO colours VALUES (2, NULL);\r\n"},
      {kMySql,
       "INSERT INTO colours VALUES (1, 'Red');\r\n"
       "INSERT INTO colours VALUES (2, NULL);\r\n"},
      {kMsql2,
       "INSERT INTO colours VALUES (1, 'Red')\\g\r\n"
       "INSERT INTO colours VALUES (2, NULL)\\g\r\n"},
      {kMsql1,
       "INSERT INTO colours (id, name) VALUES (1, 'Red')\\g\r\n"
       "INSERT INTO colours (id, name) VALUES (2, NULL)\\g\r\n"},
  };
  for (const Case& c : kCases) {
    // FirstDifference gives an empty string when both texts are equal, so a failure prints the
    // place where they part and not two full scripts.
    EXPECT_EQ(testing::FirstDifference(c.expected, RecordsOfRun(Colours(), c.destination)), "")
        << "destination " << c.destination;
  }
}

// Once, the whole add script around the records, for the frame they sit in.
TEST(ExportRecords, ColoursWholeAddScript) {
  source::MemoryTable colours;
  colours.def.name = u"colours";
  colours.def.fields = {Field(u"id", source::dbLong), Field(u"name", source::dbText)};
  colours.rows = {{MemoryCell::Long(1), MemoryCell::Text(u"Red")},
                  {MemoryCell::Long(2), MemoryCell::Null()}};
  ControlValues controls;
  controls.txtDB_NAME = u"memory.mdb";
  controls.cboDestinationDB = kPostgreSql;
  controls.cboComments = u"False";
  const testing::MemoryRunResult result = testing::RunOverMemory({colours}, controls);
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  // Both names are padded to 66 characters, `id` with 64 spaces and `name` with 62, so that the
  // types start in the same column. The last field has no comma after it.
  const std::string expected =
      "\r\n"
      "CREATE TABLE colours\r\n"
      "     (\r\n"
      "     id" +
      std::string(64, ' ') +
      "int8,\r\n"
      "     name" +
      std::string(62, ' ') +
      "varchar(50)\r\n"
      "     );\r\n"
      "\r\n"
      "INSERT INTO colours VALUES (1, 'Red');\r\n"
      "INSERT INTO colours VALUES (2, NULL);\r\n";
  EXPECT_EQ(testing::FirstDifference(expected, result.add_script), "");
}

TEST(ExportRecords, OrdersOnEveryDestination) {
  // A locale that would write 12,5. The expected total is 12.5 on each destination, since a
  // decimal comma inside VALUES would split one value into two.
  LocaleFormat decimal_comma;
  decimal_comma.decimal_point = u',';
  decimal_comma.thousands_separator = u'.';
  struct Case {
    int destination;
    std::string_view expected;
  };
  // Each value but the last is followed by a comma and a space before the line end, and a blank
  // line closes the statement. On kMsql1 the field names get a line of their own.
  const Case kCases[] = {
      {kPostgreSql,
       "INSERT INTO orders\r\n"
       "VALUES (\r\n"
       "     17, \r\n"
       "     'Smith', \r\n"
       "     '2001-02-03 14:05:06', \r\n"
       "     12.5, \r\n"
       "     1 );\r\n"
       "\r\n"},
      {kMySql,
       "INSERT INTO orders\r\n"
       "VALUES (\r\n"
       "     17, \r\n"
       "     'Smith', \r\n"
       "     '2001-02-03 14:05:06', \r\n"
       "     12.5, \r\n"
       "     1 );\r\n"
       "\r\n"},
      {kMsql2,
       "INSERT INTO orders\r\n"
       "VALUES (\r\n"
       "     17, \r\n"
       "     'Smith', \r\n"
       "     '2001-02-03 14:05:06', \r\n"
       "     12.5, \r\n"
       "     1 )\\g\r\n"
       "\r\n"},
      {kMsql1,
       "INSERT INTO orders\r\n"
       "     (id, customer, placed, total, paid)\r\n"
       "VALUES (\r\n"
       "     17, \r\n"
       "     'Smith', \r\n"
       "     '2001-02-03 14:05:06', \r\n"
       "     12.5, \r\n"
       "     1 )\\g\r\n"
       "\r\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(
        testing::FirstDifference(c.expected, RecordsOfRun(Orders(), c.destination, decimal_comma)),
        "")
        << "destination " << c.destination;
  }
}

// The layout changes between three and four fields: up to three stay on one line, four get a line
// each and a blank line after the statement. The mSQL cases show that the list of field names
// moves to its own line at the same point.
TEST(ExportRecords, LayoutFollowsTheFieldCount) {
  struct Case {
    int fields;
    int destination;
    std::string_view expected;
  };
  const Case kCases[] = {
      {1, kPostgreSql, "INSERT INTO t VALUES (1);\r\n"},
      {3, kPostgreSql, "INSERT INTO t VALUES (1, 2, 3);\r\n"},
      {3, kMsql1, "INSERT INTO t (a, b, c) VALUES (1, 2, 3)\\g\r\n"},
      {4, kPostgreSql,
       "INSERT INTO t\r\nVALUES (\r\n     1, \r\n     2, \r\n     3, \r\n     4 );\r\n\r\n"},
      {4, kMsql1,
       "INSERT INTO t\r\n     (a, b, c, d)\r\nVALUES (\r\n     1, \r\n     2, \r\n     3, \r\n     "
       "4 )\\g"
       "\r\n\r\n"},
  };
  const std::u16string_view kNames[] = {u"a", u"b", u"c", u"d"};
  // Indexed by the number of fields, so the empty first entry is there to make kLists[3] the list
  // of three names.
  const std::u16string_view kLists[] = {u"", u"a", u"a, b", u"a, b, c", u"a, b, c, d"};
  for (const Case& c : kCases) {
    std::vector<source::FieldDef> fields;
    std::vector<MemoryCell> row;
    for (int i = 0; i < c.fields; ++i) {
      fields.push_back(Field(std::u16string(kNames[i]), source::dbInteger));
      // The values count up from 1, so a swapped or missing column would show in the statement.
      row.push_back(MemoryCell::Integer(static_cast<int16_t>(i + 1)));
    }
    MemoryDatabase database = OneTable(u"t", fields, {row});
    DirectExport out(c.destination);
    EXPECT_EQ(testing::FirstDifference(c.expected, out.Export(database, u"t", kLists[c.fields])),
              "")
        << c.fields << " fields, destination " << c.destination;
  }
}

// The comment takes the place of the records. With comments off nothing at all is written, not
// even a blank line.
TEST(ExportRecords, EmptyTableGetsTheCommentWhenCommentsAreOn) {
  MemoryDatabase database = OneTable(u"t", {Field(u"v", source::dbLong)}, {});
  DirectExport with_comments(kMySql, {}, true);
  EXPECT_EQ(with_comments.Export(database), "# This table has no data\r\n");
  DirectExport without_comments(kPostgreSql, {}, false);
  EXPECT_EQ(without_comments.Export(database), "");
}

// Each case is written as the only value of a one-field record. Type and cell are chosen
// separately because their kinds can differ: text in a number column must come out quoted and
// escaped, as with the text `12` in a dbLong field, or its content could become part of the
// statement.
TEST(ExportRecords, ValuesByFieldType) {
  constexpr float kSingleNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    int type;
    MemoryCell cell;
    std::string_view value;
    // Most rules are shown on PostgreSQL; a case names another destination where the quoting or
    // the number form differs.
    int destination = kPostgreSql;
  };
  // Some of the numbers: the decimal 12500 with scale 3 and the sign set is -12.5. The date -1.5
  // is one day before 1899-12-30 plus half a day, since the fraction counts forward even when the
  // day is negative, which gives noon on the 29th. 86399.6 seconds round up to midnight and so
  // move the date to the next day. The date 3e6 lies beyond the calendar range and is written as
  // its number in quotes.
  const Case kCases[] = {
      // Null is NULL whatever the type.
      {source::dbText, MemoryCell::Null(), "NULL"},
      {source::dbBoolean, MemoryCell::Null(), "NULL"},
      {source::dbDate, MemoryCell::Null(), "NULL"},
      {source::dbBinary, MemoryCell::Null(), "NULL"},
      {source::dbBoolean, MemoryCell::Boolean(true), "1"},
      {source::dbBoolean, MemoryCell::Boolean(false), "0"},
      {source::dbText, MemoryCell::Text(u"It's \"C:\\\"\r\nnext"), "'It''s \\\"C:\\\\\\\"\\nnext'"},
      {source::dbMemo, MemoryCell::Text(u"Grüße 😀"), "'Grüße 😀'"},
      {source::dbChar, MemoryCell::Text(u""), "''"},
      {source::dbByte, MemoryCell::Byte(255), "255"},
      {source::dbInteger, MemoryCell::Integer(-32768), "-32768"},
      {source::dbLong, MemoryCell::Long(-2147483647 - 1), "-2147483648"},
      {source::dbCurrency, MemoryCell::Currency(std::numeric_limits<int64_t>::min()),
       "-922337203685477.5808"},
      {source::dbCurrency, MemoryCell::Currency(1), "0.0001"},
      {source::dbSingle, MemoryCell::Single(1e-38f), "1e-38"},
      {source::dbSingle, MemoryCell::Single(-0.0f), "-0"},
      {source::dbDouble, MemoryCell::Double(1.0 / 3.0), "0.3333333333333333"},
      {source::dbDecimal, MemoryCell::Decimal({true, 3, 0, 0, 12500}), "-12.5"},
      {source::dbNumeric, MemoryCell::Decimal({false, 0, 0, 0, 7}), "7"},
      {source::dbFloat, MemoryCell::Double(2.5), "2.5"},
      {source::dbDate, MemoryCell::Date(kOrderPlaced), "'2001-02-03 14:05:06'"},
      {source::dbDate, MemoryCell::Date(kOrderPlaced - 36925), "'1899-12-30 14:05:06'"},
      {source::dbDate, MemoryCell::Date(-657434), "'0100-01-01 00:00:00'"},
      {source::dbDate, MemoryCell::Date(-1.5), "'1899-12-29 12:00:00'"},
      {source::dbTimeStamp, MemoryCell::Date(36925 + 86399.6 * kSecond), "'2001-02-04 00:00:00'"},
      {source::dbTime, MemoryCell::Date(kOrderPlaced), "'14:05:06'"},
      {source::dbBinary, MemoryCell::Binary({0x00, 'A', 0xFF, '\r', '\n', '\''}),
       "'\\0A\xFF\\r\\n'''"},
      {source::dbLongBinary, MemoryCell::Binary({0x80, '\\'}), "'\x80\\\\'"},
      {source::dbVarBinary, MemoryCell::Binary({}), "''"},
      // Not finite: PostgreSQL's quoted float words, NULL where none exists.
      {source::dbSingle, MemoryCell::Single(kSingleNaN), "'NaN'"},
      {source::dbDouble, MemoryCell::Double(-kInfinity), "'-Infinity'"},
      {source::dbDouble, MemoryCell::Double(kInfinity), "NULL", kMySql},
      {source::dbDouble, MemoryCell::Double(kInfinity), "NULL", kMsql2},
      // Codes outside the table and values of another kind than the field's.
      {source::dbBigInt, MemoryCell::BigInt(std::numeric_limits<int64_t>::min()),
       "-9223372036854775808"},
      {source::dbGUID, MemoryCell::Guid({0xA, 0xB, 0xC, {1, 2, 3, 4, 5, 6, 7, 8}}),
       "'{0000000A-000B-000C-0102-030405060708}'"},
      {101, MemoryCell::Long(42), "42"},
      {source::dbLong, MemoryCell::Text(u"12"), "'12'"},
      {source::dbLong, MemoryCell::Text(u"1); DROP TABLE t; --'"), "'1); DROP TABLE t; --'''"},
      // An apostrophe is doubled where the server may read standard strings,
      // so that no value can end its literal early; mSQL knows only "\'".
      {source::dbText, MemoryCell::Text(u"x\\'; DROP TABLE t; --"), "'x\\\\''; DROP TABLE t; --'"},
      {source::dbText, MemoryCell::Text(u"It's"), "'It''s'", kMySql},
      {source::dbText, MemoryCell::Text(u"It's"), "'It\\'s'", kMsql2},
      {source::dbBinary, MemoryCell::Binary({'\''}), "'\\''", kMsql2},
      {source::dbDouble, MemoryCell::Text(u"3,14"), "'3,14'"},
      {source::dbText, MemoryCell::Long(-7), "'-7'"},
      {source::dbText, MemoryCell::Double(2.5), "'2.5'"},
      {source::dbText, MemoryCell::Binary({'a', '\r', '\n', 0xE9}), "'a\\n\xE9'"},
      {source::dbBinary, MemoryCell::Text(u"é\r"), "'é\\r'"},
      {source::dbDate, MemoryCell::Long(36925), "'2001-02-03 00:00:00'"},
      {source::dbDate, MemoryCell::Text(u"yesterday"), "'yesterday'"},
      {source::dbDate, MemoryCell::Date(3e6), "'3000000'"},
      {source::dbLong, MemoryCell::Date(kOrderPlaced), "'2001-02-03 14:05:06'"},
      {source::dbBoolean, MemoryCell::Long(-1), "1"},
      {source::dbBoolean, MemoryCell::Integer(0), "0"},
      {source::dbBoolean, MemoryCell::Text(u"True"), "1"},
      {source::dbBoolean, MemoryCell::Text(u"no"), "0"},
  };
  for (const Case& c : kCases) {
    MemoryDatabase database = OneTable(u"t", {Field(u"v", c.type)}, {{c.cell}});
    DirectExport out(c.destination);
    // Matches StatementEnd: a semicolon for PostgreSQL and MySQL, `\g` for the two mSQL
    // destinations.
    const std::string end = c.destination == kMySql || c.destination == kPostgreSql ? ";" : "\\g";
    const std::string expected =
        "INSERT INTO t VALUES (" + std::string(c.value) + ")" + end + "\r\n";
    EXPECT_EQ(testing::FirstDifference(expected, out.Export(database)), "")
        << "type " << c.type << ", expected " << c.value;
  }
}

TEST(ExportRecords, LocaleChangesOnlyTheTimeSeparator) {
  LocaleFormat locale;
  locale.decimal_point = u',';
  locale.thousands_separator = u' ';
  locale.time_separator = u'.';
  // The two dates show the separator with and without a date in front. The number keeps its
  // decimal point and the date its hyphens, although the locale has a decimal comma.
  MemoryDatabase database = OneTable(
      u"t",
      {Field(u"a", source::dbDate), Field(u"b", source::dbTime), Field(u"c", source::dbDouble)},
      {{MemoryCell::Date(kOrderPlaced), MemoryCell::Date(kOrderPlaced), MemoryCell::Double(-0.5)}});
  DirectExport out(kPostgreSql, locale);
  EXPECT_EQ(out.Export(database, u"t", u"a, b, c"),
            "INSERT INTO t VALUES ('2001-02-03 14.05.06', '14.05.06', -0.5);\r\n");
}

TEST(ExportRecords, LongValuesArriveWholeThroughSmallPieces) {
  // Pieces of 1000 units cut the 7-unit pattern at every phase: between CR
  // and LF, and between the two halves of the emoji.
  std::u16string memo;
  std::string memo_escaped;
  std::vector<uint8_t> ole;
  std::string ole_escaped;
  // The pattern is a, b, apostrophe, CR, LF and the two halves of the emoji. Since 1000 leaves a
  // remainder of 6 when divided by 7, each cut falls one unit earlier in the pattern than the one
  // before, and all seven positions are reached within seven pieces.
  while (memo.size() < 300000) {
    memo += u"ab'\r\n😀";
    memo_escaped += "ab''\\n\xF0\x9F\x98\x80";
  }
  while (ole.size() < 300000) {
    // Also seven long, so the cuts wander through it in the same way. In contrast to the memo, CR
    // and LF stay two escapes here, and FF and 80 are written as raw bytes.
    ole.insert(ole.end(), {'x', 0x00, '\r', '\n', 0xFF, '\'', 0x80});
    ole_escaped += std::string("x\\0\\r\\n\xFF''\x80", 11);
  }
  MemoryDatabase database =
      OneTable(u"t", {Field(u"memo", source::dbMemo), Field(u"ole", source::dbLongBinary)},
               {{MemoryCell::Text(memo), MemoryCell::Binary(ole)}});
  database.set_chunking(1000, 1000);
  DirectExport out(kMySql);
  const std::string expected =
      "INSERT INTO t VALUES ('" + memo_escaped + "', '" + ole_escaped + "');\r\n";
  const std::string actual = out.Export(database, u"t", u"memo, ole");
  // Sizes first and then a plain comparison with a shortened difference, so that a failure does
  // not print several hundred thousand characters.
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << testing::FirstDifference(expected, actual).substr(0, 300);
  // An emoji whose halves were encoded separately would be counted here.
  EXPECT_EQ(out.add.replaced_characters(), 0u);
}

TEST(ExportRecords, CancelStopsAfterTheCurrentRecord) {
  MemoryDatabase database =
      OneTable(u"t", {Field(u"v", source::dbLong)},
               {{MemoryCell::Long(1)}, {MemoryCell::Long(2)}, {MemoryCell::Long(3)}});
  DirectExport out(kPostgreSql);
  // The observer is asked after each record. The first poll lets the export go on, the second
  // stops it, so two records are complete and the third is never begun.
  out.observer.cancel_after_polls = 1;
  EXPECT_THROW(out.Export(database), RunCancelled);
  // The exception left Export before its own flush, so the finished records may still be in the
  // writer's buffer.
  out.add.Flush();
  EXPECT_EQ(out.bytes, "INSERT INTO t VALUES (1);\r\nINSERT INTO t VALUES (2);\r\n");
}

TEST(ExportRecords, CancelledRunEndsQuietly) {
  MemoryDatabase database = Colours();
  const std::filesystem::path dir = testing::TempDir();
  ControlValues controls;
  controls.txtDB_NAME = u"memory.mdb";
  controls.cboDestinationDB = kPostgreSql;
  RunOptions options;
  options.add_script_path = (dir / "add.txt").string();
  options.delete_script_path = (dir / "del.txt").string();
  options.open_source = [&database](const RunSettings&) -> std::unique_ptr<source::Database> {
    return std::make_unique<MemoryDatabase>(database);
  };
  RecordingObserver observer;
  // In a whole run the table has been reported by the time the first record is polled, so the
  // export stops there and the second record, with the null name, is not written.
  observer.cancel_once_a_table_began = true;
  EXPECT_EQ(RunExport(controls, options, observer), RunOutcome::Cancelled);
  // RunCancelled ends the run with an outcome of its own and must not reach ReportError.
  EXPECT_TRUE(observer.errors.empty());
  const std::string script = testing::ReadFile(options.add_script_path);
  // What was written before the cancellation stays in the file, and it ends with a complete
  // statement.
  EXPECT_TRUE(script.ends_with("INSERT INTO colours VALUES (1, 'Red');\r\n")) << script;
}

TEST(ExportRecords, ProgressEveryThousandRecordsAndAtTheEnd) {
  struct Case {
    int records;
    std::vector<uint64_t> reported;
  };
  // The total is reported at the end unless it was just reported as a full thousand: 2500 records
  // give a third report, 2000 do not repeat the second. A table of one record gets the final
  // report alone.
  const Case kCases[] = {
      {2500, {1000, 2000, 2500}},
      {2000, {1000, 2000}},
      {1, {1}},
  };
  for (const Case& c : kCases) {
    std::vector<std::vector<MemoryCell>> rows(c.records, {MemoryCell::Long(0)});
    MemoryDatabase database = OneTable(u"Big Table", {Field(u"v", source::dbLong)}, rows);
    DirectExport out(kPostgreSql);
    out.Export(database);
    std::vector<uint64_t> reported;
    for (const auto& [table, records] : out.observer.progress) {
      // Progress carries the name from the source, while the statements use the converted name,
      // here `t`.
      EXPECT_EQ(table, u"Big Table");
      reported.push_back(records);
    }
    EXPECT_EQ(reported, c.reported) << c.records << " records";
  }
}

TEST(ExportRecords, NamesTheCharsetCannotHoldCountOncePerRecord) {
  LocaleFormat latin1;
  latin1.charset = "ISO-8859-1";
  MemoryDatabase database = OneTable(u"t", {Field(u"v", source::dbText)},
                                     {{MemoryCell::Text(u"é€")}, {MemoryCell::Text(u"x")}});
  DirectExport out(kPostgreSql, latin1);
  EXPECT_EQ(out.Export(database, u"t€"),
            "INSERT INTO t? VALUES ('\xE9?');\r\nINSERT INTO t? VALUES ('x');\r\n");
  // The euro sign in the table name counts once for each of the two records, and the one in the
  // first value adds the third. The é exists in ISO-8859-1 and is not counted.
  EXPECT_EQ(out.add.replaced_characters(), 3u);
}

}  // namespace
}  // namespace mivo::engine

namespace mivo::engine {
namespace {

// Three of the four values are not finite, and the warning gives that number once for the table,
// after its records. 1.5 is written as usual beside a NULL, so one bad value does not affect the
// rest of its record.
TEST(ExportRecords, NumbersWithoutAFormInTheDestinationAreCountedInAWarning) {
  MemoryDatabase database = OneTable(
      u"t", {Field(u"s", source::dbSingle), Field(u"d", source::dbDouble)},
      {{MemoryCell::Single(std::numeric_limits<float>::quiet_NaN()),
        MemoryCell::Double(std::numeric_limits<double>::infinity())},
       {MemoryCell::Single(1.5f), MemoryCell::Double(-std::numeric_limits<double>::infinity())}});
  DirectExport mysql(kMySql, {}, /*comments=*/true);
  EXPECT_EQ(mysql.Export(database, u"t", u"s, d"),
            "INSERT INTO t VALUES (NULL, NULL);\r\n"
            "INSERT INTO t VALUES (1.5, NULL);\r\n"
            "# Warning: In table 't', 3 not-a-number or infinite values have no form in the "
            "destination and were written as NULL.\r\n");
  // PostgreSQL has quoted words for these values, so nothing is lost and no warning follows, even
  // with comments on.
  DirectExport postgresql(kPostgreSql, {}, /*comments=*/true);
  EXPECT_EQ(postgresql.Export(database, u"t", u"s, d"),
            "INSERT INTO t VALUES ('NaN', 'Infinity');\r\n"
            "INSERT INTO t VALUES (1.5, '-Infinity');\r\n");
}

}  // namespace
}  // namespace mivo::engine
