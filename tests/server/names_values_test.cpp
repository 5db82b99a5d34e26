// Hard names and values from an in-memory source, loaded into the real
// servers: reserved words, quotes, names that collide once cut, every escape
// character, long values in pieces, every byte, and counters that go on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/run.h"
#include "server/server_client.h"
#include "source/memory_database.h"
#include "source/text_utf.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

using source::FieldDef;
using source::IndexDef;
using source::MemoryCell;
using source::MemoryTable;

// Only the short text column below passes a size; the others keep 0.
FieldDef Field(std::u16string name, int type, int32_t size = 0) {
  FieldDef field;
  field.name = std::move(name);
  field.type = type;
  field.size = size;
  return field;
}

// Both names have 71 characters and differ only in the last. PostgreSQL keeps 63 bytes of a name
// and MariaDB 64 characters, so a plain cut would make them equal.
const std::u16string kLongA = std::u16string(70, u'a') + u"1";
const std::u16string kLongB = std::u16string(70, u'a') + u"2";

// Mixes both quotes, a backslash, CR LF, a lone CR, control characters and a backslash before a
// plain n, which must not become a line break. The last characters take two, three and four bytes
// in UTF-8. At 23 UTF-16 units it fits the column of 50.
std::u16string TrickyText() {
  return std::u16string(u"'\"\\\r\n\r\t\x1A\x01 \\n \u00e9 \u4e2d \U0001F600 end");
}

// 5000 lines of 13 characters make 65,000, so the value is read in many pieces, and the places
// where it is cut wander through the line, past its backslash, quotes and line break.
std::u16string LongText() {
  std::u16string text;
  for (int k = 0; k < 5000; ++k) text += u"line \\ 'q' \r\n";
  return text;
}

// The cast wraps at 256, so the values 0 to 255 come twice.
std::vector<uint8_t> EveryByte() {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < 512; ++k) bytes.push_back(static_cast<uint8_t>(k));
  return bytes;
}

// The table and its first two columns are named with SQL keywords, and the third column holds the
// quote characters of both servers. The indexes carry a column's long name, so index names collide
// with each other as well.
MemoryTable Table() {
  MemoryTable table;
  table.def.name = u"select";
  FieldDef id = Field(u"Order", source::dbLong);
  id.attributes = source::dbAutoIncrField;
  table.def.fields = {id,
                      Field(u"user", source::dbText, 50),
                      Field(u"a\"b`c", source::dbMemo),
                      Field(u"Größe \U0001F600", source::dbLongBinary),
                      Field(kLongA, source::dbInteger),
                      Field(kLongB, source::dbInteger)};
  IndexDef primary;
  primary.name = u"PrimaryKey";
  primary.primary = primary.unique = true;
  primary.fields = {{u"Order", false}};
  IndexDef first;
  first.name = kLongA;
  first.fields = {{kLongA, false}};
  IndexDef second;
  second.name = kLongA;  // the same long name on another column
  second.fields = {{kLongB, false}};
  table.def.indexes = {primary, first, second};
  // The counter values 5 and 41 leave gaps, so a counter set from the number of rows would be
  // noticed.
  table.rows.push_back({MemoryCell::Long(5), MemoryCell::Text(TrickyText()),
                        MemoryCell::Text(LongText()), MemoryCell::Binary(EveryByte()),
                        MemoryCell::Integer(1), MemoryCell::Integer(2)});
  // Puts an empty text, a null and an empty binary side by side, since an export could easily mix
  // them up.
  table.rows.push_back({MemoryCell::Long(41), MemoryCell::Text(u""), MemoryCell::Null(),
                        MemoryCell::Binary({}), MemoryCell::Integer(3), MemoryCell::Integer(4)});
  return table;
}

struct Target {
  int destination;
  Server server;
};

class NamesAndValues : public ::testing::TestWithParam<Target> {};

