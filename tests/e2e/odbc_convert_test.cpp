// mivo-convert over ODBC sources: a SQLite database through SQLite's ODBC
// driver and a private PostgreSQL server through PostgreSQL's, compared
// with reviewed scripts under tests/golden.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/odbc_env.h"
#include "support/test_support.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;
using testing::ShellQuote;

// Every common column type, a composite and a single-field primary key, a
// unique and a plain index, an auto-number, defaults, an empty table, and
// values that need escaping.
constexpr const char* kSqliteSource = R"(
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
CREATE TABLE "order notes" (note VARCHAR(10));
CREATE VIEW big_orders AS SELECT order_no FROM orders WHERE qty > 10;
INSERT INTO customers VALUES (1, 'O''Brien', 'Zürich', 1, '1890-05-06', 'line one
line two \ back');
INSERT INTO customers VALUES (2, 'Tab	"quote"', NULL, 0, NULL, NULL);
INSERT INTO orders VALUES (17, 1, 1, 12, -12.50, 1234.5678, 0.5, '2001-02-03 14:05:06',
  '23:59:59', x'410D0A42', x'27');
INSERT INTO orders VALUES (17, 2, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
)";

// The raw string passes backslashes on untouched, so the server itself decodes E'two\nlines' and
// the bytea bytes 00 ff 5c. The second product names only two columns, leaving the rest to
// defaults or NULL. Its updated value is spelled out because the default now() would make the
// script differ on every run.
constexpr const char* kPostgresSource = R"(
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
  updated timestamp NOT NULL DEFAULT now(),
  opens time,
  notes text,
  picture bytea
);
CREATE UNIQUE INDEX products_code ON products (code);
CREATE INDEX products_name_qty ON products (name, qty);
INSERT INTO products (name, code, in_stock, qty, price, cost, weight, ratio, added, updated,
                      opens, notes, picture)
  VALUES ('Grüße ''quoted''', 'AB-1', false, -3, -12.50, 1234.5678, 0.25, 1e100, '1899-12-29',
          '2001-02-03 14:05:06', '08:30:00', E'two\nlines', '\x00ff5c');
INSERT INTO products (name, updated) VALUES ('plain', '2020-01-01 00:00:00');
CREATE TABLE tags (product_id integer NOT NULL, tag varchar(20) NOT NULL,
                   PRIMARY KEY (product_id, tag));
CREATE INDEX tags_tag ON tags (tag);
INSERT INTO tags VALUES (1, 'new'), (2, 'sale');
)";

// An exit_code of -1 means the shell did not exit normally. An empty add or del stands for a
// script that is empty or was never created.
struct Result {
  int exit_code;
  std::string err;
  std::string add;
  std::string del;
};

// Quotes every argument for the shell, which matters here because connect strings contain
// semicolons and braces. The script options are appended last, so callers pass only the
// destination, the source and any flags.
Result Convert(const std::vector<std::string>& args) {
  fs::path dir = testing::TempDir();
  const fs::path add = dir / "add.sql";
  const fs::path del = dir / "del.sql";
  std::string command = ShellQuote(MIVO_CONVERT_BINARY);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " --add-script " + ShellQuote(add.string()) + " --delete-script " +
             ShellQuote(del.string()) + " >/dev/null 2>" + ShellQuote((dir / "err").string());
  int status = std::system(command.c_str());
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile(dir / "err"), "",
                ""};
  // A failed run may leave no script behind, so existence is checked first and the field otherwise
  // stays empty, as the failed-open test expects.
  if (fs::exists(add)) result.add = testing::ReadFile(add);
  if (fs::exists(del)) result.del = testing::ReadFile(del);
  return result;
}

// The golden scripts do not change with the version number.
std::string WithoutVersion(std::string script) {
  const std::string version = std::string("mivo ") + MIVO_VERSION;
  size_t at = script.find(version);
  // Replaces the first occurrence only; a script that does not mention the version passes through
  // unchanged.
  if (at != std::string::npos) script.replace(at, version.size(), "mivo @VERSION@");
  return script;
}

// Uses a non-fatal check, so a test that compares both scripts still reports on the second when
// the first differs. The golden file must hold the @VERSION@ placeholder wherever the script
// states the version.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string expected = testing::ReadFile(testing::GoldenPath(name));
  EXPECT_EQ(testing::FirstDifference(expected, WithoutVersion(actual)), "") << name;
}

class OdbcConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping or failing a fatal assertion in SetUp keeps the test body from running, so the
    // tests can rely on database_ naming a filled database.
    if (!config_.missing().empty()) GTEST_SKIP() << "missing ODBC drivers: " << config_.missing();
    database_ = (config_.dir() / "shop.db").string();
    ASSERT_EQ(testing::MakeSqliteDatabase(database_, kSqliteSource), "");
  }
  std::string Connect() const { return "ODBC;DRIVER=SQLite3;DATABASE=" + database_; }

  // Owns the folder that holds shop.db. GoogleTest builds a new fixture object for each test, so
  // the database is made anew every time.
  testing::OdbcConfig config_;
  std::string database_;
};

TEST_F(OdbcConvert, SqliteToMySqlMatchesTheReviewedScripts) {
  Result r = Convert({"--to", "mysql", "--warnings", "false", "--connect", Connect()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ExpectGolden("odbc_sqlite_mysql_add.sql", r.add);
  ExpectGolden("odbc_sqlite_mysql_del.sql", r.del);
}

TEST_F(OdbcConvert, SqliteToPostgreSqlMatchesTheReviewedScript) {
  Result r = Convert({"--to", "postgresql", "--warnings", "false", "--connect", Connect()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ExpectGolden("odbc_sqlite_postgresql_add.sql", r.add);
}

TEST_F(OdbcConvert, PrefixInAnyCaseAndTheDatabaseNameIsIgnored) {
  Result reference = Convert({"--to", "mysql", "--connect", Connect()});
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  // Differs from the reference run in the lower-case prefix, the braces around the driver name and
  // a trailing path to a file that does not exist; equal scripts show that none of these matters.
  Result r = Convert({"--to", "mysql", "--connect", "odbc;DRIVER={SQLite3};DATABASE=" + database_,
                      "/no/such/file.mdb"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.add, reference.add);
}

TEST_F(OdbcConvert, ViewsOnlyWithTheFlag) {
  Result tables = Convert({"--to", "mysql", "--connect", Connect()});
  ASSERT_EQ(tables.exit_code, 0) << tables.err;
  EXPECT_EQ(tables.del.find("big_orders"), std::string::npos);
  Result views = Convert({"--to", "mysql", "--odbc-views", "--connect", Connect()});
  ASSERT_EQ(views.exit_code, 0) << views.err;
  EXPECT_NE(views.del.find("DROP TABLE big_orders"), std::string::npos) << views.del;
  // The view keeps orders with qty above 10. Of the two orders one has qty 12 and the other NULL,
  // which fails the comparison, so the single row 17 is expected.
  EXPECT_NE(views.add.find("INSERT INTO big_orders VALUES (17);"), std::string::npos);
}

TEST_F(OdbcConvert, AFailedOpenIsOneErrorWithoutThePasswordAndNoScripts) {
  Result r = Convert({"--to", "mysql", "--connect", "ODBC;DSN=no_such_source;UID=me;PWD=hunter2"});
  EXPECT_EQ(r.exit_code, 1);
  // IM002 is the ODBC state for a data source name that cannot be found when no default driver is
  // given. The message must keep the DSN and UID parts of the connect string while leaving out the
  // PWD value.
  EXPECT_NE(r.err.find("[IM002]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DSN=no_such_source;UID=me"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  EXPECT_EQ(r.add, "");
  EXPECT_EQ(r.del, "");
}

// Stands outside the OdbcConvert fixture, which would build an unneeded SQLite database, and
// therefore repeats the driver check itself.
TEST(OdbcConvertPostgres, PostgreSqlThroughItsDriverMatchesTheReviewedScripts) {
  testing::OdbcConfig config;
  if (!config.missing().empty()) GTEST_SKIP() << "missing ODBC drivers: " << config.missing();
  std::string failure;
  // The server object stays in scope until the test ends, so both conversions read the same
  // running server. It is declared after config and is thus destroyed before it.
  std::unique_ptr<testing::PostgresServer> server = testing::PostgresServer::Start(failure);
  ASSERT_NE(server, nullptr) << failure;
  // Run returns an empty string on success, so on failure the assertion prints the error text it
  // gave back.
  ASSERT_EQ(server->Run(kPostgresSource), "");
  const std::string connect = "ODBC;" + server->ConnectString();
  Result mysql = Convert({"--to", "mysql", "--warnings", "false", "--connect", connect});
  ASSERT_EQ(mysql.exit_code, 0) << mysql.err;
  ExpectGolden("odbc_postgres_mysql_add.sql", mysql.add);
  ExpectGolden("odbc_postgres_mysql_del.sql", mysql.del);
  Result postgres = Convert({"--to", "postgresql", "--warnings", "false", "--connect", connect});
  ASSERT_EQ(postgres.exit_code, 0) << postgres.err;
  ExpectGolden("odbc_postgres_postgresql_add.sql", postgres.add);
}

}  // namespace
}  // namespace mivo
