/*
 * Exercises the Jet and ACE readers by opening fixture databases and comparing what comes out with
 * values known beforehand. Most tests open a file, look a table up by name and read its rows into
 * memory, then check definitions, values or counts. Others go below the database interface and
 * feed hand-made bytes to the text decoder and the row cracker. Two tests change a fixture's bytes
 * in memory, write the result to a temporary directory and open that copy, so the fixture itself
 * stays as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/database.h"
#include "source/jet/catalogue.h"
#include "source/jet/jet_file.h"
#include "source/jet/rows.h"
#include "source/jet/tdef.h"
#include "source/jet/text.h"
#include "support/test_support.h"

namespace mivo::source {
namespace {

using testing::Fixture;

// Errors are not caught here: a SourceError from opening reaches the caller, which the password
// test depends on.
std::unique_ptr<Database> Open(const std::string& relative, const std::string& password = "") {
  OpenOptions options;
  options.password = password;
  return OpenJetDatabase(Fixture(relative), options);
}

// Compares names exactly and returns -1 when none match. Most callers pass the result straight to
// Table(), so the name they ask for must exist in the fixture.
int FindTable(Database& db, const std::u16string& name) {
  for (int i = 0; i < db.TableCount(); ++i) {
    if (db.TableName(i) == name) return i;
  }
  return -1;
}

// Reads every row of a table; each row as its values' text forms.
struct Rows {
  // Both vectors are indexed [row][field] in step. A text is empty for Null and for kinds other
  // than Text, so only the value tells a Null from an empty string.
  std::vector<std::vector<Value>> values;
  std::vector<std::vector<std::u16string>> texts;
};

// Runs the recordset to its end and keeps the rows in the order it gives them.
Rows ReadAll(Database& db, const std::u16string& table) {
  Rows rows;
  auto rs = db.OpenRecordset(table);
  while (rs->MoveNext()) {
    std::vector<Value> values;
    std::vector<std::u16string> texts;
    for (int i = 0; i < rs->FieldCount(); ++i) {
      Value v = rs->GetValue(i);
      std::u16string text;
      if (v.kind == ValueKind::Text) {
        // A chunked value hands its text over in pieces through ReadLongText, which has to happen
        // while the recordset still stands on this row. Any other text is copied straight from the
        // value.
        if (v.chunked) {
          rs->ReadLongText(i, [&](std::u16string_view piece) { text += piece; });
        } else {
          text.assign(v.text);
        }
      }
      // Text and bytes are emptied before the value is kept beyond this row. Text survives in
      // `texts`; the contents of binary values do not survive, so tests that need them read the
      // recordset themselves.
      v.text = {};
      v.bytes = {};
      values.push_back(v);
      texts.push_back(std::move(text));
    }
    rows.values.push_back(std::move(values));
    rows.texts.push_back(std::move(texts));
  }
  return rows;
}

// Counts over the user tables of a fixture: tables in the catalogue, user
// tables, records, fields and indexes.
struct Overview {
  const char* fixture;
  int tables;
  int user_tables;
  int records;
  int fields;
  int indexes;
};

TEST(JetReader, ReadsEveryFormat) {
  const Overview cases[] = {
      {"generated/keys.mdb", 10, 5, 18, 15, 15},
      {"public/nwind.mdb", 19, 9, 4032, 90, 47},           // Jet 3
      {"public/testV1997.mdb", 10, 4, 2, 102, 10},         // Jet 3
      {"public/delColTestV1997.mdb", 7, 1, 2, 4, 2},       // Jet 3, deleted column
      {"public/testV2010.accdb", 25, 4, 2, 102, 10},       // ACE
      {"public/bigint.accdb", 23, 1, 1, 2, 2},             // ACE 2016
      {"public/ASampleDatabase.accdb", 21, 1, 65, 13, 1},  // ACE 2007
      {"public/DateTestDatabase.mdb", 11, 1, 6, 6, 0},
  };
  for (const Overview& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto db = Open(c.fixture);
    // Starts with the real table count and zeros; the loop adds up the rest, so a mismatch shows
    // which of the totals is off.
    Overview seen{c.fixture, db->TableCount(), 0, 0, 0, 0};
    for (int i = 0; i < db->TableCount(); ++i) {
      const TableDef& table = db->Table(i);
      // System tables count towards `tables` only. In keys.mdb that gives 10 tables, of which 5
      // are user tables.
      if (table.system) continue;
      ++seen.user_tables;
      seen.fields += static_cast<int>(table.fields.size());
      seen.indexes += static_cast<int>(table.indexes.size());
      // Records are counted by reading them, not taken from a stored count, so a row that is
      // skipped or returned twice changes the total.
      seen.records += static_cast<int>(ReadAll(*db, table.name).values.size());
    }
    EXPECT_EQ(seen.tables, c.tables);
    EXPECT_EQ(seen.user_tables, c.user_tables);
    EXPECT_EQ(seen.records, c.records);
    EXPECT_EQ(seen.fields, c.fields);
    EXPECT_EQ(seen.indexes, c.indexes);
  }
}

TEST(JetReader, CatalogueInIndexOrderWithSystemTables) {
  auto db = Open("generated/keys.mdb");
  std::vector<std::u16string> names;
  std::vector<bool> system;
  for (int i = 0; i < db->TableCount(); ++i) {
    names.push_back(db->TableName(i));
    system.push_back(db->Table(i).system);
  }
  // The order ignores case. By code unit, "MSysACEs" would come before "MSysAccessObjects" because
  // 'C' sorts before 'c', and "index_flags" would follow all the MSys names.
  const std::vector<std::u16string> expected = {u"index_flags", u"MSysAccessObjects",
                                                u"MSysACEs",    u"MSysObjects",
                                                u"MSysQueries", u"MSysRelationships",
                                                u"nokeys",      u"orders",
                                                u"pairs",       u"uniq"};
  EXPECT_EQ(names, expected);
  // Positions 1 to 5 hold the MSys tables, so the checks at 0, 1, 5 and 6 cover both edges of that
  // run.
  EXPECT_FALSE(system[0]);
  EXPECT_TRUE(system[1]);
  EXPECT_TRUE(system[5]);
  EXPECT_FALSE(system[6]);
}

TEST(JetReader, FieldsInDesignOrderAndIndexesFromTheirData) {
  auto db = Open("public/withinsertedcol.accdb");
  const TableDef& table = db->Table(FindTable(*db, u"Table1"));
  ASSERT_EQ(table.fields.size(), 3u);
  // col3 stands between col1 and col2, so the expected order cannot come from sorting the names.
  EXPECT_EQ(table.fields[0].name, u"col1");
  EXPECT_EQ(table.fields[1].name, u"col3");
  EXPECT_EQ(table.fields[2].name, u"col2");
  EXPECT_EQ(table.fields[1].column_number, 2);

  auto keys = Open("generated/keys.mdb");
  const TableDef& flags = keys->Table(FindTable(*keys, u"index_flags"));
  ASSERT_EQ(flags.indexes.size(), 5u);
  EXPECT_TRUE(flags.indexes[0].primary);
  EXPECT_TRUE(flags.indexes[0].unique);
  EXPECT_TRUE(flags.indexes[2].ignore_nulls);
  EXPECT_TRUE(flags.indexes[3].required);
  // Direction belongs to each field of an index, not to the index as a whole: here the first field
  // descends and the second ascends.
  ASSERT_EQ(flags.indexes[4].fields.size(), 2u);
  EXPECT_EQ(flags.indexes[4].fields[0].name, u"tag");
  EXPECT_TRUE(flags.indexes[4].fields[0].descending);
  EXPECT_FALSE(flags.indexes[4].fields[1].descending);

  // A foreign-key index shares the primary key's data: fields and Unique.
  auto nwind = Open("public/nwind.mdb");
  const TableDef& categories = nwind->Table(FindTable(*nwind, u"Categories"));
  // Without this flag the test would pass with nothing checked if no index were named ".rC".
  bool found = false;
  for (const IndexDef& index : categories.indexes) {
    if (index.name != u".rC") continue;
    found = true;
    EXPECT_TRUE(index.foreign);
    EXPECT_TRUE(index.unique);
    ASSERT_EQ(index.fields.size(), 1u);
    EXPECT_EQ(index.fields[0].name, u"CategoryID");
  }
  EXPECT_TRUE(found);
}

TEST(JetReader, PropertiesFromTheCatalogue) {
  auto db = Open("generated/props.mdb");
  const TableDef& table = db->Table(FindTable(*db, u"required_fields"));
  EXPECT_EQ(table.description, u"Required and AllowZeroLength combinations");
  // The highest field position used below is 7, so at least 8 fields must exist before they are
  // indexed.
  ASSERT_GE(table.fields.size(), 8u);
  EXPECT_TRUE(table.fields[1].required);
  EXPECT_FALSE(table.fields[1].allow_zero_length);
  EXPECT_TRUE(table.fields[2].allow_zero_length);
  // Masked, because the attributes may carry other bits besides the auto-increment one.
  EXPECT_EQ(table.fields[0].attributes & dbAutoIncrField, dbAutoIncrField);
  EXPECT_EQ(table.fields[7].description, u"optional number");

  const TableDef& validation = db->Table(FindTable(*db, u"validation"));
  // Set once the "multi" field is met, so a missing field fails the test instead of skipping its
  // checks.
  bool checked = false;
  for (const FieldDef& field : validation.fields) {
    if (field.name != u"multi") continue;
    checked = true;
    // The line break inside the rule must come back as CR LF, and the quotes unchanged.
    EXPECT_EQ(field.validation_rule, u"<>\"x\" And\r\n<>\"y\"");
    EXPECT_EQ(field.validation_text, u"neither x\r\nnor y");
  }
  EXPECT_TRUE(checked);
}

TEST(JetReader, DatesAreTheStoredDayNumbers) {
  auto db = Open("generated/types.mdb");
  const Rows rows = ReadAll(*db, u"t_dates");
  ASSERT_EQ(rows.values.size(), 14u);
  EXPECT_EQ(rows.values[1][1].kind, ValueKind::Date);
  // Day 0 is 1899-12-30. For a negative number the whole part counts days back and the fraction
  // still runs forward through the day: -1 gives 12-29 and .5 gives noon. Plain subtraction would
  // give 12-28 12:00 instead. The stored double is compared exactly, with no conversion to a
  // calendar date and back.
  EXPECT_EQ(rows.values[1][1].date, -1.5);  // 1899-12-29 12:00
  EXPECT_EQ(rows.values[2][1].date, 0.0);
  EXPECT_TRUE(rows.values[9][1].IsNull());
}

TEST(JetReader, CurrencyAndDecimalExact) {
  auto db = Open("generated/types.mdb");
  const Rows currency = ReadAll(*db, u"t_currency");
  ASSERT_EQ(currency.values.size(), 10u);
  // Currency is a 64-bit integer counting ten-thousandths, so 1 means 0.0001. Both ends of the
  // range are checked because a detour through double would round them.
  EXPECT_EQ(currency.values[0][1].currency, INT64_MIN);
  EXPECT_EQ(currency.values[1][1].currency, INT64_MAX);
  EXPECT_EQ(currency.values[2][1].currency, 1);
  EXPECT_TRUE(currency.values[6][1].IsNull());

  const Rows decimal = ReadAll(*db, u"t_decimal");
  // (99999999999999.9999, 9999999999999999999999999999) and their negatives.
  const Value& n18 = decimal.values[3][1];
  ASSERT_EQ(n18.kind, ValueKind::Decimal);
  EXPECT_EQ(n18.decimal.scale, 4);
  EXPECT_FALSE(n18.decimal.negative);
  // The 96-bit magnitude is held in three 32-bit words. With scale 4, 999999999999999999 reads as
  // 99999999999999.9999, and these 18 digits fit in the lower two words, which is why `hi` must be
  // zero.
  const uint64_t low64 = (static_cast<uint64_t>(n18.decimal.mid) << 32) | n18.decimal.lo;
  EXPECT_EQ(n18.decimal.hi, 0u);
  EXPECT_EQ(low64, 999999999999999999ull);
  const Value& n28 = decimal.values[4][2];
  // The sign is a separate flag, so the three words below are those of the positive number.
  EXPECT_TRUE(n28.decimal.negative);
  EXPECT_EQ(n28.decimal.scale, 0);
  // 10^28 - 1 = 0x204FCE5E 3E250261 0FFFFFFF
  EXPECT_EQ(n28.decimal.hi, 0x204FCE5Eu);
  EXPECT_EQ(n28.decimal.mid, 0x3E250261u);
  EXPECT_EQ(n28.decimal.lo, 0x0FFFFFFFu);
}

TEST(JetReader, TextKeepsEveryCodeUnitAndEmptyIsNotNull) {
  for (const char* file : {"generated/types.mdb", "generated/types_2010.accdb"}) {
    SCOPED_TRACE(file);
    auto db = Open(file);
    const Rows rows = ReadAll(*db, u"t_text");
    ASSERT_EQ(rows.values.size(), 29u);
    // Row 0 is Null and row 1 is an empty string. Both have an empty entry in `texts`, so the
    // difference has to be checked on the value.
    EXPECT_TRUE(rows.values[0][1].IsNull());
    EXPECT_EQ(rows.values[1][1].kind, ValueKind::Text);
    EXPECT_EQ(rows.texts[1][1], u"");
    // The length is given because building the string from the literal alone would stop at the
    // embedded NUL and leave just "a".
    EXPECT_EQ(rows.texts[10][1], std::u16string(u"a\0b", 3));
    EXPECT_EQ(rows.texts[10][2], std::u16string(u"a\0b", 3));
    EXPECT_EQ(rows.texts[11][1], rows.texts[11][2]);
    // This character lies outside the 16-bit range and takes two code units, D83D DE00; the search
    // succeeds only if both are kept, in that order.
    EXPECT_NE(rows.texts[11][1].find(u"\U0001F600"), std::u16string::npos);
  }
}

TEST(JetReader, CompressedTextDecodesAcrossPieces) {
  // FF FE marker, "ab" in one-byte mode, 0x00 to two-byte mode, U+4E2D,
  // 0x00 back, "c".
  const std::vector<uint8_t> bytes = {0xFF, 0xFE, 'a', 'b', 0x00, 0x2D, 0x4E, 0x00, 'c'};
  // The two loops cover all 55 ways to cut the 9 bytes into three consecutive pieces, empty ones
  // included. A cut at 1 parts the FF FE marker, and a cut at 6 parts 2D from 4E, so the decoder
  // has to carry a half-read marker or code unit over to the next Feed.
  for (size_t split = 0; split <= bytes.size(); ++split) {
    for (size_t split2 = split; split2 <= bytes.size(); ++split2) {
      // The decoder keeps state between pieces, so each combination of cuts needs a new one.
      jet::TextDecoder decoder(false, 1252);
      std::u16string out;
      decoder.Feed(bytes.data(), split, out);
      decoder.Feed(bytes.data() + split, split2 - split, out);
      decoder.Feed(bytes.data() + split2, bytes.size() - split2, out);
      // Finish comes after the last piece; the output is compared only then.
      decoder.Finish(out);
      EXPECT_EQ(out, u"ab\u4E2Dc") << split << " " << split2;
    }
  }
  std::u16string plain;
  // There is no FF FE marker here, so the bytes are plain little-endian code units: 0041, D83D,
  // DE00.
  const uint8_t utf16[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
  jet::DecodeText(false, 1252, utf16, sizeof utf16, plain);
  EXPECT_EQ(plain, u"A\U0001F600");
  std::u16string jet3;
  // In Jet 3 text each byte is one character of the code page. 0x80 becomes the euro sign, while
  // 0x81, which code page 1252 leaves unassigned, must come through as U+0081 and not be dropped
  // or replaced.
  const uint8_t cp1252[] = {0x80, 0x81, 0xE9};
  jet::DecodeText(true, 1252, cp1252, sizeof cp1252, jet3);
  EXPECT_EQ(jet3, u"\u20AC\u0081\u00E9");
}

TEST(JetReader, MovedRowsAtTheirOriginalSlotDeletedRowsSkipped) {
  auto db = Open("generated/deleted.mdb");
  const Rows rows = ReadAll(*db, u"items");
  // The numbers 1 to 1000 without the 333 multiples of 3 leave 667, which agrees with the check on
  // `id % 3` below.
  ASSERT_EQ(rows.values.size(), 667u);
  int previous = 0;
  for (const auto& row : rows.values) {
    const int id = row[0].long_integer;
    // Strictly rising ids show that a moved row appears once, in the place of its original slot.
    // Reading it where its data now lies would break the order, and reading it in both places
    // would repeat an id.
    EXPECT_GT(id, previous);
    EXPECT_NE(id % 3, 0);
    previous = id;
    if (id % 10 == 1) {
      // The row's index is worked out from its address, which holds because the loop takes
      // references into the vector; a copied `row` would give a meaningless index.
      EXPECT_EQ(rows.texts[static_cast<size_t>(&row - &rows.values[0])][1].size(), 255u);
    }
  }

  auto overflow = Open("public/overflowTestV2000.mdb");
  const Rows table1 = ReadAll(*overflow, u"Table1");
  ASSERT_EQ(table1.values.size(), 7u);
  // Each row's values name their row: "row<n>col<m>".
  for (size_t i = 0; i < 7; ++i) {
    // One character is enough for the row number, since there are only seven rows: i = 0 gives
    // "row1" and i = 6 gives "row7".
    const std::u16string prefix = u"row" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    for (const std::u16string& text : table1.texts[i]) {
      // Null, empty and non-text values all have an empty text and carry no row name to compare.
      if (!text.empty()) {
        EXPECT_EQ(text.substr(0, 4), prefix);
      }
    }
  }
}

TEST(JetReader, Jet3TextAndMemo) {
  auto db = Open("public/nwind.mdb");
  const TableDef& employees = db->Table(FindTable(*db, u"Employees"));
  int last_name = -1;
  int notes = -1;
  for (size_t i = 0; i < employees.fields.size(); ++i) {
    if (employees.fields[i].name == u"LastName") last_name = static_cast<int>(i);
    if (employees.fields[i].name == u"Notes") notes = static_cast<int>(i);
  }
  // Both positions must be found before they are cast to size_t, where -1 would become a huge
  // index.
  ASSERT_GE(last_name, 0);
  ASSERT_GE(notes, 0);
  const Rows rows = ReadAll(*db, u"Employees");
  ASSERT_EQ(rows.values.size(), 9u);
  EXPECT_EQ(rows.texts[0][static_cast<size_t>(last_name)], u"Davolio");
  EXPECT_EQ(rows.texts[0][static_cast<size_t>(notes)].substr(0, 9), u"Education");
}

// Builds a Jet 3 row: the count byte, `fixed` bytes of fixed data, the
// variable values, then offsets (eod first), jump table, count and null mask.
std::vector<uint8_t> Jet3Row(size_t fixed, const std::vector<size_t>& lengths,
                             const std::vector<uint8_t>& jumps, uint8_t columns) {
  // The byte at position 0 is the column count, so the first value starts at 1 + `fixed`.
  std::vector<uint8_t> row(1, columns);
  row.resize(1 + fixed, 0xEE);
  std::vector<size_t> offsets;
  for (size_t i = 0; i < lengths.size(); ++i) {
    offsets.push_back(row.size());
    // Each value is filled with its own letter, so neighbouring values look different in a dump of
    // the row.
    row.resize(row.size() + lengths[i], static_cast<uint8_t>('a' + i));
  }
  offsets.push_back(row.size());  // eod
  // Offsets are stored last to first and cut to their low byte. For 1, 201, 401 and eod 551 the
  // row gets 39, 145, 201, 1; the lost multiples of 256 can be recovered only through the jump
  // table.
  for (size_t i = offsets.size(); i-- > 0;) row.push_back(static_cast<uint8_t>(offsets[i] & 0xFF));
  // The jump table is stored backwards as well: {2, 3} is written as 3, 2.
  for (size_t k = jumps.size(); k-- > 0;) row.push_back(jumps[k]);
  row.push_back(static_cast<uint8_t>(lengths.size()));
  // One mask byte covers eight columns, so this builder suits rows of at most eight.
  row.push_back(0xFF);  // null mask: every column present
  return row;
}

TEST(JetReader, Jet3JumpTableOffsets) {
  // The rows under test are built in memory; this Jet 3 file is passed along as the cracker's file
  // argument.
  auto file = jet::JetFile::Open(Fixture("public/nwind.mdb"), "");
  jet::TableLayout layout;
  layout.variable_columns = 3;
  for (int i = 0; i < 3; ++i) {
    jet::ColumnLayout column;
    column.raw_type = jet::kColBinary;
    column.number = i + 1;
    column.var_index = i;
    layout.columns.push_back(column);
  }
  struct Case {
    const char* what;
    size_t fixed;
    std::vector<size_t> lengths;
    std::vector<uint8_t> jumps;
  };
  const Case cases[] = {
      // Offsets 1, 201, 401 and eod 551: the third value and eod lie past
      // 256 and 512, so the jumps name variable columns 2 and 3.
      {"two jumps", 0, {200, 200, 150}, {2, 3}},
      // A 257-byte row whose offsets all stay below 256: one dummy jump.
      {"dummy jump", 50, {100, 100, 0}, {0xFF}},
      // No jump table below 256 bytes.
      {"short row", 10, {5, 0, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> row = Jet3Row(c.fixed, c.lengths, c.jumps, 4);
    // Checks the case table itself: a row has one jump entry for each full 256 bytes of its size
    // less one. The three rows are 559, 258 and 29 bytes long, which gives 2, 1 and 0.
    ASSERT_EQ(c.jumps.size(), (row.size() - 1) / 256);
    jet::RowCracker cracker;
    cracker.Crack(*file, layout, row.data(), static_cast<uint32_t>(row.size()));
    // Values follow each other without gaps, so each start is the one before plus its length. For
    // "two jumps" that is 1, 201 and 401.
    size_t expected_start = 1 + c.fixed;
    for (size_t i = 0; i < 3; ++i) {
      const uint8_t* bytes = nullptr;
      uint32_t length = 0;
      // A value of length 0 must still be reported as present, since the null mask marks it so.
      ASSERT_TRUE(cracker.ColumnBytes(*file, layout.columns[i], bytes, length));
      // The result must point into the row buffer itself, as the pointer difference is taken
      // against it.
      EXPECT_EQ(static_cast<size_t>(bytes - row.data()), expected_start) << i;
      EXPECT_EQ(length, c.lengths[i]) << i;
      expected_start += c.lengths[i];
    }
  }
}

TEST(JetReader, LongValuesChunkedAndWhole) {
  auto db = Open("generated/types.mdb");
  auto rs = db->OpenRecordset(u"t_memo");
  std::vector<uint64_t> lengths;
  while (rs->MoveNext()) {
    const Value v = rs->GetValue(1);
    if (v.IsNull()) {
      // Stands for Null, so that a Null memo and an empty one, whose length is 0, stay apart in
      // the list.
      lengths.push_back(UINT64_MAX);
      continue;
    }
    std::u16string text;
    if (v.chunked) {
      rs->ReadLongText(1, [&](std::u16string_view piece) { text += piece; });
      // For text `long_length` counts UTF-16 code units, not bytes; for the binary values further
      // down it counts bytes.
      EXPECT_EQ(text.size(), v.long_length);
    } else {
      text.assign(v.text);
    }
    lengths.push_back(text.size());
  }
  ASSERT_EQ(lengths.size(), 13u);
  EXPECT_EQ(lengths[0], UINT64_MAX);
  EXPECT_EQ(lengths[1], 0u);
  EXPECT_EQ(lengths[7], 4096u);
  EXPECT_EQ(lengths[8], 70000u);
  EXPECT_EQ(lengths[9], 300000u);

  auto ole = db->OpenRecordset(u"t_ole");
  std::vector<uint64_t> sizes;
  while (ole->MoveNext()) {
    const Value v = ole->GetValue(1);
    uint64_t size = 0;
    if (v.chunked) {
      ole->ReadLongBinary(1, [&](std::span<const uint8_t> piece) { size += piece.size(); });
      EXPECT_EQ(size, v.long_length);
    } else {
      size = v.bytes.size();
    }
    // A Null has already been measured as size 0 by now and is replaced by the marker here.
    sizes.push_back(v.IsNull() ? UINT64_MAX : size);
  }
  const std::vector<uint64_t> expected = {UINT64_MAX, 0, 1, 64, 256, 257, 4000, 300000};
  EXPECT_EQ(sizes, expected);
}

TEST(JetReader, NewerColumnKinds) {
  // Calculated fields take their result type; their values are unwrapped.
  auto calc = Open("public/calcFieldTestV2010.accdb");
  const TableDef& table = calc->Table(FindTable(*calc, u"Table1"));
  std::vector<int> types;
  for (const FieldDef& field : table.fields) types.push_back(field.type);
  const std::vector<int> expected_types = {dbLong,    dbText,     dbText,     dbText,    dbText,
                                           dbLong,    dbCurrency, dbCurrency, dbBoolean, dbMemo,
                                           dbDecimal, dbCurrency, dbBoolean,  dbDecimal, dbDecimal,
                                           dbSingle,  dbDecimal};
  EXPECT_EQ(types, expected_types);
  EXPECT_EQ(table.fields[3].size, 243);
  const Rows rows = ReadAll(*calc, u"Table1");
  ASSERT_EQ(rows.values.size(), 4u);
  EXPECT_EQ(rows.texts[0][3], u"Wayne, Bruce");
  EXPECT_EQ(rows.values[0][5].long_integer, 12);
  // In ten-thousandths this is 83333.3333.
  EXPECT_EQ(rows.values[0][7].currency, 833333333);
  EXPECT_TRUE(rows.values[0][8].boolean);
  EXPECT_EQ(rows.texts[0][9], u"Wayne, Bruce=Wayne, Bruce");
  const DecimalValue weekly = rows.values[0][10].decimal;  // 19230.7692307692
  EXPECT_EQ(weekly.scale, 10);
  // Scale 10 puts the point ten digits from the right: 192307692307692 reads as 19230.7692307692.
  EXPECT_EQ((static_cast<uint64_t>(weekly.mid) << 32) | weekly.lo, 192307692307692ull);
  EXPECT_TRUE(rows.values[1][10].decimal.negative);

  // Date/Time Extended as text; an empty calculated date is Null.
  auto ext = Open("public/extDateTestV2019.accdb");
  const Rows dates = ReadAll(*ext, u"Table1");
  EXPECT_EQ(ext->Table(FindTable(*ext, u"Table1")).fields[2].type, 1020);
  // All seven fractional digits must survive. A double holding a day number near 44361 moves in
  // steps of about 0.6 microseconds, too coarse for the last digit, whereas text keeps it.
  EXPECT_EQ(dates.texts[5][2], u"2021-06-14 22:45:12.3456789");
  EXPECT_TRUE(dates.values[4][5].IsNull());

  // Attachment and multi-value columns.
  auto complex = Open("public/complexDataTestV2010.accdb");
  const TableDef& complex_table = complex->Table(FindTable(*complex, u"Table1"));
  for (const FieldDef& field : complex_table.fields) {
    if (field.name == u"attach-data") {
      EXPECT_EQ(field.type, 101);
    }
    if (field.name == u"multi-value-data") {
      EXPECT_EQ(field.type, 109);
      EXPECT_TRUE(field.allow_zero_length);
    }
  }
}

// Everything a database shows, as one string: table names, field names and
// every value's kind and bytes.
std::string Digest(Database& db) {
  std::string out;
  auto add = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  for (int t = 0; t < db.TableCount(); ++t) {
    const TableDef& table = db.Table(t);
    // Sizes are doubled here and below because `add` takes bytes and a char16_t is two of them.
    add(table.name.data(), table.name.size() * 2);
    for (const FieldDef& field : table.fields) add(field.name.data(), field.name.size() * 2);
    // A linked table adds its name and fields but no rows, because opening a recordset on one
    // throws.
    if (table.linked) continue;
    auto rs = db.OpenRecordset(table.name);
    while (rs->MoveNext()) {
      for (int i = 0; i < rs->FieldCount(); ++i) {
        const Value v = rs->GetValue(i);
        // The kind goes in front of each value, so even a Null, which adds nothing more, leaves a
        // mark in the digest.
        out.push_back(static_cast<char>(v.kind));
        if (v.chunked) {
          rs->ReadLongText(i,
                           [&](std::u16string_view piece) { add(piece.data(), piece.size() * 2); });
          rs->ReadLongBinary(
              i, [&](std::span<const uint8_t> piece) { add(piece.data(), piece.size()); });
        } else if (v.kind == ValueKind::Text) {
          add(v.text.data(), v.text.size() * 2);
        } else if (v.kind == ValueKind::Binary) {
          add(v.bytes.data(), v.bytes.size());
        } else if (v.kind == ValueKind::Decimal) {
          add(&v.decimal.lo, 4);
          add(&v.decimal.mid, 4);
          add(&v.decimal.hi, 4);
          // Packs scale and sign into one byte: scale 4 and negative gives 9.
          out.push_back(static_cast<char>(v.decimal.scale * 2 + (v.decimal.negative ? 1 : 0)));
        } else if (v.kind == ValueKind::Guid) {
          add(&v.guid.data1, 4);
          add(&v.guid.data4, 8);
        } else if (!v.IsNull()) {
          add(&v.big_int, 8);
        }
      }
    }
  }
  return out;
}

// Encodes a Jet file's pages with a database key, the way Jet does: every
// page after the header is RC4-encoded with the key LE32(key XOR page).
std::string EncodeWithKey(std::string bytes, uint32_t key) {
  // The version byte in the header tells the formats apart, and with them the page size and the
  // length of the masked header area.
  const bool jet3 = bytes[0x14] == 0;
  const size_t page_size = jet3 ? 2048 : 4096;
  const uint8_t header_key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  auto* data = reinterpret_cast<uint8_t*>(bytes.data());
  const size_t masked = jet3 ? 126 : 128;
  // RC4 XORs the data with a key stream, so the same call both removes and restores the mask. The
  // area is unmasked, the key is written at 0x3E, which lies inside it, and the area is masked
  // again.
  jet::Rc4(header_key, 4, data + 0x18, masked);
  // Replaces whatever key the header held, so the input's pages must not be encoded already;
  // otherwise they would end up encoded twice with only the second key on record.
  std::memcpy(data + 0x3E, &key, 4);
  jet::Rc4(header_key, 4, data + 0x18, masked);
  // Page 0 is the header and is left out, since the reader needs it to find the key.
  for (size_t page = 1; page < bytes.size() / page_size; ++page) {
    // With key 0x12345678, page 1 uses 0x12345679 and page 2 uses 0x1234567A. The cipher starts
    // afresh on each page, so pages can be decoded in any order.
    const uint32_t page_key = key ^ static_cast<uint32_t>(page);
    uint8_t k[4];
    std::memcpy(k, &page_key, 4);
    jet::Rc4(k, 4, data + page * page_size, page_size);
  }
  return bytes;
}

TEST(JetReader, PagesEncodedWithTheDatabaseKey) {
  for (const char* file : {"public/testV2000.mdb", "public/nwind.mdb"}) {
    SCOPED_TRACE(file);
    const auto dir = testing::TempDir();
    const auto path = dir / "encoded.mdb";
    testing::WriteFile(path, EncodeWithKey(testing::ReadFile(Fixture(file)), 0x12345678));
    auto plain = Open(file);
    // No password or key is handed over; the reader has to take the key from the header.
    auto encoded = OpenJetDatabase(path.string(), OpenOptions{});
    const std::string expected = Digest(*plain);
    // Two empty digests would also be equal, so the plain one must first show real content.
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(Digest(*encoded), expected);
  }
}

TEST(JetReader, LinkedTableListedButNotRead) {
  // Turn the catalogue row of table "nokeys" into a linked table (Type 6).
  std::string bytes = testing::ReadFile(Fixture("generated/keys.mdb"));
  // Zero means not found; offset 0 lies in the header page and can never be a catalogue row.
  size_t type_at = 0;
  {
    auto file = jet::JetFile::Open(Fixture("generated/keys.mdb"), "");
    // Page 2 holds the definition of the catalogue table, MSysObjects.
    const jet::TableLayout layout = jet::ReadTableLayout(*file, 2);
    int name = -1;
    int type = -1;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      if (layout.columns[i].def.name == u"Name") name = static_cast<int>(i);
      if (layout.columns[i].def.name == u"Type") type = static_cast<int>(i);
    }
    ASSERT_GE(name, 0);
    ASSERT_GE(type, 0);
    jet::JetRecordset rows(*file, layout);
    while (rows.MoveNext()) {
      if (rows.GetValue(name).text != u"nokeys") continue;
      const uint32_t page = rows.current_page();
      const uint8_t* p = file->Page(page);
      // Slot entries are two bytes each and start at byte 14 of the page. The mask drops the top
      // three bits, which are flags, and keeps the offset of the row: 0x4F00 becomes 0x0F00.
      const uint32_t start = jet::Le16(p + 14 + 2 * rows.current_slot()) & 0x1FFF;
      // File position of the Type value: start of the page, start of the row, 2 bytes of column
      // count, then the column's place in the fixed data. 4096 is the page size of this Jet 4
      // file.
      type_at = page * 4096 + start + 2 + static_cast<size_t>(layout.columns[type].fixed_offset);
    }
  }
  ASSERT_NE(type_at, 0u);
  // A local table has Type 1. Finding that value shows the computed position is right before the
  // byte is overwritten; the number is little-endian, so changing its low byte is enough.
  ASSERT_EQ(bytes[type_at], 1);
  bytes[type_at] = 6;
  const auto path = testing::TempDir() / "linked.mdb";
  testing::WriteFile(path, bytes);
  auto db = OpenJetDatabase(path.string(), OpenOptions{});
  const int position = FindTable(*db, u"nokeys");
  ASSERT_GE(position, 0);
  EXPECT_TRUE(db->Table(position).linked);
  EXPECT_TRUE(db->Table(position).fields.empty());
  try {
    db->OpenRecordset(u"nokeys");
    // Reached only when OpenRecordset returns without throwing.
    ADD_FAILURE() << "no error";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("linked"), std::string::npos) << e.what();
  }
  // One linked table must not stop the others from being read.
  EXPECT_EQ(ReadAll(*db, u"orders").values.size(), 4u);
}

struct ErrorCase {
  const char* file;
  const char* password;
  // A part of the error text that must occur in it, not the whole message.
  const char* message;
};

TEST(JetReader, PasswordsAndEncryption) {
  const ErrorCase cases[] = {
      {"public/V2000_with-password.mdb", "",
       "is protected by a database password: no password was given"},
      {"public/V2003_with-password.mdb", "Password",
       "is protected by a database password: the password is wrong"},
      {"public/office-agile-4.2.accdb", "",
       "is encrypted with a password; mivo cannot read encrypted .accdb files"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      // The error has to come from opening the file, before any table is touched.
      Open(c.file, c.password);
      ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("password'"), std::string::npos);
    }
  }
  // The same file refused "Password" above, so the comparison is case-sensitive.
  auto db = Open("public/V2003_with-password.mdb", "password");
  EXPECT_GT(db->TableCount(), 0);
}

}  // namespace
}  // namespace mivo::source
