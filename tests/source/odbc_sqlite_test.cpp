// The ODBC source against SQLite's ODBC driver (libsqliteodbc), configured
// by odbcinst.ini/odbc.ini files of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "source/odbc/odbc_database.h"
#include "source/text_utf.h"
#include "support/odbc_env.h"
#include "support/test_support.h"

namespace mivo::source {
namespace {

namespace fs = std::filesystem;

// Builds a small SQLite database for each test and reads it back through the ODBC source. This
// script makes the shop tables, with one full and one mostly null order; two tests add a file of
// their own for long values and for failures. The fixture's SetUp writes the file into the
// configuration's folder, Open connects to it, and TableNamed finds a definition by name. The
// tests check how declared types become fields and values, how long values are streamed, what
// views and data source names do, that reading leaves the file as it was, and what errors say.
constexpr const char* kShopSql = R"(
CREATE TABLE customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR(40) NOT NULL DEFAULT 'it''s',
  city NCHAR(20),
  active BIT NOT NULL DEFAULT 1,
  born DATE,
  notes TEXT
);
CREATE UNIQUE INDEX customers_name_city ON customers (name, city);
CREATE TABLE orders (
  order_no INTEGER NOT NULL,
  line SMALLINT NOT NULL,
  customer_id INTEGER NOT NULL,
  qty TINYINT,
  price DECIMAL(10,2),
  total NUMERIC(19,4),
  weight REAL,
  placed TIMESTAMP,
  ship_time TIME,
  photo BLOB,
  code VARBINARY(8),
  PRIMARY KEY (order_no, line)
);
CREATE INDEX orders_customer ON orders (customer_id);
CREATE VIEW big_orders AS SELECT order_no FROM orders WHERE qty > 10;
INSERT INTO customers VALUES (1, 'O''Brien', 'Zürich', 1, '1890-05-06', 'line one
line two \ back');
INSERT INTO customers VALUES (2, '日本 😀', NULL, 0, NULL, NULL);
INSERT INTO orders VALUES (17, 1, 1, 12, -12.50, 1234.5678, 0.5, '2001-02-03 14:05:06',
  '23:59:59', x'00FF10', x'CAFE');
INSERT INTO orders VALUES (17, 2, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
)";

// GoogleTest makes a new fixture object for each test, so config_ and file_ are fresh each time. A
// test can add a data source or a second file without disturbing the others.
class OdbcSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also keeps SetUp from building a database no driver could open.
    if (!config_.missing().empty()) GTEST_SKIP() << "missing ODBC drivers: " << config_.missing();
    file_ = config_.dir() / "shop.db";
    ASSERT_EQ(testing::MakeSqliteDatabase(file_, kShopSql), "");
  }

  std::unique_ptr<Database> Open(const OdbcOpenOptions& options = {}) {
    return OpenOdbcDatabase(FromUtf8("DRIVER=SQLite3;DATABASE=" + file_.string()), options);
  }

  // The reference comes from the Database, so that object has to outlive its use. An unknown name
  // throws instead of returning an empty definition.
  static const TableDef& TableNamed(Database& database, std::u16string_view name) {
    for (int i = 0; i < database.TableCount(); ++i) {
      if (database.TableName(i) == name) return database.Table(i);
    }
    throw std::runtime_error("no table " + ToUtf8(name));
  }

  testing::OdbcConfig config_;
  fs::path file_;
};

