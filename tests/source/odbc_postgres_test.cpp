// The ODBC source against PostgreSQL's ODBC driver (odbc-postgresql) and a
// private server the test starts in a temporary folder.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "source/odbc/odbc_database.h"
#include "source/text_utf.h"
#include "support/odbc_env.h"
#include "support/test_support.h"

namespace mivo::source {
namespace {

// Starts one PostgreSQL server for the whole suite, runs this script on it once, and reads the
// result back through the ODBC source. SetUpTestSuite leaves its outcome in three static members,
// and SetUp turns them into a skip when drivers are missing or a failure when the server or the
// script did not work. The tests then check the catalogue, the values, the streamed long values,
// the error texts and the naming of tables across schemas. They only read, so they can share the
// data and run in any order.
constexpr const char* kSchemaSql = R"(
CREATE TABLE products (
  id serial PRIMARY KEY,
  name varchar(40) NOT NULL DEFAULT 'it''s',
  code char(6),
  in_stock boolean NOT NULL DEFAULT true,
  qty smallint,
  price numeric(10,2),
  cost numeric(19,4),
  weight real,
  ratio double precision,
  added date,
  updated timestamp DEFAULT now(),
  opens time,
  notes text,
  picture bytea
);
CREATE UNIQUE INDEX products_code ON products (code);
CREATE INDEX products_name_qty ON products (name, qty DESC);
INSERT INTO products (name, code, in_stock, qty, price, cost, weight, ratio, added, updated,
                      opens, notes, picture)
  VALUES ('Grüße ''quoted''', 'AB-1', false, -3, -12.50, 1234.5678, 0.25, 1e100, '1899-12-29',
          '2001-02-03 14:05:06', '08:30:00', repeat('ab€', 50000), decode(repeat('00ff', 100000), 'hex'));
INSERT INTO products (name) VALUES ('plain');
CREATE INDEX products_lower_name ON products (lower(name));
CREATE TABLE secret (id integer);
CREATE SCHEMA archive;
CREATE TABLE archive.tags (tag varchar(10));
CREATE TABLE public.tags (tag varchar(10));
CREATE TABLE no_columns ();
INSERT INTO no_columns DEFAULT VALUES;
INSERT INTO no_columns DEFAULT VALUES;
CREATE ROLE reader LOGIN PASSWORD 'Rd-pass-42';
GRANT SELECT ON products TO reader;
)";

// The statics belong to the suite, not to one test: SetUpTestSuite allocates them and
// TearDownTestSuite deletes them.
class OdbcPostgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new testing::OdbcConfig();
    // With drivers missing no server is started and failure_ stays empty; SetUp then skips each
    // test.
    if (!config_->missing().empty()) return;
    // Ownership passes to the raw static pointer. On a null result failure_ is what SetUp prints
    // as the reason.
    server_ = testing::PostgresServer::Start(failure_).release();
    // An empty string from Run means the script went through; other text makes SetUp fail each
    // test with it.
    if (server_ != nullptr) failure_ = server_->Run(kSchemaSql);
  }
  static void TearDownTestSuite() {
    // The server goes before the configuration, the reverse of the order in which they were made.
    // Deleting a null server after a skipped or failed start does nothing.
    delete server_;
    server_ = nullptr;
    delete config_;
    config_ = nullptr;
  }
  void SetUp() override {
    // This has to come before the assertions: without drivers server_ is null, and the test would
    // fail instead of being skipped.
    if (!config_->missing().empty()) GTEST_SKIP() << "missing ODBC drivers: " << config_->missing();
    ASSERT_NE(server_, nullptr) << failure_;
    ASSERT_EQ(failure_, "");
  }

  static std::unique_ptr<Database> Open(const std::string& extra = "") {
    return OpenOdbcDatabase(FromUtf8(server_->ConnectString() + extra), {});
  }

  // Throws for an unknown name rather than returning a marker such as -1, so no bad index reaches
  // Table().
  static int Position(Database& database, std::u16string_view name) {
    for (int i = 0; i < database.TableCount(); ++i) {
      if (database.TableName(i) == name) return i;
    }
    throw std::runtime_error("no table " + ToUtf8(name));
  }

  static testing::OdbcConfig* config_;
  static testing::PostgresServer* server_;
  static std::string failure_;
};

testing::OdbcConfig* OdbcPostgres::config_ = nullptr;
testing::PostgresServer* OdbcPostgres::server_ = nullptr;
std::string OdbcPostgres::failure_;

