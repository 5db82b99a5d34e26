// The comparison that the reference test runs: the dump encodings, and
// that differences between a database and its dump are found.

#include "support/reference_dump.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "source/memory_database.h"
#include "support/json.h"
#include "support/sha256.h"

namespace mivo::testing {
namespace {

using source::DecimalValue;
using source::GuidValue;
using source::MemoryCell;

// Joins the three parts of a difference into one line for failure messages, for example "[t] row
// count: " followed by the detail.
std::string Describe(const Difference& difference) {
  return "[" + difference.table + "] " + difference.aspect + ": " + difference.detail;
}

// The dump encodings themselves, on values whose text is known.
TEST(DumpEncoding, Dates) {
  // The stored value is a day count from 1899-12-30 with the time as a fraction of a day.
  struct Case {
    double stored;
    const char* text;
  };
  // For -1.5 the whole part is -1, which is 1899-12-29, and the fraction 0.5 is then added as
  // noon. A time that rounds to 86400000 ms must move the date on, so 36525 plus 86399999.6 ms
  // becomes day 36526 at midnight. Days 60 and 61 are neighbours because 1900 had no 29 February,
  // while 45351 is a leap day.
  const Case kCases[] = {
      {0.0, "1899-12-30 00:00:00.000"},
      {-1.5, "1899-12-29 12:00:00.000"},  // the fraction counts forward also before day 0
      {-0.5, "1899-12-30 12:00:00.000"},  // whole part truncated toward zero
      {-657434.0, "0100-01-01 00:00:00.000"},
      {2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59.000"},
      {36525.0 + 86399999.6 / 86400000.0, "2000-01-01 00:00:00.000"},  // carry into the next year
      {-1.0 - 86399999.6 / 86400000.0, "1899-12-30 00:00:00.000"},     // carry before day 0
      {36925.5 + 6.6 / 86400.0, "2001-02-03 12:00:06.600"},
      {60.0, "1900-02-28 00:00:00.000"},
      {61.0, "1900-03-01 00:00:00.000"},
      {45351.0, "2024-02-29 00:00:00.000"},
  };
  // EXPECT_EQ goes on after a failure, so the stored value is printed to tell which cases went
  // wrong.
  for (const Case& c : kCases) EXPECT_EQ(DumpDate(c.stored), c.text) << c.stored;
}

// The text form is a day number, the time of day in units of 100 ns and a closing 7, split by
// colons. Day 0 is 0001-01-01, a different start from the one DumpDate uses.
TEST(DumpEncoding, ExtendedDates) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the trailing NUL in the argument, where a plain literal would end before
  // it, so this checks that the NUL is tolerated. 459001234567 units are 45900.1234567 seconds,
  // which is 12:45:00.1234567.
  EXPECT_EQ(DumpExtendedDate("0000000000000036323:0000000459001234567:7\0"sv),
            "0100-06-14 12:45:00.1234567");
  EXPECT_EQ(DumpExtendedDate("0000000000000737592:0000000000000000000:7"),
            "2020-06-17 00:00:00.0000000");
  // A last part other than 7, or missing parts, gives an empty string.
  EXPECT_EQ(DumpExtendedDate("0000000000000737592:0000000000000000000:8"), "");
  EXPECT_EQ(DumpExtendedDate("0000000000000737592"), "");
}

TEST(DumpEncoding, CurrencyDecimalGuid) {
  // Currency is an integer count of 1/10000. The minimum is tested because its magnitude does not
  // fit in int64_t, so plain negation would overflow.
  EXPECT_EQ(DumpCurrency(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");
  EXPECT_EQ(DumpCurrency(std::numeric_limits<int64_t>::max()), "922337203685477.5807");
  EXPECT_EQ(DumpCurrency(125000), "12.5000");
  // The whole part is 0 here, so the sign has to come from the stored value and not from the whole
  // part.
  EXPECT_EQ(DumpCurrency(-1), "-0.0001");
  EXPECT_EQ(DumpCurrency(0), "0.0000");

  // The last three numbers form one 96-bit integer, highest word first, here 10^28 - 1. The digits
  // therefore have to be carried across all three words.
  DecimalValue nines{false, 0, 0x204FCE5E, 0x3E250261, 0x0FFFFFFF};
  EXPECT_EQ(DumpDecimal(nines), "9999999999999999999999999999");
  // The scale says how many digits follow the point: 125000 with scale 4 is 12.5000, and trailing
  // zeros stay.
  EXPECT_EQ(DumpDecimal(DecimalValue{true, 4, 0, 0, 125000}), "-12.5000");
  EXPECT_EQ(DumpDecimal(DecimalValue{false, 4, 0, 0, 1}), "0.0001");
  // Zero is printed without a minus even when the sign flag is set.
  EXPECT_EQ(DumpDecimal(DecimalValue{true, 4, 0, 0, 0}), "0.0000");
  EXPECT_EQ(DumpDecimal(DecimalValue{false, 0, 0, 0, 12}), "12");

  GuidValue guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
  // The first three groups print as numbers. The eight bytes follow in array order, with a dash
  // after the second.
  EXPECT_EQ(DumpGuid(guid), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
}

TEST(DumpEncoding, Sha256) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  // One million letters arrive in pieces of 1000 bytes. As 1000 is not a multiple of the 64-byte
  // SHA-256 block, each piece but the block-aligned ones leaves a part block that must be kept for
  // the next Update.
  for (int i = 0; i < 1000; ++i) pieces.Update(std::string(1000, 'a'));
  EXPECT_EQ(pieces.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(DumpEncoding, JsonStringsKeepEveryUnit) {
  // The raw literal leaves the backslashes for the JSON parser. The second string has a surrogate
  // pair and a lone half as escapes, the third has the characters directly as UTF-8.
  Json parsed = Json::Parse(R"(["a\"\\\n\u0000b", "\ud83d\ude00 \uD800", "😀Ü", 12, -3.5e2])");
  ASSERT_EQ(parsed.items.size(), 5u);
  // The length is given because the text holds a NUL, at which the constructor would otherwise
  // stop.
  EXPECT_EQ(parsed.items[0].string, std::u16string(u"a\"\\\n\0b", 6));
  EXPECT_EQ(parsed.items[1].string, u"\U0001F600 \xD800");
  EXPECT_EQ(parsed.items[2].string, u"\U0001F600\u00DC");
  // Numbers keep their spelling and are not converted to -350.
  EXPECT_EQ(parsed.items[4].number, "-3.5e2");
  // The round trip covers the writer as well: the NUL and the lone half must come back as the same
  // units.
  EXPECT_EQ(Json::Parse(parsed.ToString()), parsed);
  EXPECT_THROW(Json::Parse(R"({"a": 1,})"), std::runtime_error);
  EXPECT_THROW(Json::Parse(R"("open)"), std::runtime_error);
}

// The comparison itself, on an in-memory database and a hand-written dump:
// equal data gives no difference, and each kind of change is found.
const char kSmallDump[] = R"({"file": "small.mdb", "format": "V2000", "tables": [
  {"name": "MSysObjects", "system": true},
  {"name": "t", "system": false, "rowCount": 2,
   "fields": [
    {"name": "id", "columnNumber": 0, "ordinal": 0, "type": 4, "typeName": "LONG", "size": 4,
     "autoIncrement": true, "fixedLength": true, "required": true, "nullableFlag": true,
     "allowZeroLength": false, "defaultValue": "", "validationRule": "", "validationText": ""},
    {"name": "memo", "columnNumber": 1, "ordinal": 1, "type": 12, "typeName": "MEMO", "size": 0,
     "autoIncrement": false, "fixedLength": false, "required": false, "nullableFlag": true,
     "allowZeroLength": true, "defaultValue": "\"x\"", "validationRule": "", "validationText": "",
     "description": "long text"},
    {"name": "d", "columnNumber": 2, "ordinal": 2, "type": 8, "typeName": "SHORT_DATE_TIME",
     "size": 8, "autoIncrement": false, "fixedLength": true, "required": false,
     "nullableFlag": true, "allowZeroLength": false, "defaultValue": "", "validationRule": "",
     "validationText": ""},
    {"name": "n", "columnNumber": 3, "ordinal": 3, "type": 20, "typeName": "NUMERIC", "size": 16,
     "precision": 18, "scale": 4, "autoIncrement": false, "fixedLength": true, "required": false,
     "nullableFlag": true, "allowZeroLength": false, "defaultValue": "", "validationRule": "",
     "validationText": ""},
    {"name": "bin", "columnNumber": 4, "ordinal": 4, "type": 11, "typeName": "OLE", "size": 0,
     "autoIncrement": false, "fixedLength": false, "required": false, "nullableFlag": true,
     "allowZeroLength": false, "defaultValue": "", "validationRule": "", "validationText": ""}
   ],
   "indexes": [
    {"name": "PrimaryKey", "primary": true, "unique": true, "foreign": false,
     "ignoreNulls": false, "required": true, "fields": [{"name": "id", "descending": false}]},
    {"name": "by_d", "primary": false, "unique": false, "foreign": false, "ignoreNulls": true,
     "required": false, "fields": [{"name": "d", "descending": true}, {"name": "id", "descending": false}]}
   ],
   "rows": [
    [1, "abc", "1899-12-29 12:00:00.000", "-12.5000", "00ff"],
    [2, {"len": 2001, "sha256": "SHA", "head": "HEAD"}, null, null, {"len": 300, "sha256": "BINSHA"}]
   ]}
]})";

// Builds the same two tables twice, as a MemoryDatabase and as the parsed dump text, so a change
// to one side must be made on the other too.
struct SmallDatabase {
  std::u16string long_text;
  std::vector<uint8_t> long_bytes;
  source::MemoryDatabase database;
  Json dump;

  SmallDatabase() {
    // 2001 units cycling through a to z. Plain ASCII lets the head below be copied unit by unit
    // into a narrow string.
    for (int i = 0; i < 2001; ++i) long_text.push_back(static_cast<char16_t>(u'a' + i % 26));
    for (int i = 0; i < 300; ++i) long_bytes.push_back(static_cast<uint8_t>(i * 7));
    std::string text = kSmallDump;
    Sha256 text_sha;
    // The dump's hash of a text covers its UTF-16LE bytes, not UTF-8.
    text_sha.UpdateUtf16Le(long_text);
    Sha256 bytes_sha;
    bytes_sha.Update(long_bytes);
    // The quotes are part of the search, so "SHA" cannot match inside "BINSHA" or "sha256". The
    // lengths 5, 8 and 6 count them too. All three replacements must come before the parse.
    text.replace(text.find("\"SHA\""), 5, "\"" + text_sha.HexDigest() + "\"");
    text.replace(text.find("\"BINSHA\""), 8, "\"" + bytes_sha.HexDigest() + "\"");
    std::string head(long_text.begin(), long_text.begin() + 100);
    text.replace(text.find("\"HEAD\""), 6, "\"" + head + "\"");
    dump = Json::Parse(text);

    source::TableDef system;
    system.name = u"MSysObjects";
    system.system = true;
    database.AddTable(system);

    source::TableDef t;
    t.name = u"t";
    // Appends a field with the properties that differ for each column. The code after each call
    // sets the rest through t.fields by position, so the order of the calls matters.
    auto field = [&](std::u16string name, int type, int32_t size, int column) {
      source::FieldDef def;
      def.name = std::move(name);
      def.type = type;
      def.size = size;
      def.column_number = column;
      def.fixed_length = type != source::dbMemo && type != source::dbLongBinary;
      t.fields.push_back(def);
      return &t.fields.back();
    };
    field(u"id", source::dbLong, 4, 0);
    t.fields[0].attributes = source::dbAutoIncrField;
    t.fields[0].required = true;
    field(u"memo", source::dbMemo, 0, 1);
    t.fields[1].allow_zero_length = true;
    t.fields[1].default_value = u"\"x\"";
    t.fields[1].description = u"long text";
    field(u"d", source::dbDate, 8, 2);
    field(u"n", source::dbDecimal, 16, 3);
    t.fields[3].precision = 18;
    t.fields[3].scale = 4;
    field(u"bin", source::dbLongBinary, 0, 4);
    // The five flags stand in the order primary, unique, foreign, ignoreNulls, required, as in the
    // dump text.
    t.indexes.push_back({u"PrimaryKey", true, true, false, false, true, {{u"id", false}}});
    t.indexes.push_back(
        {u"by_d", false, false, false, true, false, {{u"d", true}, {u"id", false}}});
    source::MemoryTable& table = database.AddTable(t);
    // The cells follow the order of the fields. -1.5 is the dump's 1899-12-29 12:00, and 125000
    // with scale 4 and a minus is its -12.5000.
    table.rows.push_back({MemoryCell::Long(1), MemoryCell::Text(u"abc"), MemoryCell::Date(-1.5),
                          MemoryCell::Decimal(DecimalValue{true, 4, 0, 0, 125000}),
                          MemoryCell::Binary({0x00, 0xFF})});
    table.rows.push_back({MemoryCell::Long(2), MemoryCell::Text(long_text), MemoryCell::Null(),
                          MemoryCell::Null(), MemoryCell::Binary(long_bytes)});
    // Neither long value is a multiple of 7 long, so the last piece is a short one.
    database.set_chunking(100, 7);  // long values arrive in pieces of 7
  }
};

TEST(CompareWithDump, EqualDataHasNoDifference) {
  SmallDatabase small;
  std::vector<Difference> differences = CompareWithDump(small.database, small.dump);
  std::string all;
  // Collects all differences first, so that one failed run shows the whole list.
  for (const Difference& d : differences) all += "\n" + Describe(d);
  EXPECT_TRUE(differences.empty()) << all;
}

TEST(CompareWithDump, FindsEachKindOfChange) {
  struct Case {
    const char* from;
    const char* to;
    const char* aspect;
  };
  // Each edit must touch one property only and leave valid JSON, which is why the first one also
  // removes the comma. Changing -12.5000 to -12.5 keeps the number but must still be found, since
  // values are compared as text.
  const Case kCases[] = {
      {R"({"name": "MSysObjects", "system": true},)", "", "catalogue"},
      {R"("1899-12-29 12:00:00.000")", R"("1899-12-28 12:00:00.000")", "value d row 1"},
      {R"("-12.5000")", R"("-12.5")", "value n row 1"},
      {R"("00ff")", R"("00fe")", "value bin row 1"},
      {R"("rowCount": 2)", R"("rowCount": 3)", "row count"},
      {R"("autoIncrement": true)", R"("autoIncrement": false)", "field id autoIncrement"},
      {R"("description": "long text")", R"("description": "other")", "field memo description"},
      {R"("precision": 18)", R"("precision": 19)", "field n precision"},
      {R"({"name": "d", "descending": true})", R"({"name": "d", "descending": false})",
       "index by_d fields"},
      {R"("ignoreNulls": true)", R"("ignoreNulls": false)", "index by_d ignoreNulls"},
  };
  for (const Case& c : kCases) {
    SmallDatabase small;
    std::string text = kSmallDump;
    // The long-value placeholders of row 2 stay unresolved in the changed
    // text, so row 2 is taken from the resolved dump.
    size_t at = text.find(c.from);
    // Stops here if the dump text no longer holds the pattern, because replace would throw at
    // npos.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string_view(c.from).size(), c.to);
    Json changed = Json::Parse(text);
    for (auto& [key, tables] : changed.members) {
      if (key != "tables") continue;
      for (Json& table : tables.items) {
        // Looks the table up by name, since the catalogue case removes the entry before it and
        // shifts its position. The unchanged dump still has it at position 1.
        if (table.At("name").string != u"t") continue;
        for (auto& [name, rows] : table.members) {
          if (name == "rows") rows.items[1] = small.dump.At("tables").items[1].At("rows").items[1];
        }
      }
    }
    std::vector<Difference> differences = CompareWithDump(small.database, changed);
    // Exactly one difference shows that a change is found and causes no further reports. It also
    // guards the access to the first element below.
    ASSERT_EQ(differences.size(), 1u) << c.aspect;
    EXPECT_EQ(differences[0].aspect, c.aspect);
  }
}

}  // namespace
}  // namespace mivo::testing
