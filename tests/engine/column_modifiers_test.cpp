/*
 * Exercises AddColumnModifiers, which takes a chosen column type and adds NOT NULL,
 * auto-increment, default, key and check texts to it. Each test sets up a RunContext and a
 * FieldDef, makes the call, then compares the returned text and the warnings the call queued in
 * the run's settings. The context carries state from one column to the next: the mSQL v1 key mark
 * lives there, so the key test passes one context through a whole table. The last two tests
 * convert in-memory tables from end to end, to show where these texts and warnings land in the
 * script.
 */
#include "engine/column_modifiers.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/run_error.h"
#include "source/text_utf.h"
#include "support/memory_run.h"

namespace mivo::engine {
namespace {

using source::FieldDef;
using source::TableDef;

// LINE_BREAK_TEXT is a backslash followed by the letter n, two characters. That is why the quoted
// default "a;\r\nb--" is expected as 'a;\nb--', with its line break turned into visible text.
RunContext MakeRun(std::u16string_view engine) {
  RunContext run;
  run.settings.DB_ENGINE = std::u16string(engine);
  run.settings.COMMENT_MARK = engine == u"Pg" ? u"--" : u"#";
  run.settings.LINE_BREAK_TEXT = u"\\n";
  return run;
}

// The warning texts, one a line, as AddWarning collected them.
std::vector<std::string> Warnings(const RunContext& run) {
  std::vector<std::string> lines;
  const std::string pending = ToUtf8(run.settings.PENDING_WARNINGS);
  const std::string prefix = ToUtf8(run.settings.COMMENT_MARK) + " Warning: ";
  size_t at = 0;
  while (at < pending.size()) {
    // Each queued warning has to end in CR LF for this split to work; adding 2 to the found
    // position steps over that pair to the next warning.
    size_t end = pending.find("\r\n", at);
    std::string line = pending.substr(at, end - at);
    // A non-fatal check, because GoogleTest allows its ASSERT macros only in functions that return
    // void. The prefix has to match before it is cut off, otherwise the text compared later would
    // start in the wrong place.
    EXPECT_TRUE(line.starts_with(prefix)) << line;
    lines.push_back(line.substr(prefix.size()));
    at = end + 2;
  }
  return lines;
}

constexpr int kAuto = source::dbAutoIncrField;

// One call and its outcome. The type text is an input that the call may replace: on Pg an
// auto-increment int8 becomes " serial", and a required DATETIME that defaults to Now() becomes
// TIMESTAMP. An empty warnings list is a check too, since the whole list is compared.
struct Case {
  std::u16string_view engine;
  std::u16string_view type_text;
  int attributes;
  bool required;
  std::u16string_view default_value;
  std::u16string_view expected;
  std::vector<std::string> warnings;  // the texts, in order
};

const std::string kMsqlDefault =
    "In new field 'f', mSQL does not support default values! - they won't be initialised.";
// Depends on the field's own required flag and not on the NOT NULL that gets written: an
// auto-increment field that isn't required ends up as NOT NULL AUTO_INCREMENT and still gets this
// warning for its default.
const std::string kMySqlDefault =
    "In new field 'f', MySQL needs NOT NULL to support default values! - it won't be set a "
    "default.";
// The default is left out as a whole and the rest of the column text stays, so "1; DROP TABLE t"
// on int4 gives plain int4.
const std::string kNotPlain =
    "In new field 'f', the default value is not a plain expression and was not converted.";
// Used as it stands for M1; the M2 rows append a hint about '_rowid' and SEQUENCEs.
const std::string kAutoIncrement =
    "In new field 'f', mSQL does not support auto-increment fields! - they will be pure INTs.";

// The rows also pin the order of decisions. On MySQL a default of 1;2 on a field that isn't
// required gives the NOT NULL warning and not the "plain expression" one, so the engine's own
// limits are looked at before the text is.
TEST(AddColumnModifiers, AutoIncrementNotNullAndDefaults) {
  // Quoted defaults lose their first and last character before escaping: "It's" in double quotes
  // becomes It's and then 'It''s', while "abc without a closing quote ends as 'ab'. The
  // current-time match is exact, so "Now ()" with a space is copied as an ordinary expression. A
  // dollar sign is refused on Pg only, where it can open a dollar-quoted string; on MySQL
  // Format$(1) is copied.
  const Case kCases[] = {
      // Auto-increment and NOT NULL.
      {u"MY", u"CHAR(50)", 0, true, u"", u"CHAR(50) NOT NULL", {}},
      {u"MY", u"CHAR(50)", 0, false, u"", u"CHAR(50)", {}},
      {u"MY", u"INT", kAuto, false, u"", u"INT NOT NULL AUTO_INCREMENT", {}},
      {u"Pg", u"int8", kAuto, true, u"", u" serial", {}},
      {u"M2", u"INT", kAuto, false, u"", u"INT NOT NULL",
       {kAutoIncrement + " Consider using pseudo field '_rowid' or SEQUENCEs."}},
      {u"M1", u"INT", kAuto, true, u"", u"INT NOT NULL", {kAutoIncrement}},
      {u"M1", u"INT", 0, true, u"", u"INT NOT NULL", {}},
      // Dates defaulting to the current time.
      {u"MY", u"DATETIME", 0, true, u"Now()", u"TIMESTAMP NOT NULL", {}},
      {u"MY", u"TIME", 0, true, u"Time()", u"TIMESTAMP NOT NULL", {}},
      {u"MY", u"DATETIME", kAuto, true, u"DATE()", u"TIMESTAMP NOT NULL AUTO_INCREMENT", {}},
      {u"Pg", u"DATETIME", 0, false, u"Now()", u"DATETIME DEFAULT Now()", {}},
      {u"Pg", u"DATETIME", 0, true, u"Now()", u"TIMESTAMP NOT NULL", {}},
      {u"MY", u"TIMESTAMP", 0, true, u"Now()", u"TIMESTAMP NOT NULL DEFAULT Now()", {}},
      {u"MY", u"DATETIME", 0, true, u"Now ()", u"DATETIME NOT NULL DEFAULT Now ()", {}},
      // Yes and no.
      {u"MY", u"TINYINT", 0, true, u"No", u"TINYINT NOT NULL DEFAULT 0", {}},
      {u"Pg", u"bool", 0, false, u"No", u"bool DEFAULT 0", {}},
      {u"Pg", u"bool", 0, false, u"YES", u"bool DEFAULT 1", {}},
      {u"Pg", u"bool", 0, false, u"True", u"bool DEFAULT True", {}},
      // Quoted texts: the middle, escaped; the last character goes whatever it is.
      {u"Pg", u"varchar(50)", 0, false, u"\"abc\"", u"varchar(50) DEFAULT 'abc'", {}},
      {u"Pg", u"varchar(50)", 0, false, u"\"\"", u"varchar(50) DEFAULT ''", {}},
      {u"MY", u"CHAR(9)", 0, true, u"\"It's\"", u"CHAR(9) NOT NULL DEFAULT 'It''s'", {}},
      {u"Pg", u"text", 0, false, u"\"x\\'; DROP TABLE y; --\"",
       u"text DEFAULT 'x\\\\''; DROP TABLE y; --'", {}},
      {u"Pg", u"varchar(5)", 0, false, u"\"abc", u"varchar(5) DEFAULT 'ab'", {}},
      {u"Pg", u"varchar(5)", 0, false, u"\"a;\r\nb--\"", u"varchar(5) DEFAULT 'a;\\nb--'", {}},
      // Other expressions are copied when they cannot change the statement.
      {u"Pg", u"int4", 0, false, u"=Date()", u"int4 DEFAULT =Date()", {}},
      {u"Pg", u"int4", 0, false, u"-1", u"int4 DEFAULT -1", {}},
      {u"MY", u"INT", 0, true, u"2*3/4-5", u"INT NOT NULL DEFAULT 2*3/4-5", {}},
      {u"MY", u"INT", 0, true, u"Format$(1)", u"INT NOT NULL DEFAULT Format$(1)", {}},
      {u"Pg", u"int4", 0, false, u"1; DROP TABLE t", u"int4", {kNotPlain}},
      {u"Pg", u"int4", 0, false, u"'x'", u"int4", {kNotPlain}},
      {u"Pg", u"int4", 0, false, u"1\"", u"int4", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"`x`", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1 # c", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1\\", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1\r2", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1\n2", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1--2", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1/*2", u"INT NOT NULL", {kNotPlain}},
      {u"MY", u"INT", 0, true, u"1*/2", u"INT NOT NULL", {kNotPlain}},
      {u"Pg", u"int4", 0, false, u"$$x", u"int4", {kNotPlain}},
      {u"Pg", u"int4", 0, false, u"Format$(1)", u"int4", {kNotPlain}},
      // Defaults the destination cannot take.
      {u"MY", u"INT", 0, false, u"0", u"INT", {kMySqlDefault}},
      {u"MY", u"INT", kAuto, false, u"0", u"INT NOT NULL AUTO_INCREMENT", {kMySqlDefault}},
      {u"MY", u"INT", 0, false, u"1;2", u"INT", {kMySqlDefault}},
      {u"M1", u"INT", 0, false, u"0", u"INT", {kMsqlDefault}},
      {u"M2", u"CHAR(9)", 0, true, u"\"a'b\"", u"CHAR(9) NOT NULL", {kMsqlDefault}},
      {u"M2", u"INT", kAuto, false, u"1", u"INT NOT NULL",
       {kAutoIncrement + " Consider using pseudo field '_rowid' or SEQUENCEs.", kMsqlDefault}},
  };
  for (const Case& c : kCases) {
    // A failed expectation doesn't stop the loop, so the trace is what tells which row a message
    // belongs to.
    SCOPED_TRACE(ToUtf8(c.engine) + " " + ToUtf8(c.type_text) + " default [" +
                 ToUtf8(c.default_value) + "]");
    // A new context for each row keeps the warnings of one row out of the next.
    RunContext run = MakeRun(c.engine);
    FieldDef field;
    field.name = u"f";
    field.attributes = c.attributes;
    field.required = c.required;
    field.default_value = std::u16string(c.default_value);
    // The empty TableDef has no indexes, so no key text can appear in these results. The "f"
    // passed here is the new column name that the warnings quote.
    EXPECT_EQ(ToUtf8(AddColumnModifiers(run, std::u16string(c.type_text), TableDef{}, field, u"f",
                                        u"t")),
              ToUtf8(c.expected));
    // Has to follow the call above, which is what fills the pending warnings.
    EXPECT_EQ(Warnings(run), c.warnings);
  }
}

// With a single character the opening and closing quote are the same one, so there is no middle
// part to take out. The call raises an error here where other odd defaults only bring a warning.
TEST(AddColumnModifiers, LoneDoubleQuoteDefaultRaisesFive) {
  for (std::u16string_view engine : {u"Pg", u"MY"}) {
    RunContext run = MakeRun(engine);
    FieldDef field;
    // Needed for the MySQL pass: without it the default would be turned down with a warning before
    // its text is examined, and no error would come.
    field.required = true;
    field.default_value = u"\"";
    try {
      AddColumnModifiers(run, u"int4", TableDef{}, field, u"f", u"t");
      // Reached only if the call returns normally. The failure is non-fatal, so the other engine
      // is still tried.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, kErrInvalidCall);
    }
  }
}

// The rule and text stay on one line inside the comment, and a bare CR ends
// the comment before whatever the line holds next.
TEST(AddColumnModifiers, PostgreSqlValidationRuleBecomesACheckComment) {
  struct ValidationCase {
    std::u16string_view engine, type_text, rule, text;
    bool required;
    std::u16string_view expected;
    std::vector<std::string> warnings;
  };
  // Each CR and each LF turns into one space, so a CR LF pair leaves two: ">0\r\nAnd <9" reads ">0
  // And <9" in both the comment and the warning. A rule with no text still gives the comment, with
  // nothing after the second mark, while a text without a rule gives nothing. The check follows
  // NOT NULL when both are present.
  const ValidationCase kCases[] = {
      {u"Pg", u"int4", u">0", u"must be positive", false,
       u"int4-- check ( >0 ) -- must be positive\r",
       {"Field 'f' has constrain '>0' with text 'must be positive' which you have to convert "
        "manually (inserted as comment in SQL)"}},
      {u"Pg", u"int4", u">0\r\nAnd <9", u"one\rtwo\nthree", true,
       u"int4 NOT NULL-- check ( >0  And <9 ) -- one two three\r",
       {"Field 'f' has constrain '>0  And <9' with text 'one two three' which you have to "
        "convert manually (inserted as comment in SQL)"}},
      {u"Pg", u"int4", u"Is Not Null", u"", false, u"int4-- check ( Is Not Null ) -- \r",
       {"Field 'f' has constrain 'Is Not Null' with text '' which you have to convert "
        "manually (inserted as comment in SQL)"}},
      {u"Pg", u"int4", u"", u"ignored without a rule", false, u"int4", {}},
      {u"MY", u"SMALLINT", u">0", u"must be positive", false, u"SMALLINT", {}},
      {u"M2", u"INT", u">0", u"must be positive", false, u"INT", {}},
  };
  for (const ValidationCase& c : kCases) {
    SCOPED_TRACE(ToUtf8(c.engine) + " " + ToUtf8(c.rule));
    RunContext run = MakeRun(c.engine);
    FieldDef field;
    field.required = c.required;
    field.validation_rule = std::u16string(c.rule);
    field.validation_text = std::u16string(c.text);
    EXPECT_EQ(ToUtf8(AddColumnModifiers(run, std::u16string(c.type_text), TableDef{}, field,
                                        u"f", u"t")),
              ToUtf8(c.expected));
    EXPECT_EQ(Warnings(run), c.warnings);
  }
}

// The default is dealt with before the validation rule, so its warning comes first. Dropping the
// default doesn't keep the check comment from being added.
TEST(AddColumnModifiers, WarningsComeInStepOrder) {
  RunContext run = MakeRun(u"Pg");
  FieldDef field;
  field.default_value = u"1;2";
  field.validation_rule = u">0";
  field.validation_text = u"t";
  EXPECT_EQ(AddColumnModifiers(run, u"int4", TableDef{}, field, u"f", u"t"),
            u"int4-- check ( >0 ) -- t\r");
  EXPECT_EQ(Warnings(run),
            (std::vector<std::string>{kNotPlain, "Field 'f' has constrain '>0' with text 't' "
                                                 "which you have to convert manually (inserted "
                                                 "as comment in SQL)"}));
}

// Leaves size, default and rule unset, so a caller that needs one sets it afterwards, as the
// whole-run tests do.
source::FieldDef Named(std::u16string name, int type, bool required = false) {
  FieldDef field;
  field.name = std::move(name);
  field.type = type;
  field.required = required;
  return field;
}

// The false stored beside each field name means ascending order.
source::IndexDef Index(std::u16string name, bool primary, std::vector<std::u16string> fields) {
  source::IndexDef index;
  index.name = std::move(name);
  index.primary = primary;
  // The list was passed by value, so moving the names out of it leaves the caller's own list
  // alone.
  for (std::u16string& field : fields) index.fields.push_back({std::move(field), false});
  return index;
}

// mSQL v1 knows one PRIMARY KEY column: the first key field in field order
// takes it, later ones warn. Only primary indexes count, and names compare
// exactly.
TEST(AddColumnModifiers, MsqlOneMarksTheFirstKeyColumnOnly) {
  TableDef table;
  table.name = u"Order Lines";
  // Field b stands before a here although the primary index lists a first; this is what shows that
  // field order decides.
  table.fields = {Named(u"x", source::dbLong), Named(u"b", source::dbLong, true),
                  Named(u"a", source::dbLong, true), Named(u"A", source::dbLong),
                  Named(u"c", source::dbLong)};
  table.indexes = {Index(u"by_x", false, {u"x"}), Index(u"PrimaryKey", true, {u"a", u"b"}),
                   Index(u"also", true, {u"c"})};
  // x is only in a non-primary index and A differs from a in case, so neither counts as a key
  // column. b takes the mark; a and c come after it and each add the same warning, which makes the
  // two compared at the end.
  const std::u16string_view kExpected[] = {u"INT", u"INT NOT NULL PRIMARY KEY", u"INT NOT NULL",
                                           u"INT", u"INT"};
  const std::string kSecondKey =
      "On new table 'OrderLines', mSQL v1 does not support more than one PRIMARY KEY! Only "
      "first key was set.";
  // One context has to serve all the columns: the mark set at b must still be there when a and c
  // are reached.
  RunContext run = MakeRun(u"M1");
  for (size_t i = 0; i < table.fields.size(); ++i) {
    // The last argument is the table's new name. It differs from table.name by a space, and the
    // warning quotes the new one.
    EXPECT_EQ(AddColumnModifiers(run, u"INT", table, table.fields[i], table.fields[i].name,
                                 u"OrderLines"),
              kExpected[i])
        << i;
  }
  EXPECT_TRUE(run.PRIMARY_KEY_MARKED);
  EXPECT_EQ(Warnings(run), (std::vector<std::string>{kSecondKey, kSecondKey}));

  // mSQL v2 and the others leave keys to the index clauses.
  for (std::u16string_view engine : {u"M2", u"MY", u"Pg"}) {
    RunContext other = MakeRun(engine);
    // Column a is a required member of the primary index, so a missing PRIMARY KEY here comes from
    // the engine and not from the column.
    EXPECT_EQ(AddColumnModifiers(other, u"INT", table, table.fields[2], u"a", u"OrderLines"),
              u"INT NOT NULL");
    EXPECT_FALSE(other.PRIMARY_KEY_MARKED);
  }
}

// No rows are added, so the scripts built from these tables contain the "no data" line in place of
// inserts.
source::MemoryTable MemoryTable(std::u16string name, std::vector<FieldDef> fields,
                                std::vector<source::IndexDef> indexes = {}) {
  source::MemoryTable table;
  table.def.name = std::move(name);
  table.def.fields = std::move(fields);
  table.def.indexes = std::move(indexes);
  return table;
}

// The destination is a position in the list of target databases: 0 gives PostgreSQL and 1 gives
// mSQL v1.
testing::MemoryRunResult Convert(const std::vector<source::MemoryTable>& tables,
                                 int destination) {
  ControlValues controls;
  controls.cboDestinationDB = destination;
  return testing::RunOverMemory(tables, controls);
}

// The second table starts unmarked again; the warning follows the first
// table's closing line.
TEST(AddColumnModifiers, MsqlOneKeysInAWholeRun) {
  source::FieldDef text = Named(u"c", source::dbText);
  text.size = 10;
  // K has two key columns and so brings one warning; L has a single key column that isn't
  // required, which gives INT PRIMARY KEY without NOT NULL.
  const std::vector<source::MemoryTable> kTables = {
      MemoryTable(u"K",
                  {Named(u"a", source::dbLong, true), Named(u"b", source::dbLong, true), text},
                  {Index(u"PrimaryKey", true, {u"a", u"b"})}),
      MemoryTable(u"L", {Named(u"id", source::dbLong)}, {Index(u"PrimaryKey", true, {u"id"})}),
  };
  testing::MemoryRunResult result = Convert(kTables, 1);
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  // Column names are padded to 66 characters: "a" with 65 spaces, "id" with 64. The second PRIMARY
  // KEY, on L, is the sign that the mark was cleared between the tables.
  const std::string add = testing::ScriptHeader("#", "mSQL") +
      "\r\n"
      "CREATE TABLE K\r\n"
      "     (\r\n"
      "     a" + std::string(65, ' ') + "INT NOT NULL PRIMARY KEY,\r\n"
      "     b" + std::string(65, ' ') + "INT NOT NULL,\r\n"
      "     c" + std::string(65, ' ') + "CHAR(10)\r\n"
      "     )\\g\r\n"
      "# Warning: On new table 'K', mSQL v1 does not support more than one PRIMARY KEY! Only "
      "first key was set.\r\n"
      "\r\n"
      "\r\n"
      "# This table has no data\r\n"
      "\r\n"
      "CREATE TABLE L\r\n"
      "     (\r\n"
      "     id" + std::string(64, ' ') + "INT PRIMARY KEY\r\n"
      "     )\\g\r\n"
      "\r\n"
      "# This table has no data\r\n";
  // An empty result means the two texts agree.
  EXPECT_EQ(testing::FirstDifference(add, result.add_script), "");
}

// PostgreSQL ends a "--" comment at CR: the "," after the first column and
// the line end after the last one stay outside the check comments.
TEST(AddColumnModifiers, PostgreSqlCheckCommentsInAWholeRun) {
  source::FieldDef qty = Named(u"qty", source::dbInteger);
  qty.validation_rule = u">0";
  qty.validation_text = u"must be positive";
  source::FieldDef code = Named(u"code", source::dbText);
  code.size = 20;
  // The double quotes of the rule go into the comment and the warning unchanged.
  code.validation_rule = u"Like \"A*\"";
  code.validation_text = u"starts with\r\nA";
  testing::MemoryRunResult result = Convert({MemoryTable(u"V", {qty, code})}, 0);
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  // The CR that ends the first check comment comes directly before the comma, so PostgreSQL still
  // reads the comma as part of the statement. Both warnings wait until the statement is closed and
  // then follow in field order.
  const std::string add = testing::ScriptHeader("--", "PostgreSQL") +
      "\r\n"
      "CREATE TABLE V\r\n"
      "     (\r\n"
      "     qty" + std::string(63, ' ') + "int4-- check ( >0 ) -- must be positive\r,\r\n"
      "     code" + std::string(62, ' ') +
      "varchar(20)-- check ( Like \"A*\" ) -- starts with  A\r\r\n"
      "     );\r\n"
      "-- Warning: Field 'qty' has constrain '>0' with text 'must be positive' which you have to "
      "convert manually (inserted as comment in SQL)\r\n"
      "-- Warning: Field 'code' has constrain 'Like \"A*\"' with text 'starts with  A' which you "
      "have to convert manually (inserted as comment in SQL)\r\n"
      "\r\n"
      "\r\n"
      "-- This table has no data\r\n";
  EXPECT_EQ(testing::FirstDifference(add, result.add_script), "");
}

}  // namespace
}  // namespace mivo::engine