TEST_F(OdbcPostgres, CatalogueAndValuesThroughTheDriver) {
  std::unique_ptr<Database> database = Open();
  const TableDef& def = database->Table(Position(*database, u"products"));

  struct FieldCase {
    const char16_t* name;
    int type;
    int32_t size;
    bool required;
    const char16_t* default_value;
  };
  // The rows follow the column order of CREATE TABLE, since the loop below pairs them by position.
  // The two numeric columns part ways: numeric(10,2) stays a decimal, while numeric(19,4) becomes
  // currency. The unbounded text and bytea columns have size 0, and the quoted default 'it''s'
  // arrives in double quotes with its inner quote single again.
  const FieldCase kFields[] = {
      {u"id", dbLong, 4, true, u""},  // the sequence call is the auto-number
      {u"name", dbText, 40, true, u"\"it's\""},
      {u"code", dbText, 6, false, u""},
      {u"in_stock", dbBoolean, 1, true, u"true"},
      {u"qty", dbInteger, 2, false, u""},
      {u"price", dbDecimal, 16, false, u""},
      {u"cost", dbCurrency, 8, false, u""},
      {u"weight", dbSingle, 4, false, u""},
      {u"ratio", dbDouble, 8, false, u""},
      {u"added", dbDate, 8, false, u""},
      {u"updated", dbDate, 8, false, u"now()"},
      {u"opens", dbTime, 8, false, u""},
      {u"notes", dbMemo, 0, false, u""},
      {u"picture", dbLongBinary, 0, false, u""},
  };
  // Stops the test on a different count, because the loop indexes def.fields with the positions of
  // kFields.
  ASSERT_EQ(def.fields.size(), std::size(kFields));
  for (size_t i = 0; i < std::size(kFields); ++i) {
    SCOPED_TRACE(ToUtf8(kFields[i].name));
    EXPECT_EQ(def.fields[i].name, kFields[i].name);
    EXPECT_EQ(def.fields[i].type, kFields[i].type);
    EXPECT_EQ(def.fields[i].size, kFields[i].size);
    EXPECT_EQ(def.fields[i].required, kFields[i].required);
    EXPECT_EQ(def.fields[i].default_value, kFields[i].default_value);
    // The serial column at position 0 must carry the auto-number flag and the other columns must
    // not.
    EXPECT_EQ((def.fields[i].attributes & dbAutoIncrField) != 0, i == 0);
  }
  EXPECT_TRUE(def.fields[2].fixed_length);

  // The index over lower(name) names no field and is left out.
  ASSERT_EQ(def.indexes.size(), 3u);
  EXPECT_TRUE(def.indexes[0].primary);
  EXPECT_EQ(def.indexes[0].name, u"products_pkey");
  // The primary key is expected at position 0, but the order of the other two is left open, so
  // they are told apart by name.
  for (size_t i = 1; i < 3; ++i) {
    const IndexDef& index = def.indexes[i];
    EXPECT_FALSE(index.primary);
    if (index.name == u"products_code") {
      EXPECT_TRUE(index.unique);
    } else {
      EXPECT_EQ(index.name, u"products_name_qty");
      EXPECT_FALSE(index.unique);
      ASSERT_EQ(index.fields.size(), 2u);
      EXPECT_EQ(index.fields[0].name, u"name");
      EXPECT_EQ(index.fields[1].name, u"qty");
      EXPECT_TRUE(index.fields[1].descending);
    }
  }

  std::unique_ptr<Recordset> records = database->OpenRecordset(u"products");
  ASSERT_TRUE(records->MoveNext());
  // A serial column counts from 1, so the first inserted row has id 1 and the second id 2.
  EXPECT_EQ(records->GetValue(0).long_integer, 1);
  EXPECT_EQ(records->GetValue(1).text, u"Grüße 'quoted'");
  EXPECT_EQ(records->GetValue(2).text, u"AB-1  ");  // char(6) is padded
  EXPECT_FALSE(records->GetValue(3).boolean);
  EXPECT_EQ(records->GetValue(4).integer, -3);
  Value price = records->GetValue(5);
  ASSERT_EQ(price.kind, ValueKind::Decimal);
  EXPECT_TRUE(price.decimal.negative);
  // The decimal keeps sign, magnitude and scale apart: -12.50 is negative, 1250 and 2, as 1250 /
  // 10^2 = 12.50.
  EXPECT_EQ(price.decimal.lo, 1250u);
  EXPECT_EQ(price.decimal.scale, 2);
  // Currency is an integer of ten-thousandths: 1234.5678 * 10,000 = 12,345,678.
  EXPECT_EQ(records->GetValue(6).currency, 12345678);
  EXPECT_EQ(records->GetValue(7).single, 0.25f);
  EXPECT_EQ(records->GetValue(8).dbl, 1e100);
  // Day 0 is 1899-12-30, so the day before it is -1.
  EXPECT_DOUBLE_EQ(records->GetValue(9).date, -1.0);
  // 2001-02-03 is day 36925, and 14:05:06 is 14 * 3600 + 5 * 60 + 6 = 50,706 seconds of the day's
  // 86,400.
  EXPECT_DOUBLE_EQ(records->GetValue(10).date, 36925.0 + 50706.0 / 86400.0);
  // A time without a date is just the fraction of a day: 08:30 is 8.5 of 24 hours.
  EXPECT_DOUBLE_EQ(records->GetValue(11).date, 8.5 / 24.0);

  Value notes = records->GetValue(12);
  // A chunked value is fetched with ReadLongText or ReadLongBinary. The fields are read from left
  // to right here, notes before picture, because a long value can't be read once a later field
  // was.
  ASSERT_TRUE(notes.chunked);
  std::u16string text;
  records->ReadLongText(12, [&](std::u16string_view piece) { text.append(piece); });
  // Sizes count UTF-16 units: 'ab€' is three units, and 50,000 repeats make 150,000. In UTF-8 it
  // would be five bytes each, 250,000 in all.
  ASSERT_EQ(text.size(), 150000u);
  EXPECT_EQ(text.substr(0, 6), u"ab€ab€");
  EXPECT_EQ(text.find_first_not_of(u"ab€"), std::u16string::npos);

  Value picture = records->GetValue(13);
  ASSERT_TRUE(picture.chunked);
  size_t bytes = 0;
  bool pattern = true;
  records->ReadLongBinary(13, [&](std::span<const uint8_t> piece) {
    // The counter lives outside the callback, so the alternation of 00 and FF carries on across
    // pieces of odd length. After a mismatch the && no longer evaluates bytes++, so the count
    // stops there: a wrong byte at index 4 leaves bytes at 5.
    for (uint8_t byte : piece) pattern = pattern && byte == ((bytes++ % 2) ? 0xFF : 0x00);
  });
  // 100,000 repeats of the two bytes 00 FF.
  EXPECT_EQ(bytes, 200000u);
  EXPECT_TRUE(pattern);

  ASSERT_TRUE(records->MoveNext());
  EXPECT_EQ(records->GetValue(0).long_integer, 2);
  // The second INSERT gives just a name, so this value comes from the column's DEFAULT true, while
  // notes and picture, which have no default, are null.
  EXPECT_TRUE(records->GetValue(3).boolean);  // the default
  EXPECT_TRUE(records->GetValue(12).IsNull());
  EXPECT_TRUE(records->GetValue(13).IsNull());
  EXPECT_FALSE(records->MoveNext());
}