TEST_F(OdbcSqlite, CatalogueShowsTablesFieldsAndKeysAsJetWould) {
  std::unique_ptr<Database> database = Open();
  // The AUTOINCREMENT column makes SQLite create its own sqlite_sequence table, and the script
  // adds a view; neither may be counted by default.
  ASSERT_EQ(database->TableCount(), 2);  // no view, no sqlite_sequence
  EXPECT_EQ(database->TableName(0), u"customers");
  EXPECT_EQ(database->TableName(1), u"orders");

  struct FieldCase {
    const char16_t* name;
    int type;
    int32_t size;
    bool required;
    const char16_t* default_value;
    bool auto_increment;
  };
  // The id is an auto-number but not required, because its declaration has no NOT NULL; order_no
  // in the other table has one and is required. The default 'it''s' is expected in double quotes
  // with the inner quote single again.
  const FieldCase kCustomers[] = {
      {u"id", dbLong, 4, false, u"", true},
      {u"name", dbText, 40, true, u"\"it's\"", false},
      {u"city", dbText, 20, false, u"", false},
      {u"active", dbBoolean, 1, true, u"1", false},
      {u"born", dbDate, 8, false, u"", false},
      {u"notes", dbMemo, 0, false, u"", false},
  };
  // Integers are sized by their declared type: TINYINT gives a byte field, SMALLINT a 2-byte one
  // and INTEGER a 4-byte one. DECIMAL(10,2) stays a decimal, while NUMERIC(19,4) becomes currency.
  const FieldCase kOrders[] = {
      {u"order_no", dbLong, 4, true, u"", false},
      {u"line", dbInteger, 2, true, u"", false},
      {u"customer_id", dbLong, 4, true, u"", false},
      {u"qty", dbByte, 1, false, u"", false},
      {u"price", dbDecimal, 16, false, u"", false},
      {u"total", dbCurrency, 8, false, u"", false},
      {u"weight", dbDouble, 8, false, u"", false},  // SQLite's REAL is 8 bytes
      {u"placed", dbDate, 8, false, u"", false},
      {u"ship_time", dbTime, 8, false, u"", false},
      {u"photo", dbLongBinary, 0, false, u"", false},
      {u"code", dbVarBinary, 8, false, u"", false},
  };
  // In the tuples the two arrays decay to pointers, which gives both the same type despite their
  // different lengths. The length is lost that way, so it travels along as count.
  for (auto [table, cases, count] :
       {std::tuple{u"customers", kCustomers, std::size(kCustomers)},
        std::tuple{u"orders", kOrders, std::size(kOrders)}}) {
    const TableDef& def = TableNamed(*database, table);
    ASSERT_EQ(def.fields.size(), count) << ToUtf8(table);
    for (size_t i = 0; i < count; ++i) {
      const FieldDef& field = def.fields[i];
      const FieldCase& expected = cases[i];
      SCOPED_TRACE(ToUtf8(expected.name));
      EXPECT_EQ(field.name, expected.name);
      EXPECT_EQ(field.type, expected.type);
      EXPECT_EQ(field.size, expected.size);
      EXPECT_EQ(field.required, expected.required);
      EXPECT_EQ(field.default_value, expected.default_value);
      EXPECT_EQ((field.attributes & dbAutoIncrField) != 0, expected.auto_increment);
    }
  }
  const TableDef& orders = TableNamed(*database, u"orders");
  // Field 4 is price, declared DECIMAL(10,2): precision 10 and scale 2 have to survive next to the
  // storage size of 16.
  EXPECT_EQ(orders.fields[4].precision, 10);
  EXPECT_EQ(orders.fields[4].scale, 2);

  // The primary key comes first, then the driver's indexes.
  ASSERT_EQ(orders.indexes.size(), 2u);
  EXPECT_TRUE(orders.indexes[0].primary);
  EXPECT_TRUE(orders.indexes[0].unique);
  // The order of the key fields matters: they follow PRIMARY KEY (order_no, line).
  ASSERT_EQ(orders.indexes[0].fields.size(), 2u);
  EXPECT_EQ(orders.indexes[0].fields[0].name, u"order_no");
  EXPECT_EQ(orders.indexes[0].fields[1].name, u"line");
  EXPECT_EQ(orders.indexes[1].name, u"orders_customer");
  EXPECT_FALSE(orders.indexes[1].primary);
  EXPECT_FALSE(orders.indexes[1].unique);

  const TableDef& customers = TableNamed(*database, u"customers");
  // SQLite makes no separate index for an INTEGER PRIMARY KEY, yet the key must appear as an index
  // beside the one created by name.
  ASSERT_EQ(customers.indexes.size(), 2u);
  EXPECT_TRUE(customers.indexes[0].primary);
  ASSERT_EQ(customers.indexes[0].fields.size(), 1u);
  EXPECT_EQ(customers.indexes[0].fields[0].name, u"id");
  EXPECT_EQ(customers.indexes[1].name, u"customers_name_city");
  EXPECT_TRUE(customers.indexes[1].unique);
  EXPECT_FALSE(customers.indexes[1].primary);
}