// Exports the table above with the engine itself, loads the script and reads each value back as
// hex. Then it checks the index names, the counter and the delete script.
TEST_P(NamesAndValues, LoadAndComeBackExactly) {
  const Target target = GetParam();
  ServerClient client(target.server);
  if (!client.available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test servers are not running";
    GTEST_SKIP() << "the test servers are not running (tests/server/servers.sh)";
  }
  source::MemoryDatabase database({Table()});
  database.set_chunking(1000, 333);  // long values arrive in odd pieces

  // Adds nothing to the base class, so the run's reports go unused.
  struct Quiet : engine::RunObserver {
  } observer;
  const std::filesystem::path dir = TempDir();
  engine::RunOptions options;
  options.add_script_path = (dir / "add.sql").string();
  options.delete_script_path = (dir / "del.sql").string();
  options.open_source = [&](const engine::RunSettings&) {
    // Each opening gets its own copy, which the run then owns; the chunk sizes set above come from
    // `database`.
    return std::make_unique<source::MemoryDatabase>(database);
  };
  engine::ControlValues controls;
  controls.txtDB_NAME = u"memory.mdb";
  controls.cboDestinationDB = target.destination;
  controls.cboLineBreak = 2;
  controls.cboWarning = u"False";
  ASSERT_EQ(engine::RunExport(controls, options, observer), engine::RunOutcome::Completed);

  const std::string db = target.server == Server::Postgres ? "names_pg" : "names_my";
  client.CreateDatabase(db);
  CommandResult load = client.RunScript(db, options.add_script_path);
  ASSERT_EQ(load.status, 0) << load.errors;

  const bool postgres = target.server == Server::Postgres;
  const std::string table = client.QuoteName("select");
  // The column names are written as the export should make them. PostgreSQL keeps the emoji, while
  // MariaDB names cannot hold characters beyond the basic plane, so an underscore is expected
  // there.
  auto rows = client.Query(db, postgres
      ? "SELECT \"Order\", encode(convert_to(\"user\", 'UTF8'), 'hex'), "
        "encode(convert_to(\"a\"\"b`c\", 'UTF8'), 'hex'), encode(\"Größe\U0001F600\", 'hex') "
        "FROM \"select\" ORDER BY 1"
      : "SELECT `Order`, HEX(`user`), HEX(`a\"b``c`), HEX(`Größe_`) FROM `select` ORDER BY 1");
  ASSERT_EQ(rows.size(), 2u);
  auto text_of = [](const std::string& hex) {
    std::string bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    return FromUtf8(bytes);
  };
  EXPECT_EQ(rows[0][0], "5");
  EXPECT_EQ(text_of(rows[0][1]), TrickyText());
  EXPECT_EQ(text_of(rows[0][2]), LongText());
  std::string every_byte;
  for (uint8_t byte : EveryByte()) {
    static constexpr char kHex[] = "0123456789abcdef";
    every_byte += kHex[byte >> 4];
    every_byte += kHex[byte & 15];
  }
  std::string binary = rows[0][3];
  // MariaDB's HEX gives capitals and PostgreSQL's encode gives small letters.
  for (char& c : binary) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(binary, every_byte);
  EXPECT_EQ(rows[1][1], "");
  // A null prints as an empty cell in psql and as the word NULL in mariadb.
  EXPECT_EQ(rows[1][2], postgres ? "" : "NULL");

  // Both long names are columns and both indexes exist, under unique names.
  const std::string index_count = postgres
      ? "SELECT count(*) FROM pg_indexes WHERE tablename = 'select'"
      : "SELECT count(DISTINCT INDEX_NAME) FROM information_schema.STATISTICS WHERE "
        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'select'";
  // The primary key has an index of its own in both catalogues, and the two named indexes make
  // three.
  EXPECT_EQ(client.Query(db, index_count).at(0).at(0), "3");

  // The counter goes on after the highest value loaded.
  client.Query(db, "INSERT INTO " + table + " (" + client.QuoteName("user") + ") VALUES ('new')");
  // The highest loaded value is 41, so the new row must get 42. A counter starting again at 1
  // would leave the maximum at 41.
  EXPECT_EQ(client.Query(db, "SELECT max(" + client.QuoteName("Order") + ") FROM " + table).at(0).at(0),
            "42");

  CommandResult drop = client.RunScript(db, options.delete_script_path);
  ASSERT_EQ(drop.status, 0) << drop.errors;
  EXPECT_EQ(client.RelationCount(db), 0);
  client.DropDatabase(db);
}

// The destination number selects the dialect and has to fit the server next to it.
INSTANTIATE_TEST_SUITE_P(Servers, NamesAndValues,
                         ::testing::Values(Target{4, Server::Postgres}, Target{5, Server::MariaDb}),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return info.param.server == Server::Postgres ? std::string("PostgreSQL")
                                                                        : std::string("MariaDB");
                         });

}  // namespace
}  // namespace mivo::testing