TEST_F(OdbcPostgres, LoginAndQueryFailuresNeverShowThePassword) {
  // A wrong password is refused with the server's diagnostic.
  try {
    // The password goes in as a separate PWD item after the role's own connect string, so the
    // error text can be searched for it.
    OpenOdbcDatabase(FromUtf8(server_->ConnectString("reader") + ";PWD=Wrong-pass-17"), {});
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const SourceError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("connecting failed: [08001]"), std::string::npos) << message;
    EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
    EXPECT_EQ(message.find("Wrong-pass-17"), std::string::npos) << message;
  }

  // The right one connects; a table the role may not read fails when its
  // records are opened, mid-run.
  std::unique_ptr<Database> database =
      OpenOdbcDatabase(FromUtf8(server_->ConnectString("reader") + ";PWD={Rd-pass-42}"), {});
  // Reading the granted table first shows that the login works, so the failure below comes from
  // the right on the table and not from the connection.
  EXPECT_NO_THROW(database->OpenRecordset(u"products"));
  try {
    database->OpenRecordset(u"secret");
    ADD_FAILURE() << "read a table without the right to";
  } catch (const SourceError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("[42501]"), std::string::npos) << message;
    EXPECT_NE(message.find("permission denied"), std::string::npos) << message;
    // The password was passed in braces, but the search is for the bare text, so it would be found
    // in the message with or without them.
    EXPECT_EQ(message.find("Rd-pass-42"), std::string::npos) << message;
  }
}

TEST_F(OdbcPostgres, SchemasAndTablesWithoutColumns) {
  std::unique_ptr<Database> database = Open();
  std::vector<std::u16string> names;
  for (int i = 0; i < database->TableCount(); ++i) names.push_back(database->TableName(i));
  // A name two schemas hold is shown with its schema, the other names alone.
  const std::vector<std::u16string> expected = {u"archive_tags", u"no_columns", u"products",
                                                u"secret", u"public_tags"};
  // Comparing multisets leaves the order of the tables open, yet a table listed twice or left out
  // still fails.
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()),
            std::multiset<std::u16string>(expected.begin(), expected.end()));
  EXPECT_EQ(database->Table(Position(*database, u"archive_tags")).fields.at(0).name, u"tag");

  const TableDef& empty = database->Table(Position(*database, u"no_columns"));
  EXPECT_TRUE(empty.fields.empty());
  std::unique_ptr<Recordset> records = database->OpenRecordset(u"no_columns");
  // PostgreSQL allows a table without columns, and its rows still count: the two INSERT ...
  // DEFAULT VALUES must give two records with no fields in them.
  EXPECT_EQ(records->FieldCount(), 0);
  int rows = 0;
  while (records->MoveNext()) ++rows;
  EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace mivo::source
