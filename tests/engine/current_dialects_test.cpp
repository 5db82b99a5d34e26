// The two current dialects on in-memory sources: names, types, defaults,
// keys, values and the script frame. Loading into real servers is tested in
// tests/server.

#include "engine/dialect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "source/memory_database.h"
#include "support/memory_run.h"

namespace mivo::engine {
namespace {

using source::FieldDef;
using source::IndexDef;
using source::MemoryCell;
using source::MemoryTable;
using testing::RunOverMemory;

// Positions in the destination list; the same numbers index kDestinationNames.
constexpr int kPostgres = 4;
constexpr int kMysql = 5;

FieldDef Field(std::u16string name, int type, int32_t size = 0) {
  FieldDef field;
  field.name = std::move(name);
  field.type = type;
  field.size = size;
  return field;
}

// The line break choice 2 keeps breaks as they are, 0 writes each one as \n and 1 as <br>. Keeping
// them is the default for these tests.
ControlValues Controls(int destination, int line_break = 2) {
  ControlValues controls;
  controls.txtDB_NAME = u"memory.mdb";
  controls.cboDestinationDB = destination;
  controls.cboLineBreak = line_break;
  return controls;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Guards the link between list position, engine code, comment mark and display name, which must
// all move together if the list changes.
TEST(CurrentDialects, CaptureGivesTheirOwnCodesAndNames) {
  struct Case {
    int position;
    std::u16string_view code, comment_mark, name;
  };
  const Case kCases[] = {
      {kPostgres, kCurrentPostgresqlCode, u"--", u"PostgreSQL 10 and later"},
      {kMysql, kCurrentMysqlCode, u"#", u"MySQL 8 / MariaDB 10.5 and later"},
  };
  for (const Case& c : kCases) {
    RunContext run;
    CaptureRunSettings(Controls(c.position), run);
    EXPECT_EQ(run.settings.DB_ENGINE, c.code);
    EXPECT_EQ(run.settings.COMMENT_MARK, c.comment_mark);
    EXPECT_EQ(EngineName(run.settings), c.name);
    EXPECT_FALSE(IsMySql(run.settings));  // no classic MySQL rule applies
    EXPECT_TRUE(IsCurrentDialect(run.settings));
    // Follows from the default line break choice of 2 in Controls.
    EXPECT_TRUE(run.settings.KEEP_LINE_BREAKS);
  }
  EXPECT_EQ(std::u16string_view(kDestinationNames[4]), u"PostgreSQL 10 and later");
  EXPECT_EQ(std::u16string_view(kDestinationNames[5]), u"MySQL 8 / MariaDB 10.5 and later");
}

TEST(CurrentDialects, PostgresQuotesOnlyWhatItMustAndMysqlQuotesEverything) {
  struct Case {
    std::u16string_view name, postgres, mysql;
  };
  // PostgreSQL folds unquoted names to lower case, so a name stays bare only if folding leaves it
  // unchanged and it is neither reserved nor starts with a digit. Inside quotes just the engine's
  // own quote character is doubled: a"b`c becomes "a""b`c" in one and `a"b``c` in the other.
  const Case kCases[] = {
      {u"orders", u"orders", u"`orders`"},
      {u"Orders", u"\"Orders\"", u"`Orders`"},  // unquoted, PostgreSQL would fold it
      {u"select", u"\"select\"", u"`select`"},
      {u"user", u"\"user\"", u"`user`"},
      {u"order_id2", u"order_id2", u"`order_id2`"},
      {u"2nd", u"\"2nd\"", u"`2nd`"},
      {u"a\"b`c", u"\"a\"\"b`c\"", u"`a\"b``c`"},
      {u"Größe", u"\"Größe\"", u"`Größe`"},
  };
  auto postgres = MakeCurrentPostgresql();
  auto mysql = MakeCurrentMysql();
  for (const Case& c : kCases) {
    EXPECT_EQ(postgres->Quote(c.name), c.postgres);
    EXPECT_EQ(mysql->Quote(c.name), c.mysql);
  }
}

TEST(CurrentDialects, UniqueNamesCutToTheLimitWithoutCollisions) {
  // The flag chooses how length is counted: true means UTF-8 bytes, false means characters. 63
  // bytes is PostgreSQL's usual limit for a name.
  UniqueNames bytes(63, true);
  // 40 two-byte letters: 31 fit in 63 bytes.
  const std::u16string long_name(40, u'é');
  EXPECT_EQ(bytes.Take(long_name), std::u16string(31, u'é'));
  // The suffix counts towards the limit. "_2" takes 2 bytes and leaves 61, enough for 30 two-byte
  // letters, so the cut is made again and isn't just the earlier result with a suffix.
  EXPECT_EQ(bytes.Take(long_name), std::u16string(30, u'é') + u"_2");
  EXPECT_EQ(bytes.Take(long_name), std::u16string(30, u'é') + u"_3");
  // A pair is never split.
  EXPECT_EQ(UniqueNames(5, false).Cut(u"abcd\U0001F600", 5), u"abcd\U0001F600");
  // The emoji takes 4 bytes in UTF-8, 5 together with the "a", so with a limit of 4 it is dropped
  // whole. Counted as characters, the line before keeps it as the fifth.
  EXPECT_EQ(UniqueNames(4, true).Cut(u"a\U0001F600", 4), u"a");

  UniqueNames characters(8, false);
  EXPECT_EQ(characters.Take(u"Customers"), u"Customer");
  // Cut to 8 characters this is "customer", which differs from the name already given out only in
  // case; 6 letters and "_2" fill the limit again.
  EXPECT_EQ(characters.Take(u"customerS"), u"custom_2");  // names ignore case
  // Marks a name as taken without handing it out. The next request collides with it although the
  // case differs.
  characters.Reserve(u"t_pkey");
  EXPECT_EQ(characters.Take(u"T_PKEY"), u"T_PKEY_2");
}

TEST(CurrentDialects, LineBreakChoicesAndEscapes) {
  struct Case {
    int line_break;
    LiteralStyle style;
    std::u16string_view text, escaped;
  };
  // With choice 0, CR LF and LF CR each count as one break but two CRs count as two, so
  // "b\n\rc\r\rd" has three. NUL can't be stored in PostgreSQL text and is dropped there, while
  // MySQL gets \0 for it and \Z for 0x1A. The explicit lengths are needed because a literal read
  // without one would end at its NUL.
  const Case kCases[] = {
      {2, LiteralStyle::PostgresEscape, u"a\r\nb\rc", u"a\\r\\nb\\rc"},
      {0, LiteralStyle::PostgresEscape, u"a\r\nb\n\rc\r\rd", u"a\\nb\\nc\\n\\nd"},
      {1, LiteralStyle::PostgresEscape, u"a\r\nb", u"a<br>b"},
      {2, LiteralStyle::PostgresEscape, u"it's \\", u"it''s \\\\"},
      {2, LiteralStyle::MySqlEscape, u"it's \\\r\n", u"it\\'s \\\\\\r\\n"},
      {2, LiteralStyle::MySqlEscape, std::u16string_view(u"a\0b\x1A", 4), u"a\\0b\\Z"},
      {2, LiteralStyle::PostgresEscape, std::u16string_view(u"a\0b", 3), u"ab"},
  };
  for (const Case& c : kCases) {
    RunContext run;
    // The settings come from the PostgreSQL choice even for the MySQL rows; the escape style is
    // passed on its own.
    CaptureRunSettings(Controls(kPostgres, c.line_break), run);
    // The state remembers what the previous piece ended with, so each separate value has to start
    // with a new one.
    TextLiteralState state;
    std::u16string out;
    EscapeTextPiece(run.settings, c.style, c.text, state, out);
    EXPECT_EQ(out, c.escaped);
  }
  // A CR LF pair split between two pieces of a long value is one break.
  RunContext run;
  CaptureRunSettings(Controls(kPostgres, 0), run);
  TextLiteralState state;
  std::u16string out;
  // The first piece ends in CR and the next begins with LF. The shared state lets the second call
  // see that its LF belongs to a break already begun, which gives a\nb and not a\n\nb.
  EscapeTextPiece(run.settings, LiteralStyle::PostgresEscape, u"a\r", state, out);
  EscapeTextPiece(run.settings, LiteralStyle::PostgresEscape, std::u16string_view(u"\nb\0", 3), state, out);
  EXPECT_EQ(out, u"a\\nb");
  // The escaper only records that a NUL was dropped; the table-level warning in the PostgreSQL
  // script counts such values.
  EXPECT_TRUE(state.dropped_nul);
}

TEST(CurrentDialects, AccessDefaultsAreRead) {
  struct Case {
    std::u16string_view text;
    DefaultKind kind;
    std::u16string_view value;
  };
  // A leading "=" is skipped and words are matched without regard to case. A number loses its plus
  // sign, and a doubled quote inside a string becomes a single one. Text that fits none of the
  // forms is Unknown and comes back empty, so that it can't be copied into a statement by way of
  // the result.
  const Case kCases[] = {
      {u"", DefaultKind::None, u""},          {u"Yes", DefaultKind::True, u""},
      {u"=No", DefaultKind::False, u""},      {u"TRUE", DefaultKind::True, u""},
      {u"Now()", DefaultKind::Now, u""},      {u"=Date()", DefaultKind::Date, u""},
      {u"time()", DefaultKind::Time, u""},    {u"-1.5", DefaultKind::Number, u"-1.5"},
      {u"+2e3", DefaultKind::Number, u"2e3"}, {u"\"it's\"", DefaultKind::String, u"it's"},
      {u"'abc'", DefaultKind::String, u"abc"}, {u"\"a\"\"b\"", DefaultKind::String, u"a\"b"},
      {u"0); DROP TABLE x; --", DefaultKind::Unknown, u""},
      {u"GenGUID()", DefaultKind::Unknown, u""},
  };
  for (const Case& c : kCases) {
    DefaultMeaning meaning = ParseAccessDefault(c.text);
    EXPECT_EQ(meaning.kind, c.kind);
    EXPECT_EQ(meaning.text, c.value);
  }
}

TEST(CurrentDialects, ValueTexts) {
  // Currency is a 64-bit integer counting ten-thousandths, so 125000 is 12.5000. The lowest value
  // is tested because it has no positive counterpart in 64 bits and can't simply be negated.
  EXPECT_EQ(CurrencyText(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");
  EXPECT_EQ(CurrencyText(125000), "12.5000");
  EXPECT_EQ(DecimalText({true, 4, 0, 0, 125000}), "-12.5000");
  // Three decimal places with a stored number of 5: zeros have to be filled in after the point.
  EXPECT_EQ(DecimalText({false, 3, 0, 0, 5}), "0.005");
  // Dates count days from 1899-12-30 with the time as a fraction of a day: 36925 is 2001-02-03, .5
  // is noon, and 6.0 / 86400 adds six seconds. Milliseconds are written only when there are some.
  EXPECT_EQ(DateText(36925.5 + 6.0 / 86400, false), "2001-02-03 12:00:06");
  EXPECT_EQ(DateText(36925.5 + 6.25 / 86400, false), "2001-02-03 12:00:06.250");
  // For negative dates the fraction still runs forwards through the day: -1.5 is one day back,
  // 1899-12-29, and then half a day on, at noon.
  EXPECT_EQ(DateText(-1.5, false), "1899-12-29 12:00:00");
  EXPECT_EQ(DateText(-657434.0, false), "0100-01-01 00:00:00");
  // With true the date part is left out, and 0.75 of a day is 18:00.
  EXPECT_EQ(DateText(0.75, true), "18:00:00");
  EXPECT_EQ(SingleText(1.1f), "1.1");
  // NaN gives an empty text, so the caller has to decide what to write: the PostgreSQL script has
  // 'NaN' and the MySQL one NULL.
  EXPECT_EQ(DoubleText(std::nan("")), "");

  struct Case {
    std::u16string_view stored;
    const char* text;
    bool cut;
  };
  // The second form is a day count from 0001-01-01, then the time in units of 100 ns: 459000000000
  // of them make 45900 seconds, or 12:45. The output keeps six decimals, so a seventh digit is cut
  // off, not rounded, and reported through the flag.
  const Case kCases[] = {
      {u"2021-06-14 22:45:12.3456789", "2021-06-14 22:45:12.345678", true},
      {u"0000000000000737954:0000000459000000000:7", "2021-06-14 12:45:00.000000", false},
      {u"0000000000000000000:0000000000000000010:7", "0001-01-01 00:00:00.000001", false},
  };
  for (const Case& c : kCases) {
    std::string text;
    bool cut = false;
    ASSERT_TRUE(ExtendedDateText(c.stored, text, cut)) << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(cut, c.cut);
  }
  std::string text;
  bool cut;
  // A day count too large for a date is refused, as is text in neither form.
  EXPECT_FALSE(ExtendedDateText(u"9999999999999999999:0:7", text, cut));
  EXPECT_FALSE(ExtendedDateText(u"garbage", text, cut));
}

// One table that uses most of what the dialects decide.
std::vector<MemoryTable> Orders() {
  MemoryTable table;
  table.def.name = u"Order Lines";
  FieldDef id = Field(u"ID", source::dbLong);
  id.attributes = source::dbAutoIncrField;
  FieldDef paid = Field(u"paid", source::dbBoolean);
  paid.default_value = u"No";
  FieldDef placed = Field(u"placed", source::dbDate);
  placed.default_value = u"=Now()";
  FieldDef note = Field(u"note", source::dbText, 50);
  note.required = true;
  // Not a default that can be read, so both scripts are expected to leave it out; the column keeps
  // just its NOT NULL.
  note.default_value = u"0); DROP TABLE x; --";
  note.validation_rule = u">\"\"";
  // The name is a reserved word in PostgreSQL, which puts the quoting to use in the column, the
  // insert list and the index.
  FieldDef user = Field(u"user", source::dbText, 10);
  table.def.fields = {id,
                      paid,
                      placed,
                      note,
                      user,
                      Field(u"amount", source::dbDouble),
                      Field(u"photo", source::dbLongBinary),
                      Field(u"guid", source::dbGUID)};
  IndexDef primary;
  primary.name = u"PrimaryKey";
  primary.primary = primary.unique = true;
  primary.fields = {{u"ID", false}};
  IndexDef by_user;
  by_user.name = u"user";
  by_user.unique = true;
  // The true beside placed makes it a descending key, written as DESC.
  by_user.fields = {{u"user", false}, {u"placed", true}};
  IndexDef again = primary;  // the other side of a relationship
  again.name = u".rX";
  again.primary = false;
  table.def.indexes = {primary, by_user, again};
  source::GuidValue guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
  // The text holds a quote, CR LF, a backslash and a NUL, and its length of 10 is given so that
  // the part after the NUL isn't lost. The NaN here and the -0.0 in the second row are the numbers
  // the two engines treat differently.
  table.rows.push_back({MemoryCell::Long(7), MemoryCell::Boolean(true),
                        MemoryCell::Date(36925.5), MemoryCell::Text(std::u16string(u"it's\r\n\\x\0y", 10)),
                        MemoryCell::Null(), MemoryCell::Double(std::nan("")),
                        MemoryCell::Binary({0x00, 0xFF}), MemoryCell::Guid(guid)});
  table.rows.push_back({MemoryCell::Long(9), MemoryCell::Boolean(false), MemoryCell::Null(),
                        MemoryCell::Text(u"plain"), MemoryCell::Text(u"u"),
                        MemoryCell::Double(-0.0), MemoryCell::Null(), MemoryCell::Null()});
  return {table};
}

TEST(CurrentDialects, PostgresScript) {
  testing::MemoryRunResult result = RunOverMemory(Orders(), Controls(kPostgres));
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  const std::string& add = result.add_script;
  // Each piece is looked up on its own, so their order in the script isn't checked. The setval
  // statement is needed because inserting given IDs doesn't move the identity sequence: with 7 and
  // 9 stored it is set to 9 and the next ID is 10. On an empty table MAX is NULL, so it is set to
  // 1 with false and the first ID is 1.
  const char* kParts[] = {
      "SET standard_conforming_strings = on;\r\nSET client_min_messages = warning;\r\nBEGIN;\r\n",
      "CREATE TABLE \"OrderLines\"\r\n     (\r\n     \"ID\"",
      "integer GENERATED BY DEFAULT AS IDENTITY,\r\n",
      "boolean DEFAULT false,\r\n",
      "timestamp(3) DEFAULT LOCALTIMESTAMP(0),\r\n",
      "varchar(50) NOT NULL,\r\n",
      "\"user\"",
      "bytea,\r\n",
      "     paid                                                              boolean DEFAULT false,\r\n",
      "uuid,\r\n     CONSTRAINT \"OrderLines_pkey\" PRIMARY KEY (\"ID\")\r\n     );\r\n",
      "-- Warning: In new field 'note', the default value '0); DROP TABLE x; --' has no "
      "PostgreSQL equivalent and was left out.\r\n",
      "-- Warning: Field 'note' has constrain '>\"\"' with text '' which you have to convert "
      "manually.\r\n",
      "INSERT INTO \"OrderLines\" (\"ID\", paid, placed, note, \"user\", amount, photo, guid) "
      "VALUES\r\n"
      "(7, true, '2001-02-03 12:00:00', E'it''s\\r\\n\\\\xy', NULL, 'NaN', E'\\\\x00ff', "
      "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'),\r\n"
      "(9, false, NULL, 'plain', 'u', '-0', NULL, NULL);\r\n",
      "-- Warning: In table \"OrderLines\", 1 text values held NUL characters, which PostgreSQL "
      "cannot store; the NUL characters were dropped.\r\n",
      // The relationship's copy of the primary key is left out.
      "CREATE UNIQUE INDEX \"OrderLines_user\" ON \"OrderLines\" (\"user\", placed DESC);\r\n"
      "SELECT setval(pg_get_serial_sequence('\"OrderLines\"', 'ID'), GREATEST(MAX(\"ID\"), 1), "
      "COALESCE(MAX(\"ID\") >= 1, false)) FROM \"OrderLines\";\r\n",
      "\r\nCOMMIT;\r\n",
  };
  for (const char* part : kParts) EXPECT_TRUE(Contains(add, part)) << part << "\n---\n" << add;
  // Index names are otherwise built from the table and index name, so even a part of the
  // relationship's name would show that the copy was written.
  EXPECT_EQ(add.find(".rX"), std::string::npos);
  EXPECT_TRUE(Contains(result.delete_script, "DROP TABLE IF EXISTS \"OrderLines\";\r\n"));
}

TEST(CurrentDialects, MysqlScript) {
  testing::MemoryRunResult result = RunOverMemory(Orders(), Controls(kMysql));
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  const std::string& add = result.add_script;
  // NO_AUTO_VALUE_ON_ZERO makes MySQL store an ID of 0 as given; without it a 0 would ask for the
  // next number. A GUID with its braces is 38 characters long, hence CHAR(38). The NaN becomes
  // NULL and -0 becomes 0, each with a warning that counts the values.
  const char* kParts[] = {
      "SET NAMES utf8mb4;\r\nSET SESSION sql_mode = "
      "'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION';\r\n",
      "INT NOT NULL AUTO_INCREMENT,\r\n",
      "TINYINT(1) DEFAULT 0,\r\n",
      "DATETIME(3) DEFAULT CURRENT_TIMESTAMP,\r\n",
      "VARCHAR(50) NOT NULL,\r\n",
      "LONGBLOB,\r\n",
      "CHAR(38),\r\n     PRIMARY KEY (`ID`)\r\n     ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 "
      "COLLATE=utf8mb4_unicode_520_ci;\r\n",
      "(7, TRUE, '2001-02-03 12:00:00', 'it\\'s\\r\\n\\\\x\\0y', NULL, NULL, X'00ff', "
      "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'),\r\n"
      "(9, FALSE, NULL, 'plain', 'u', 0, NULL, NULL);\r\n",
      "# Warning: In table `OrderLines`, 1 floating-point values were -0, which MySQL stores as 0.\r\n",
      "# Warning: In table `OrderLines`, 1 floating-point values were NaN or infinite, which "
      "MySQL cannot store; they were written as NULL.\r\n",
      "CREATE UNIQUE INDEX `OrderLines_user` ON `OrderLines` (`user`, `placed` DESC);\r\n",
  };
  for (const char* part : kParts) EXPECT_TRUE(Contains(add, part)) << part << "\n---\n" << add;
  // MySQL moves its counter past the inserted IDs by itself, so no such statement is wanted.
  EXPECT_FALSE(Contains(add, "setval"));
}

// MySQL accepts an auto-increment column only if it is a key. The primary key here is on another
// column, so the dialect has to add a KEY of its own for n.
TEST(CurrentDialects, MysqlKeysAnAutoIncrementColumnOutsideThePrimaryKey) {
  MemoryTable table;
  table.def.name = u"t";
  FieldDef counter = Field(u"n", source::dbLong);
  counter.attributes = source::dbAutoIncrField;
  table.def.fields = {Field(u"code", source::dbText, 5), counter};
  IndexDef primary;
  primary.primary = primary.unique = true;
  primary.fields = {{u"code", false}};
  table.def.indexes = {primary};
  testing::MemoryRunResult result = RunOverMemory({table}, Controls(kMysql));
  EXPECT_TRUE(Contains(result.add_script, "     PRIMARY KEY (`code`),\r\n     KEY (`n`)\r\n     )"))
      << result.add_script;
}

TEST(CurrentDialects, MysqlMovesWideTextOutOfTheRow) {
  MemoryTable table;
  table.def.name = u"wide";
  for (int k = 0; k < 80; ++k) {
    // Builds 80 different names: a letter that repeats every 26 fields, with one more x each time
    // round, so field 27 is cBx.
    table.def.fields.push_back(Field(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + k % 26)) +
                                         std::u16string(static_cast<size_t>(k / 26), u'x'),
                                     source::dbText, 50));
  }
  testing::MemoryRunResult result = RunOverMemory({table}, Controls(kMysql));
  const std::string& add = result.add_script;
  size_t varchar = 0, text = 0;
  for (size_t at = 0; (at = add.find("VARCHAR(50)", at)) != std::string::npos; ++at) ++varchar;
  // The leading space makes this count the TEXT type itself and not a longer type name that ends
  // in TEXT.
  for (size_t at = 0; (at = add.find(" TEXT", at)) != std::string::npos; ++at) ++text;
  EXPECT_EQ(varchar + text, 80u);
  EXPECT_GT(text, 0u);
  // 50 characters of up to 4 bytes and 2 bytes for the length make 202 per column. All 80 would
  // need 16160, so at most 34 may stay VARCHAR within the 7000 allowed.
  EXPECT_LE(varchar * 202, 7000u);
}

TEST(CurrentDialects, InsertsAreBoundedAndLongValuesStreamed) {
  MemoryTable table;
  table.def.name = u"many";
  table.def.fields = {Field(u"id", source::dbLong), Field(u"body", source::dbMemo)};
  for (int k = 0; k < 1200; ++k) {
    // Row 3 alone is long and made up of quotes only, so each of its 20000 characters has to be
    // escaped, including those at the edges of a piece.
    table.rows.push_back({MemoryCell::Long(k), MemoryCell::Text(k == 3 ? std::u16string(20000, u'\'') : u"x")});
  }
  source::MemoryDatabase database({table});
  database.set_chunking(100, 64);
  struct Quiet : RunObserver {} observer;
  const auto dir = testing::TempDir();
  RunOptions options;
  options.add_script_path = (dir / "add.sql").string();
  options.delete_script_path = (dir / "del.sql").string();
  // Each call hands the run a copy of the database. It is captured by reference, so it has to live
  // until RunExport returns.
  options.open_source = [&](const RunSettings&) {
    return std::make_unique<source::MemoryDatabase>(database);
  };
  ControlValues controls = Controls(kPostgres);
  controls.cboWarning = u"False";
  ASSERT_EQ(RunExport(controls, options, observer), RunOutcome::Completed);
  const std::string add = testing::ReadFile(options.add_script_path);
  size_t statements = 0;
  for (size_t at = 0; (at = add.find("INSERT INTO many", at)) != std::string::npos; ++at) ++statements;
  EXPECT_EQ(statements, 3u);  // 500 + 500 + 200 rows
  // Each quote is doubled, which turns 20000 into 40000. One missing or extra at the border
  // between two pieces would break the match.
  EXPECT_TRUE(Contains(add, "(3, E'" + std::string(40000, '\'') + "'),"));
  EXPECT_TRUE(Contains(add, "(1199, 'x');\r\n"));
}

TEST(CurrentDialects, NamesStayUniqueAcrossTablesIndexesAndKeys) {
  // The same two fields and three indexes go into each table, so the clashes come from the table
  // names and from names derived from them.
  auto table = [](std::u16string name) {
    MemoryTable t;
    t.def.name = std::move(name);
    t.def.fields = {Field(u"a b", source::dbLong), Field(u"ab", source::dbLong)};
    // Makes the column an identity column in PostgreSQL, which creates a sequence named after the
    // table and column, here t_ab_seq.
    t.def.fields[0].attributes = source::dbAutoIncrField;
    IndexDef primary;
    primary.primary = primary.unique = true;
    primary.fields = {{u"a b", false}};
    IndexDef plain;
    plain.name = u"pkey";
    plain.fields = {{u"ab", false}};
    IndexDef sequence_like;  // would take the name of t's identity sequence
    sequence_like.name = u"ab_seq";
    sequence_like.fields = {{u"ab", false}, {u"a b", false}};
    t.def.indexes = {primary, plain, sequence_like};
    return t;
  };
  // "t pkey" is taken by a table before the first table's key is named.
  testing::MemoryRunResult result =
      RunOverMemory({table(u"t"), table(u"t_pkey"), table(u"T")}, Controls(kPostgres));
  const std::string& add = result.add_script;
  // PostgreSQL keeps tables, indexes and sequences of a schema in one set of names. The table
  // t_pkey takes that name first, so the key of t becomes t_pkey_2 and its index pkey becomes
  // t_pkey_3. T clashes with t when case is ignored, and "a b" without its space clashes with ab.
  const char* kParts[] = {
      "CREATE TABLE t\r\n",      "CREATE TABLE t_pkey\r\n",  "CREATE TABLE \"T_2\"\r\n",
      "     ab  ",               "     ab_2  ",              "CONSTRAINT t_pkey_2 PRIMARY KEY (ab)",
      "CREATE INDEX t_pkey_3 ON t (ab_2);",
      "CREATE INDEX t_ab_seq_2 ON t (ab_2, ab);",
  };
  for (const char* part : kParts) EXPECT_TRUE(Contains(add, part)) << part << "\n---\n" << add;
}

}  // namespace
}  // namespace mivo::engine
