/*
 * Exercises ColumnTypeText, which turns a source field's type code and size into the column type
 * of the chosen engine. A large table covers the codes for four engines, and smaller tests cover
 * the odd inputs: sizes beyond 16 bits, unknown engine codes and types that end the run. A call
 * has up to three effects, and the tests look at each: the returned text, a warning queued in the
 * run's settings, and a RunError. Whole conversions over in-memory tables then show how the type
 * text sits in the finished script.
 */
#include "engine/column_types.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/run_error.h"
#include "source/text_utf.h"
#include "support/memory_run.h"

namespace mivo::engine {
namespace {

using source::FieldDef;

// The memo size of 2024 comes back in the expected CHAR(2024) and TEXT(2024) and in the warnings
// that quote it, so changing it here means changing those as well.
RunContext MakeRun(std::u16string_view engine) {
  RunContext run;
  run.settings.DB_ENGINE = std::u16string(engine);
  run.settings.COMMENT_MARK = engine == u"Pg" ? u"--" : u"#";
  run.settings.MEMO_SIZE = 2024;
  return run;
}

// A size of 0 is not an error for text: it gives the default length of 255.
FieldDef Field(int type, int32_t size = 0) {
  FieldDef field;
  field.name = u"f";
  field.type = type;
  field.size = size;
  return field;
}

// The pending comment line one warning gives.
std::u16string WarningLine(const RunContext& run, std::u16string_view text) {
  return run.settings.COMMENT_MARK + u" Warning: " + std::u16string(text) + u"\r\n";
}

// The type text, or "!5" / "!6" for the error the call raised.
std::u16string TypeOrError(RunContext& run, const FieldDef& field) {
  // Only RunError is turned into text; another kind of exception passes through and fails the
  // test. Warnings queued before the throw stay in the run, so callers can still check them.
  try {
    return ColumnTypeText(run, field, u"f");
  } catch (const RunError& error) {
    return u"!" + FromUtf8(std::to_string(error.number));
  }
}

// This order must match the four columns of by_engine, because the loop uses one index for both.
constexpr std::u16string_view kEngines[] = {u"M1", u"M2", u"MY", u"Pg"};

TEST(ColumnTypeText, TypeTableForEveryCodeAndEngine) {
  struct Case {
    int code;
    int32_t size;
    std::u16string_view by_engine[4];  // M1, M2, MY, Pg; "!5" unsupported
  };
  // Codes 10 and 18 treat size differently: 0 becomes 255 for 10 but stays 0 for 18, and 70000 is
  // accepted for 18 while 32768 already raises error 6 for 10. Code 12 is where the two mSQL
  // versions part, with CHAR(2024) for v1 and TEXT(2024) for v2.
  const Case kCases[] = {
      {0, 0, {u"!5", u"!5", u"LONGBLOB", u"text"}},
      {1, 0, {u"INT", u"INT", u"TINYINT", u"bool"}},
      {2, 0, {u"INT", u"INT", u"TINYINT UNSIGNED", u"int2"}},
      {3, 0, {u"INT", u"INT", u"SMALLINT", u"int4"}},
      {4, 0, {u"INT", u"INT", u"INT", u"int8"}},
      {5, 0, {u"REAL", u"REAL", u"DECIMAL(20,4)", u"DECIMAL(20,4)"}},
      {6, 0, {u"REAL", u"REAL", u"FLOAT", u"float4"}},
      {7, 0, {u"REAL", u"REAL", u"REAL", u"float8"}},
      {8, 0, {u"CHAR(19)", u"CHAR(19)", u"DATETIME", u"DATETIME"}},
      {9, 0, {u"CHAR(255)", u"CHAR(255)", u"TINYBLOB", u"text"}},
      {10, 50, {u"CHAR(50)", u"CHAR(50)", u"CHAR(50)", u"varchar(50)"}},
      {10, 0, {u"CHAR(255)", u"CHAR(255)", u"CHAR(255)", u"varchar(255)"}},
      {10, 32767, {u"CHAR(32767)", u"CHAR(32767)", u"CHAR(32767)", u"varchar(32767)"}},
      {10, 32768, {u"!6", u"!6", u"!6", u"!6"}},
      {11, 0, {u"CHAR(2024)", u"CHAR(2024)", u"LONGBLOB", u"text"}},
      {12, 0, {u"CHAR(2024)", u"TEXT(2024)", u"LONGBLOB", u"text"}},
      {13, 0, {u"!5", u"!5", u"LONGBLOB", u"text"}},
      {14, 0, {u"!5", u"!5", u"LONGBLOB", u"text"}},
      {15, 0, {u"!5", u"!5", u"!5", u"!5"}},
      {16, 0, {u"!5", u"!5", u"!5", u"!5"}},
      {17, 0, {u"CHAR(255)", u"CHAR(255)", u"TINYBLOB", u"text"}},
      {18, 0, {u"CHAR(0)", u"CHAR(0)", u"CHAR(0)", u"varchar(0)"}},
      {18, 70000, {u"CHAR(70000)", u"CHAR(70000)", u"CHAR(70000)", u"varchar(70000)"}},
      {19, 0, {u"REAL", u"REAL", u"DECIMAL(20,4)", u"DECIMAL(20,4)"}},
      {20, 0, {u"REAL", u"REAL", u"DECIMAL(20,4)", u"DECIMAL(20,4)"}},
      {21, 0, {u"REAL", u"REAL", u"REAL", u"float4"}},
      {22, 0, {u"CHAR(8)", u"CHAR(8)", u"TIME", u"TIME"}},
      {23, 0, {u"CHAR(19)", u"CHAR(19)", u"TIMESTAMP", u"TIMESTAMP"}},
      {24, 0, {u"!5", u"!5", u"LONGBLOB", u"text"}},
      {109, 0, {u"!5", u"!5", u"LONGBLOB", u"text"}},
  };
  // The warning each engine gives for a code; every other cell gives none.
  const std::u16string kPrefix = u"In new field 'f', ";
  // The same text is expected in each "!5" cell, whatever the type code is.
  const std::u16string kUnsupported = kPrefix + u"dbBigInt and dbGUID are not currently supported!";
  const std::u16string kCurrency =
      kPrefix + u"currency/BCD will be converted to REAL - there may be precision loss!";
  const std::u16string kBinary = kPrefix +
      u"dbBinary and dbVarBinary are not supported by mSQL! - will use a text (CHAR(255)) field.";
  const std::u16string kLongBinary =
      kPrefix + u"dbLongBinary is not supported by mSQL! - will use a text (CHAR(2024)) field.";
  const std::u16string kDate19 =
      kPrefix + u"date/time/timestamp will be converted to CHAR(19).";
  // Only the mSQL engines have entries, so a type change for MySQL or PostgreSQL is expected to be
  // silent. The two versions differ in two places: v2 adds a hint for code 23, and only v1 warns
  // about code 12.
  const std::map<std::pair<std::u16string_view, int>, std::u16string> kWarnings = {
      {{u"M1", 5}, kCurrency}, {{u"M2", 5}, kCurrency},
      {{u"M1", 19}, kCurrency}, {{u"M2", 19}, kCurrency},
      {{u"M1", 20}, kCurrency}, {{u"M2", 20}, kCurrency},
      {{u"M1", 8}, kDate19}, {{u"M2", 8}, kDate19},
      {{u"M1", 22}, kPrefix + u"date/time/timestamp will be converted to CHAR(8)."},
      {{u"M2", 22}, kPrefix + u"date/time/timestamp will be converted to CHAR(8)."},
      {{u"M1", 23}, kDate19},
      {{u"M2", 23}, kDate19 + u" Consider using pseudo field '_timestamp'."},
      {{u"M1", 9}, kBinary}, {{u"M2", 9}, kBinary},
      {{u"M1", 17}, kBinary}, {{u"M2", 17}, kBinary},
      {{u"M1", 11}, kLongBinary}, {{u"M2", 11}, kLongBinary},
      {{u"M1", 12}, kPrefix + u"dbMemo is not supported by mSQL v1 - fields larger than "
                              u"MSQL_64kb_AVG (2024) will not be accepted!"},
  };
  for (const Case& c : kCases) {
    for (size_t e = 0; e < 4; ++e) {
      const std::u16string_view engine = kEngines[e];
      SCOPED_TRACE(ToUtf8(engine) + " code " + std::to_string(c.code) + " size " +
                   std::to_string(c.size));
      // Warnings pile up in the run, so each cell needs its own.
      RunContext run = MakeRun(engine);
      EXPECT_EQ(ToUtf8(TypeOrError(run, Field(c.code, c.size))), ToUtf8(c.by_engine[e]));
      std::u16string expected_warnings;
      // Unsupported cells are told by their error mark and need no entry in the map. The "!6"
      // cells find no entry there either and so expect an empty text: the overflow raises its
      // error without a warning.
      if (c.by_engine[e] == u"!5") {
        expected_warnings = WarningLine(run, kUnsupported);
      } else if (auto found = kWarnings.find({engine, c.code}); found != kWarnings.end()) {
        expected_warnings = WarningLine(run, found->second);
      }
      // Comparing the whole pending text also catches a second or unexpected warning.
      EXPECT_EQ(ToUtf8(run.settings.PENDING_WARNINGS), ToUtf8(expected_warnings));
    }
  }
}

TEST(ColumnTypeText, MemoSizeAndNameAreWrittenAsGiven) {
  RunContext run = MakeRun(u"M1");
  // A negative size shows that the number isn't checked or corrected: it goes as it is into both
  // the type and the warning.
  run.settings.MEMO_SIZE = -7;
  EXPECT_EQ(ColumnTypeText(run, Field(source::dbLongBinary), u"photo_1"), u"CHAR(-7)");
  EXPECT_EQ(ToUtf8(run.settings.PENDING_WARNINGS),
            "# Warning: In new field 'photo_1', dbLongBinary is not supported by mSQL! - will "
            "use a text (CHAR(-7)) field.\r\n");
}

// Text sizes are read as a 16-bit number; a Char size is taken whole.
TEST(ColumnTypeText, TextSizeOutsideSixteenBitsOverflows) {
  // These lie just above, just below and far outside the 16-bit range of -32768 to 32767. The
  // lower bound itself is still accepted, as the last check of this test shows.
  const int32_t kSizes[] = {32768, -32769, 100000};
  for (int32_t size : kSizes) {
    RunContext run = MakeRun(u"MY");
    EXPECT_EQ(TypeOrError(run, Field(source::dbText, size)), u"!6") << size;
    EXPECT_EQ(run.settings.PENDING_WARNINGS, u"");
  }
  RunContext run = MakeRun(u"Pg");
  EXPECT_EQ(ColumnTypeText(run, Field(source::dbText, -32768), u"f"), u"varchar(-32768)");
}

TEST(ColumnTypeText, UnknownEngineWarnsThenRaisesFive) {
  // Engine codes are matched with their case, so "my" and "pg" are as unknown as "XX" or an empty
  // code.
  const std::u16string_view kCodes[] = {u"XX", u"my", u"MYSQL", u"pg", u""};
  for (std::u16string_view code : kCodes) {
    RunContext run = MakeRun(code);
    run.settings.COMMENT_MARK = u"#";
    EXPECT_EQ(TypeOrError(run, Field(source::dbLong)), u"!5");
    // Matched letter for letter, spelling included. The warning is already queued when the error
    // is raised.
    EXPECT_EQ(run.settings.PENDING_WARNINGS,
              u"# Warning: unkown DB_ENGINE string " + std::u16string(code) + u"\r\n");
  }
}

// The warning box comes before the run ends.
TEST(ColumnTypeText, UnsupportedTypeShowsItsWarningBeforeTheError) {
  // Keeps its own copy of each text, since a string view is only good while the characters behind
  // it exist.
  struct Recorder : RunObserver {
    void ShowWarning(std::u16string_view text) override { shown.emplace_back(text); }
    std::vector<std::u16string> shown;
  } recorder;
  RunContext run = MakeRun(u"Pg");
  run.settings.SHOW_WARNINGS = true;
  // The run holds just a pointer, so the recorder has to outlive the calls made with this run.
  run.observer = &recorder;
  EXPECT_EQ(TypeOrError(run, Field(source::dbGUID)), u"!5");
  // Stops the test here if nothing was shown, because the next line reads the first entry.
  ASSERT_EQ(recorder.shown.size(), 1u);
  // The box gets the bare text, without the comment mark and "Warning:" that the script line
  // carries.
  EXPECT_EQ(recorder.shown[0], u"In new field 'f', dbBigInt and dbGUID are not currently supported!");
}

// Whole runs over an in-memory source, for the frame around the type text.
testing::MemoryRunResult Convert(const std::vector<source::MemoryTable>& tables, int destination) {
  // Position 0 stands for PostgreSQL, 2 for mSQL and 3 for MySQL in the tests below.
  ControlValues controls;
  controls.cboDestinationDB = destination;
  return testing::RunOverMemory(tables, controls);
}

source::MemoryTable Table(std::u16string name, std::vector<FieldDef> fields) {
  source::MemoryTable table;
  table.def.name = std::move(name);
  table.def.fields = std::move(fields);
  return table;
}

FieldDef Named(std::u16string name, int type, int32_t size = 0) {
  FieldDef field = Field(type, size);
  field.name = std::move(name);
  return field;
}

TEST(ColumnTypeText, CustomerTableConvertsToPostgreSqlAndMsqlTwo) {
  const std::vector<source::MemoryTable> kSource = {
      Table(u"Customer", {Named(u"CustName", source::dbText, 40),
                          Named(u"City", source::dbText, 30)})};
  struct Case {
    int destination;
    std::string_view mark, engine_name, statement_end, name_type, city_type;
  };
  // The two rows differ in comment mark, statement end and type names; the frame around them is
  // built from these values once, below.
  const Case kCases[] = {
      {0, "--", "PostgreSQL", ";", "varchar(40)", "varchar(30)"},
      {2, "#", "mSQL", "\\g", "CHAR(40)", "CHAR(30)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.engine_name);
    testing::MemoryRunResult scripts = Convert(kSource, c.destination);
    EXPECT_EQ(scripts.outcome, RunOutcome::Completed);
    const std::string header = testing::ScriptHeader(c.mark, c.engine_name);
    // The name and its padding fill 66 characters, so "CustName" gets 58 spaces and "City" 62. The
    // comma goes after each column but the last.
    const std::string add = header +
        "\r\n"
        "CREATE TABLE Customer\r\n"
        "     (\r\n"
        "     CustName" + std::string(58, ' ') + std::string(c.name_type) + ",\r\n"
        "     City" + std::string(62, ' ') + std::string(c.city_type) + "\r\n"
        "     )" + std::string(c.statement_end) + "\r\n"
        "\r\n" +
        std::string(c.mark) + " This table has no data\r\n";
    // The delete script has the same header as the add script and one DROP for the table.
    const std::string del =
        header + "\r\nDROP TABLE Customer" + std::string(c.statement_end) + "\r\n";
    EXPECT_EQ(testing::FirstDifference(add, scripts.add_script), "");
    EXPECT_EQ(testing::FirstDifference(del, scripts.delete_script), "");
  }
}

// The run ends at the field; the column before it is already written, with
// its comma, and the warning never reaches the script.
TEST(ColumnTypeText, UnsupportedFieldEndsTheRunAfterTheColumnsBeforeIt) {
  // The middle field is the unsupported one, so the test shows both sides: id is written and later
  // isn't.
  testing::MemoryRunResult scripts = Convert({Table(u"T", {Named(u"id", source::dbLong),
                                          Named(u"code", source::dbGUID),
                                          Named(u"later", source::dbLong)})},
                            3);
  EXPECT_EQ(scripts.outcome, RunOutcome::Failed);
  ASSERT_EQ(scripts.errors.size(), 1u);
  EXPECT_EQ(scripts.errors[0].number, kErrInvalidCall);
  // The expected script stops after the first column line, with no closing bracket and no warning
  // line.
  const std::string add = testing::ScriptHeader("#", "MySQL") +
      "\r\n"
      "CREATE TABLE T\r\n"
      "     (\r\n"
      "     id" + std::string(64, ' ') + "INT,\r\n";
  EXPECT_EQ(testing::FirstDifference(add, scripts.add_script), "");
}

}  // namespace
}  // namespace mivo::engine