TEST_F(OdbcSqlite, RecordsComeAsTheValueKindsOfJet) {
  std::unique_ptr<Database> database = Open();
  std::unique_ptr<Recordset> records = database->OpenRecordset(u"orders");
  ASSERT_TRUE(records->MoveNext());
  ASSERT_EQ(records->FieldCount(), 11);
  EXPECT_EQ(records->FieldType(5), dbCurrency);

  // In this test the kind is asserted before the matching member is read, so a value of the wrong
  // kind stops the test at that field.
  Value order_no = records->GetValue(0);
  ASSERT_EQ(order_no.kind, ValueKind::Long);
  EXPECT_EQ(order_no.long_integer, 17);
  Value line = records->GetValue(1);
  ASSERT_EQ(line.kind, ValueKind::Integer);
  EXPECT_EQ(line.integer, 1);
  Value qty = records->GetValue(3);
  ASSERT_EQ(qty.kind, ValueKind::Byte);
  EXPECT_EQ(qty.byte, 12);
  Value price = records->GetValue(4);
  ASSERT_EQ(price.kind, ValueKind::Decimal);
  EXPECT_TRUE(price.decimal.negative);
  // Compares the number and not its digits, because SQLite does not keep the trailing zero of
  // -12.50: 125 with scale 1 and 1250 with scale 2 both give 12.5. The sign is checked apart, as
  // lo holds the magnitude.
  EXPECT_EQ(price.decimal.lo * std::pow(10, -price.decimal.scale), 12.5);
  Value total = records->GetValue(5);
  ASSERT_EQ(total.kind, ValueKind::Currency);
  // 1234.5678 in ten-thousandths, with no rounding left over from SQLite's floating-point storage.
  EXPECT_EQ(total.currency, 12345678);
  Value weight = records->GetValue(6);
  ASSERT_EQ(weight.kind, ValueKind::Double);
  EXPECT_EQ(weight.dbl, 0.5);
  Value placed = records->GetValue(7);
  ASSERT_EQ(placed.kind, ValueKind::Date);
  // The day number of 2001-02-03 plus 50,706 seconds as a fraction of a day.
  EXPECT_DOUBLE_EQ(placed.date, 36925.0 + (14 * 3600 + 5 * 60 + 6) / 86400.0);
  Value ship_time = records->GetValue(8);
  // The field's type is dbTime, but its values come as Date, holding just the fraction of the day.
  ASSERT_EQ(ship_time.kind, ValueKind::Date);
  // 23:59:59 is second 86,399 of 86,400, so the result stays just below 1.
  EXPECT_DOUBLE_EQ(ship_time.date, 86399.0 / 86400.0);
  Value photo = records->GetValue(9);
  ASSERT_EQ(photo.kind, ValueKind::Binary);
  // The value starts with a zero byte, so handling it as a terminated string would lose it. It is
  // short enough to come whole in bytes, without streaming.
  EXPECT_EQ(std::vector<uint8_t>(photo.bytes.begin(), photo.bytes.end()),
            (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
  // An earlier field can be read again.
  EXPECT_EQ(records->GetValue(0).long_integer, 17);

  ASSERT_TRUE(records->MoveNext());
  // Positions 3 to 10 are the nullable columns of the second order, so null is tried for byte,
  // decimal, currency, double, date, time and both binary types.
  for (int position : {3, 4, 5, 6, 7, 8, 9, 10}) {
    EXPECT_TRUE(records->GetValue(position).IsNull()) << position;
  }
  EXPECT_FALSE(records->MoveNext());
  // Asking again after the end must give false once more, neither an error nor a restart.
  EXPECT_FALSE(records->MoveNext());

  std::unique_ptr<Recordset> customers = database->OpenRecordset(u"customers");
  ASSERT_TRUE(customers->MoveNext());
  Value name = customers->GetValue(1);
  ASSERT_EQ(name.kind, ValueKind::Text);
  EXPECT_EQ(name.text, u"O'Brien");
  EXPECT_EQ(customers->GetValue(2).text, u"Zürich");
  Value active = customers->GetValue(3);
  ASSERT_EQ(active.kind, ValueKind::Boolean);
  EXPECT_TRUE(active.boolean);
  Value born = customers->GetValue(4);
  ASSERT_EQ(born.kind, ValueKind::Date);
  // From 1890-05-06 to day 0, 1899-12-30, there are 3,525 days, hence the negative number.
  EXPECT_DOUBLE_EQ(born.date, -3525.0);  // 1890-05-06, before Jet's zero date
  // The script holds a real line break and a single backslash inside the literal; both must arrive
  // unchanged.
  EXPECT_EQ(customers->GetValue(5).text, u"line one\nline two \\ back");
  ASSERT_TRUE(customers->MoveNext());
  EXPECT_EQ(customers->GetValue(1).text, u"日本 😀");  // a surrogate pair kept
  EXPECT_FALSE(customers->GetValue(3).boolean);
}

TEST_F(OdbcSqlite, LongValuesAreStreamedInBoundedPieces) {
  const fs::path file = config_.dir() / "long.db";
  // 300,000 UTF-16 units with non-BMP characters, and 300,000 bytes.
  ASSERT_EQ(testing::MakeSqliteDatabase(file, R"(
CREATE TABLE docs (id INTEGER, body TEXT, data BLOB, tail TEXT);
INSERT INTO docs VALUES (1, replace(hex(zeroblob(100000)), '00', 'a😀'),
  CAST(replace(hex(zeroblob(100000)), '00', 'xyz') AS BLOB), 'end');
)"),
            "");
  std::unique_ptr<Database> database =
      OpenOdbcDatabase(FromUtf8("DRIVER=SQLite3;DATABASE=" + file.string()), {});
  std::unique_ptr<Recordset> records = database->OpenRecordset(u"docs");
  ASSERT_TRUE(records->MoveNext());

  Value body = records->GetValue(1);
  ASSERT_EQ(body.kind, ValueKind::Text);
  ASSERT_TRUE(body.chunked);  // read as UTF-8: sequences cut between pieces
  std::u16string text;
  size_t largest_piece = 0;
  records->ReadLongText(1, [&](std::u16string_view piece) {
    largest_piece = std::max(largest_piece, piece.size());
    text.append(piece);
  });
  // The hex of 100,000 zero bytes is 100,000 times "00", and each pair is replaced by 'a😀'. That
  // is one unit plus a surrogate pair, so 3 * 100,000 = 300,000 units.
  ASSERT_EQ(text.size(), 300000u);
  EXPECT_LE(largest_piece, 32768u);
  std::u16string expected;
  for (int i = 0; i < 100000; ++i) expected += u"a😀";
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing two texts of 300,000
  // units.
  EXPECT_TRUE(text == expected);

  Value data = records->GetValue(2);
  ASSERT_EQ(data.kind, ValueKind::Binary);
  ASSERT_TRUE(data.chunked);
  std::string bytes;
  // Reset, or the maximum of the text pieces would carry over into the binary check.
  largest_piece = 0;
  records->ReadLongBinary(2, [&](std::span<const uint8_t> piece) {
    largest_piece = std::max(largest_piece, piece.size());
    bytes.append(piece.begin(), piece.end());
  });
  ASSERT_EQ(bytes.size(), 300000u);
  // The same amount of memory as the text limit: 32,768 units of two bytes are 65,536 bytes.
  EXPECT_LE(largest_piece, 65536u);
  EXPECT_EQ(bytes.find_first_not_of("xyz"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 6), "xyzxyz");

  // Reading field 3 moves past both long values; the check below depends on this having happened.
  EXPECT_EQ(records->GetValue(3).text, u"end");
  // Its rest is gone once a later field was read.
  EXPECT_THROW(records->ReadLongText(1, [](std::u16string_view) {}), SourceError);
}

TEST_F(OdbcSqlite, ViewsOnlyWhenAskedFor) {
  // Sets this one option and leaves the others at their defaults.
  std::unique_ptr<Database> database = Open({.include_views = true});
  std::vector<std::u16string> names;
  for (int i = 0; i < database->TableCount(); ++i) names.push_back(database->TableName(i));
  EXPECT_NE(std::find(names.begin(), names.end(), u"big_orders"), names.end());
  const TableDef& view = TableNamed(*database, u"big_orders");
  ASSERT_EQ(view.fields.size(), 1u);
  std::unique_ptr<Recordset> records = database->OpenRecordset(u"big_orders");
  ASSERT_TRUE(records->MoveNext());
  // The view keeps orders with qty > 10. The first has 12; the second has a null qty, which does
  // not satisfy the comparison, so a single row is left.
  EXPECT_EQ(records->GetValue(0).long_integer, 17);
  EXPECT_FALSE(records->MoveNext());
}

TEST_F(OdbcSqlite, ADataSourceNameFromOdbcIni) {
  // The entry has to be in place before the connection is opened, as the connect string below
  // carries nothing but the name.
  config_.AddDataSource("mivo_shop", "Driver=SQLite3\nDatabase=" + file_.string());
  std::unique_ptr<Database> database = OpenOdbcDatabase(u"DSN=mivo_shop", {});
  EXPECT_EQ(database->TableCount(), 2);
}

TEST_F(OdbcSqlite, TheSourceFileIsNotChanged) {
  const std::string before = testing::ReadFile(file_);
  // The time is compared as well as the bytes, since writing the same content back would leave the
  // bytes equal.
  const auto modified = fs::last_write_time(file_);
  {
    // The inner block closes the records and the database before the checks, so a write made on
    // closing would be noticed too.
    std::unique_ptr<Database> database = Open();
    for (int i = 0; i < database->TableCount(); ++i) {
      std::unique_ptr<Recordset> records = database->OpenRecordset(database->Table(i).name);
      while (records->MoveNext()) {
        for (int f = 0; f < records->FieldCount(); ++f) records->GetValue(f);
      }
    }
  }
  EXPECT_TRUE(testing::ReadFile(file_) == before);
  EXPECT_EQ(fs::last_write_time(file_), modified);
}

// Every failure is one SourceError with the driver's SQLSTATE and message,
// and never the password.
TEST_F(OdbcSqlite, FailuresGiveTheDiagnosticAndNeverThePassword) {
  // SQLite does not enforce declared types, so it stores 300 in a TINYINT column. The value is
  // refused when it is read, not when it is inserted.
  const fs::path bad = config_.dir() / "bad.db";
  ASSERT_EQ(testing::MakeSqliteDatabase(bad, R"(
CREATE TABLE t (small TINYINT, price DECIMAL(10,2));
INSERT INTO t VALUES (300, 1);
INSERT INTO t VALUES (1, 'abc');
)"),
            "");
  const fs::path text_file = config_.dir() / "notes.txt";
  testing::WriteFile(text_file, "this is not a database, just some text of a good length\n");

  struct Case {
    std::string connect;
    const char* expected;  // in the message
    const char16_t* table;  // read its records, or nullptr
  };
  // A case without a table has to fail on opening. The last case opens normally and fails on its
  // first row, where 300 is above a byte's 255. The password is given both bare and in braces.
  const Case kCases[] = {
      {"DRIVER={No Such Driver};DATABASE=x;PWD=Pw-0ne", "[01000]", nullptr},
      {"DSN=no_such_source;UID=u;PWD=Pw-0ne", "[IM002]", nullptr},
      {"DRIVER=SQLite3;DATABASE=" + text_file.string() + ";PWD={Pw-0ne}", "file is not a database",
       nullptr},
      {"DRIVER=SQLite3;DATABASE=" + bad.string() + ";PWD=Pw-0ne",
       "the value 300 of field 'small' does not fit a Byte field (0 to 255)", u"t"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.connect);
    try {
      std::unique_ptr<Database> database = OpenOdbcDatabase(FromUtf8(c.connect), {});
      // Getting here without a table means the connection worked although it should have failed.
      ASSERT_NE(c.table, nullptr) << "opened";
      std::unique_ptr<Recordset> records = database->OpenRecordset(c.table);
      while (records->MoveNext()) {
        for (int f = 0; f < records->FieldCount(); ++f) records->GetValue(f);
      }
      ADD_FAILURE() << "no error";
    } catch (const SourceError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      EXPECT_TRUE(message.starts_with("ODBC source '")) << message;
      // Searching for the bare password finds it with or without its braces.
      EXPECT_EQ(message.find("Pw-0ne"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace mivo::source
