// Loads the add scripts of every fixture that has a reference dump into a
// real PostgreSQL and a real MariaDB, compares every value the servers hold
// with the dump, and runs the delete scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/server_client.h"
#include "source/text_utf.h"
#include "support/json.h"
#include "support/reference_dump.h"
#include "support/sha256.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

// The destinations fall into two suites: Cases picks them by `classic`. The current dialects have
// every value compared, while the classic one only has the outcome of its load printed.
struct Target {
  const char* to;  // --to of mivo-convert
  Server server;
  bool classic;
};

// Cases stores pointers to these elements in the test parameters, so the array has to live as long
// as the test run.
const Target kTargets[] = {
    {"postgresql-current", Server::Postgres, false},
    {"mysql-current", Server::MariaDb, false},
    {"mysql", Server::MariaDb, true},
};

// Fixtures whose reader needs the database password.
const std::map<std::string, std::string> kPasswords = {
    {"public/V2000_with-password.mdb", "password"},
    {"public/V2003_with-password.mdb", "password"},
};

// Every fixture with a reference dump, as "public/x.mdb".
std::vector<std::string> DumpedFixtures() {
  std::vector<std::string> fixtures;
  for (const char* folder : {"generated", "public"}) {
    const fs::path dir = fs::path(Fixture("reference")) / folder;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (!name.ends_with(".json")) continue;
      // Cuts the five characters of ".json": "x.mdb.json" in the folder "public" becomes
      // "public/x.mdb".
      fixtures.push_back(std::string(folder) + "/" + name.substr(0, name.size() - 5));
    }
  }
  // A directory iterator gives no fixed order; sorting keeps the order of the test cases the same
  // on each machine.
  std::sort(fixtures.begin(), fixtures.end());
  return fixtures;
}

// An empty result marks an ordinary fixture. Otherwise the result is the name to pass to
// LargeFixture, which Convert uses for the path and the tests use to decide on a skip.
std::string LargeName(const std::string& fixture) {
  if (fixture == "generated/big.mdb") return "big.mdb";
  if (fixture == "generated/bench_150k_jet4.mdb") return "bench_150k_jet4.mdb";
  return "";
}

// "generated/big.mdb" for "mysql" gives "t_generated_big_mdb_mysql". The cut at 60 keeps the name
// within the limits of PostgreSQL (63 bytes) and MariaDB (64 characters). Fixtures that differ
// only in case, in punctuation or past the cut share a database name; they must not run at the
// same time, because CreateDatabase drops what is there.
std::string DatabaseName(const std::string& fixture, const Target& target) {
  std::string name = "t_";
  for (char c : fixture + "_" + target.to) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
  }
  return name.substr(0, 60);
}

// ---------------------------------------------------------------------------
// Canonical forms: both sides of a value become the same text when equal.

std::string HashOf(std::u16string_view text) {
  // The prefix counts UTF-16 code units, so a character outside the basic plane counts as 2. The
  // form "length:digest" is the one ExpectedCell builds from the "len" and "sha256" of a long
  // value, so the two can be compared directly.
  Sha256 hash;
  hash.UpdateUtf16Le(text);
  return std::to_string(text.size()) + ":" + hash.HexDigest();
}

// Takes upper and lower case alike, since MariaDB and PostgreSQL differ in this. The caller has to
// pass hex digits only, as nothing is checked, and a last digit without a partner is dropped.
std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  // Setting bit 0x20 turns 'F' into 'f', and 'f' - 'a' + 10 is 15.
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t k = 0; k + 1 < hex.size(); k += 2) {
    bytes.push_back(static_cast<uint8_t>(digit(hex[k]) * 16 + digit(hex[k + 1])));
  }
  return bytes;
}

// Same form as HashOf, but the length counts bytes.
std::string HashOfBytes(const std::vector<uint8_t>& bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return std::to_string(bytes.size()) + ":" + hash.HexDigest();
}

// A decimal text rounded half away from zero to `scale` decimals, as both
// servers store a value in a column of that scale.
std::string RoundDecimal(const std::string& text, size_t scale, bool& changed) {
  const size_t point = text.find('.');
  changed = false;
  // With no more decimals than the scale there is nothing to cut. The text is not padded with
  // zeros; NormalDecimal evens that out on both sides.
  if (point == std::string::npos || text.size() - point - 1 <= scale) return text;
  const bool negative = text[0] == '-';
  // The point is left out so that a carry can run from the decimals into the whole part. "-9.996"
  // at scale 2 gives the digits "999"; the 6 behind them rounds up to "000", a 1 goes in front,
  // and "1000" becomes "-10.00".
  std::string digits = text.substr(negative ? 1 : 0, point - (negative ? 1 : 0)) +
                       text.substr(point + 1, scale);
  // Cutting zeros alone is no change of value: "1.500" at scale 1 leaves `changed` false, so no
  // warning is expected for it.
  changed = text.find_first_not_of('0', point + 1 + scale) != std::string::npos;
  // Half away from zero needs only the first digit cut: "0.125" at scale 2 sees the 5 and becomes
  // "0.13", and the sign plays no part.
  if (text[point + 1 + scale] >= '5') {
    size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[k - 1];
    }
  }
  // The split is counted from the right, because a carry may have added a digit on the left.
  std::string rounded = digits.substr(0, digits.size() - scale);
  if (scale > 0) rounded += "." + digits.substr(digits.size() - scale);
  return (negative ? "-" : "") + rounded;
}

// "12.5000" and "12.5" are the same number.
std::string NormalDecimal(std::string text) {
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  // Zeros are stripped only behind a point; otherwise "100" would turn into "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // "-0.00" has become "-0" by now. It equals zero, so the sign must not make the texts differ.
  if (text == "-0") text = "0";
  return text;
}

// Writes the digits from the highest down with leading zeros kept, so that equal bits always give
// equal text. The float 1.5 with 8 digits gives "0x3fc00000"; a double takes 16 digits.
std::string HexBits(uint64_t bits, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text.push_back(kHex[(bits >> shift) & 15]);
  return text;
}

// Picks the canonical form, and both ExpectedCell and ActualCell switch on it, so a new kind needs
// a matching form in each. Exact covers money and decimals alike, but only NUMERIC is rounded to a
// scale.
enum class Kind { Boolean, Integer, Exact, Single, Double, Date, ExtDate, Text, Binary, Guid, Other };

// By the dump's type name, which calculated fields carry as well.
Kind KindOfField(const Json& field) {
  static const std::map<std::u16string, Kind> kKinds = {
      {u"BOOLEAN", Kind::Boolean},      {u"BYTE", Kind::Integer},    {u"INT", Kind::Integer},
      {u"LONG", Kind::Integer},         {u"BIG_INT", Kind::Integer}, {u"MONEY", Kind::Exact},
      {u"NUMERIC", Kind::Exact},        {u"FLOAT", Kind::Single},    {u"DOUBLE", Kind::Double},
      {u"SHORT_DATE_TIME", Kind::Date}, {u"EXT_DATE_TIME", Kind::ExtDate},
      {u"TEXT", Kind::Text},            {u"MEMO", Kind::Text},       {u"BINARY", Kind::Binary},
      {u"OLE", Kind::Binary},           {u"GUID", Kind::Guid},
  };
  auto found = kKinds.find(field.At("typeName").string);
  // A type name not in the table is no error: its values are compared as plain text.
  return found == kKinds.end() ? Kind::Other : found->second;
}

// What the load is allowed to change, each announced by a warning line.
struct Changes {
  // ExpectedCell adds to these counts over all tables of a fixture. After the last table the test
  // looks in the add script for the warning that belongs to each count above zero.
  int decimal_rounded = 0;
  int tenth_microsecond = 0;
  // Counted for PostgreSQL only, and only for texts the dump holds in full.
  int nul_dropped = 0;
  // This and the next count stay at zero for PostgreSQL, where the bits are expected back
  // unchanged.
  int not_a_number = 0;
  int negative_zero = 0;
};

// Gives the text that ActualCell must produce for the same value once it is stored. Rows are
// sorted and compared by these texts, so a change of form here needs the same change there.
std::string ExpectedCell(const Json& value, const Json& field, const Target& target,
                         Changes& changes) {
  const Kind kind = KindOfField(field);
  // The bare word cannot be mistaken for a text value "NULL", since texts are compared as
  // "length:digest".
  if (value.IsNull()) return "NULL";
  const bool postgres = target.server == Server::Postgres;
  switch (kind) {
    case Kind::Boolean: return value.boolean ? "t" : "f";
    // The dump may hold an integer as a JSON number or as a string. Its digits are kept as text,
    // so large values lose nothing to a conversion.
    case Kind::Integer: return value.kind == Json::Kind::Number ? value.number : ToUtf8(value.string);
    case Kind::Exact: {
      bool changed = false;
      std::string text = ToUtf8(value.string);
      // MONEY is left out on purpose of this branch: only a NUMERIC field with a scale is rounded.
      if (field.Find("scale") != nullptr && field.At("typeName").string == u"NUMERIC") {
        text = RoundDecimal(text, std::stoul(field.At("scale").number), changed);
      }
      if (changed) ++changes.decimal_rounded;
      return NormalDecimal(text);
    }
    case Kind::Single:
    case Kind::Double: {
      // The dump holds floating values as "0x" and their bits, so the comparison is exact, with no
      // tolerance.
      std::string bits = ToUtf8(value.string);
      // For MariaDB the value itself matters: NaN and infinities are expected as NULL, and -0 as
      // +0.
      if (!postgres) {
        uint64_t raw = std::stoull(bits.substr(2), nullptr, 16);
        double number;
        if (kind == Kind::Single) {
          float single;
          // The bits of a single fill only the low 32 bits. They are copied into a float and then
          // widened, which loses nothing.
          uint32_t raw32 = static_cast<uint32_t>(raw);
          std::memcpy(&single, &raw32, 4);
          number = single;
        } else {
          std::memcpy(&number, &raw, 8);
        }
        if (!std::isfinite(number)) {
          ++changes.not_a_number;
          return "NULL";
        }
        // -0 == 0 holds, so only the sign bit tells them apart.
        if (number == 0 && std::signbit(number)) {
          ++changes.negative_zero;
          return HexBits(0, kind == Kind::Single ? 8 : 16);
        }
      }
      return bits;
    }
    // Taken as it stands, which ties the dump to the layout of the select expressions: a date and
    // time with three decimals of the second.
    case Kind::Date: return ToUtf8(value.string);
    case Kind::ExtDate: {
      // Both servers keep microseconds: the seventh digit goes.
      std::string text = ToUtf8(value.string);
      // The digit is cut, not rounded: a time ending in ".1234567" is expected as ".123456" and
      // counted, while one ending in ".1234560" loses nothing and is not.
      if (text.back() != '0') ++changes.tenth_microsecond;
      return text.substr(0, text.size() - 1);
    }
    case Kind::Text: {
      // For a long value the dump holds only length and digest, already in the form HashOf gives.
      if (value.kind == Json::Kind::Object) {
        return value.At("len").number + ":" + ToUtf8(value.At("sha256").string);
      }
      std::u16string text = value.string;
      // PostgreSQL text cannot hold U+0000, so the expected text is hashed without it and gets
      // shorter by the same number of units.
      if (postgres && text.find(u'\0') != std::u16string::npos) {
        ++changes.nul_dropped;
        std::erase(text, u'\0');
      }
      return HashOf(text);
    }
    case Kind::Binary:
      if (value.kind == Json::Kind::Object) {
        return value.At("len").number + ":" + ToUtf8(value.At("sha256").string);
      }
      return HashOfBytes(FromHex(ToUtf8(value.string)));
    case Kind::Guid: return ToUtf8(value.string);
    case Kind::Other:
      if (value.kind == Json::Kind::String) return ToUtf8(value.string);
      return value.ToString();
  }
  return value.ToString();
}

// The select expression that brings a column back in a form ActualCell reads.
std::string SelectExpression(const ServerClient& client, const std::string& column,
                             const std::string& data_type, Kind kind) {
  const std::string c = client.QuoteName(column);
  // Texts and binaries come back as hex, so that tabs and line breaks in a value cannot disturb
  // how ServerClient::Query splits lines and cells. Floats come back as the hex of their bytes,
  // highest first, in the order HexBits writes.
  if (client.server() == Server::Postgres) {
    std::string e;
    // The kind is tested before the column type: ExtDate needs microseconds, and the timestamp
    // branch would cut them to milliseconds.
    if (kind == Kind::ExtDate) e = "to_char(" + c + ", 'YYYY-MM-DD HH24:MI:SS.US')";
    else if (data_type == "boolean") e = "CASE WHEN " + c + " THEN 't' ELSE 'f' END";
    else if (data_type == "real") e = "encode(float4send(" + c + "), 'hex')";
    else if (data_type == "double precision") e = "encode(float8send(" + c + "), 'hex')";
    else if (data_type.starts_with("timestamp")) e = "to_char(" + c + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
    else if (data_type == "bytea") e = "encode(" + c + ", 'hex')";
    else if (data_type == "text" || data_type.starts_with("character")) e = "encode(convert_to(" + c + ", 'UTF8'), 'hex')";
    else e = c + "::text";
    // psql prints NULL as an empty cell, which would look the same as an empty text; the marker
    // keeps the two apart.
    return "COALESCE(" + e + ", 'NULL')";
  }
  std::string e;
  // ExtDate comes first here too, since the datetime branch keeps only 23 characters, up to the
  // milliseconds. The cast to DOUBLE is needed because MariaDB prints a FLOAT with about six
  // digits, too few to get the same bits back. CONVERT makes the hex UTF-8 whatever character set
  // the column has.
  if (kind == Kind::ExtDate) e = "DATE_FORMAT(" + c + ", '%Y-%m-%d %H:%i:%s.%f')";
  else if (data_type == "float") e = "CAST(" + c + " AS DOUBLE)";
  else if (data_type == "datetime" || data_type == "timestamp") e = "LEFT(DATE_FORMAT(" + c + ", '%Y-%m-%d %H:%i:%s.%f'), 23)";
  else if (data_type.ends_with("blob") || data_type.ends_with("binary")) e = "LOWER(HEX(" + c + "))";
  else if (data_type.ends_with("text") || data_type.ends_with("char")) e = "LOWER(HEX(CONVERT(" + c + " USING utf8mb4)))";
  else e = c;
  return "IFNULL(" + e + ", 'NULL')";
}

// Undoes what SelectExpression did for the column and brings the cell into the form ExpectedCell
// gives.
std::string ActualCell(const std::string& cell, Kind kind, const std::string& data_type,
                       Server server) {
  if (cell == "NULL") return cell;
  // Has to name the same column types as the text branches of SelectExpression; a mismatch would
  // decode plain text as hex or hash the hex digits themselves.
  const bool hex_text = server == Server::Postgres
                            ? (data_type == "text" || data_type.starts_with("character"))
                            : (data_type.ends_with("text") || data_type.ends_with("char"));
  switch (kind) {
    // PostgreSQL answers "t" or "f" for a boolean column; a numeric column answers "1" or "0".
    case Kind::Boolean: return cell == "t" || cell == "1" ? "t" : "f";
    case Kind::Exact: return NormalDecimal(cell);
    case Kind::Single:
    case Kind::Double:
      // The cell already holds the 8 or 16 hex digits of the bits and lacks only the prefix.
      if (server == Server::Postgres) return "0x" + cell;
      if (kind == Kind::Single) {
        // The cell is the float widened to a double, so narrowing it gives the stored bits back:
        // 0.10000000149011612 becomes 0x3dcccccd.
        float single = static_cast<float>(std::strtod(cell.c_str(), nullptr));
        uint32_t bits;
        std::memcpy(&bits, &single, 4);
        return HexBits(bits, 8);
      } else {
        double number = std::strtod(cell.c_str(), nullptr);
        uint64_t bits;
        std::memcpy(&bits, &number, 8);
        return HexBits(bits, 16);
      }
    case Kind::Text:
      if (hex_text) {
        std::vector<uint8_t> bytes = FromHex(cell);
        return HashOf(FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
      }
      return HashOf(FromUtf8(cell));
    case Kind::Binary: return HashOfBytes(FromHex(cell));
    case Kind::Guid: {
      std::string text = cell;
      if (hex_text) {
        std::vector<uint8_t> bytes = FromHex(cell);
        text.assign(bytes.begin(), bytes.end());
      }
      // The servers may give a GUID in lower case and without braces, while the dump's form has
      // capitals and braces: "ab12..." becomes "{AB12...}".
      for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (!text.starts_with("{")) text = "{" + text + "}";
      return text;
    }
    default:
      // Integers, dates and unlisted types need no form of their own; they are only decoded if
      // their column is a text column.
      if (hex_text) {
        std::vector<uint8_t> bytes = FromHex(cell);
        return std::string(bytes.begin(), bytes.end());
      }
      return cell;
  }
}

// Unquotes a name of the add script's CREATE TABLE line.
std::string Unquote(std::string name) {
  if (name.size() >= 2 && (name[0] == '"' || name[0] == '`') && name.back() == name[0]) {
    const char quote = name[0];
    std::string inner;
    // Inside the quotes a quote character is written twice. Keeping the first and skipping the
    // second turns "a""b" into a"b.
    for (size_t k = 1; k + 1 < name.size(); ++k) {
      inner.push_back(name[k]);
      if (name[k] == quote) ++k;
    }
    return inner;
  }
  return name;
}

// Gives the names in the order of the script. The test pairs them by position with the tables of
// the dump, because the export may have changed a name.
std::vector<std::string> CreatedTables(const std::string& script) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = script.find("\r\nCREATE TABLE ", at)) != std::string::npos) {
    // Skips the 15 characters searched for, of which CR and LF are two. The name is the whole rest
    // of the line, so the script has to put nothing else there.
    at += 15;
    size_t end = script.find("\r\n", at);
    names.push_back(Unquote(script.substr(at, end - at)));
  }
  return names;
}

struct LoadCase {
  std::string fixture;
  const Target* target;
};

// GoogleTest finds this by its name and uses it to print the parameter of a failed case; without
// it the raw bytes would be shown.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.fixture << " " << c.target->to; }

std::string CaseName(const ::testing::TestParamInfo<LoadCase>& info) {
  std::string name;
  for (char c : info.param.fixture + "_" + info.param.target->to) {
    // GoogleTest accepts only letters, digits and underscores in a test name, and names must be
    // unique within the suite.
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name;
}

// With the table above, false gives two cases for each fixture and true gives one.
std::vector<LoadCase> Cases(bool classic) {
  std::vector<LoadCase> cases;
  for (const std::string& fixture : DumpedFixtures()) {
    for (const Target& target : kTargets) {
      if (target.classic == classic) cases.push_back({fixture, &target});
    }
  }
  return cases;
}

// `message` is what the converter wrote to its error stream, which may hold warnings even after
// success. `add_script` is filled only when `ok` is true.
struct Converted {
  bool ok = false;
  std::string message;
  std::string add_path, delete_path, add_script;
};

// Writes both scripts into `dir`, which the caller supplies. A large fixture must have been
// checked for presence before, since its path goes into the command as it is.
Converted Convert(const LoadCase& c, const fs::path& dir) {
  Converted converted;
  std::string path = LargeName(c.fixture).empty() ? Fixture(c.fixture) : LargeFixture(LargeName(c.fixture));
  converted.add_path = (dir / "add.sql").string();
  converted.delete_path = (dir / "del.sql").string();
  // The classic destinations stop on some fields after a warning, which
  // then tells why; the current dialects never do.
  std::string command = std::string(MIVO_CONVERT_BINARY) + " --to " + c.target->to +
                        " --warnings " + (c.target->classic ? "true" : "false") + " --add-script " + ShellQuote(converted.add_path) +
                        " --delete-script " + ShellQuote(converted.delete_path);
  auto password = kPasswords.find(c.fixture);
  if (password != kPasswords.end()) {
    command += " --connect " + ShellQuote("MS Access;PWD=" + password->second);
  }
  command += " " + ShellQuote(path);
  CommandResult result = RunCommand(command);
  converted.ok = result.status == 0;
  converted.message = result.errors;
  // The text is kept in memory because the test later searches it for table names and warnings.
  if (converted.ok) converted.add_script = ReadFile(converted.add_path);
  return converted;
}

// Starts at the word ERROR, so the file and line that psql puts before it are left out. Without
// that word the first line is taken, and either is cut to 240 characters.
std::string FirstError(const std::string& errors) {
  size_t at = errors.find("ERROR");
  std::string line = errors.substr(at == std::string::npos ? 0 : at);
  line = line.substr(0, line.find('\n'));
  return line.substr(0, 240);
}

class CurrentDialectLoad : public ::testing::TestWithParam<LoadCase> {};

// Loads the converted script, then pairs tables and columns with the dump by position and compares
// their rows in canonical form. A fatal assertion leaves the test at once and the database in
// place; the next CreateDatabase of that name removes it.
TEST_P(CurrentDialectLoad, EveryValueComesBackAndTheDeleteScriptRemovesEveryTable) {
  const LoadCase& c = GetParam();
  ServerClient client(c.target->server);
  if (!client.available()) {
    // On a build server a missing database server must not pass as a skip.
    if (std::getenv("CI") != nullptr) FAIL() << "the test servers are not running";
    GTEST_SKIP() << "the test servers are not running (tests/server/servers.sh)";
  }
  if (!LargeName(c.fixture).empty() && LargeFixture(LargeName(c.fixture)).empty()) {
    GTEST_SKIP() << "large fixture not available";
  }
  const Json dump = LoadDump(Fixture("reference/" + c.fixture + ".json"));
  const fs::path dir = TempDir();
  Converted converted = Convert(c, dir);
  const std::string database = DatabaseName(c.fixture, *c.target);
  client.CreateDatabase(database);

  if (!converted.ok) {
    // The reader refuses a few files outright; that is its own test's
    // concern, and nothing is loaded.
    std::printf("RESULT %s %s: not converted: %s", c.fixture.c_str(), c.target->to,
                converted.message.c_str());
    // A refusal has to come with the program's own message; a crash without one fails the test.
    EXPECT_NE(converted.message.find("mivo-convert: "), std::string::npos) << converted.message;
    client.DropDatabase(database);
    return;
  }
  CommandResult load = client.RunScript(database, converted.add_path);
  ASSERT_EQ(load.status, 0) << FirstError(load.errors);

  // The pointers lead into `dump`, which must stay alive and unchanged while they are used.
  std::vector<const Json*> tables;
  for (const Json& table : dump.At("tables").items) {
    const Json* system = table.Find("system");
    if (system != nullptr && system->boolean) continue;
    if (ToUtf8(table.At("name").string).starts_with("MSys")) continue;
    tables.push_back(&table);
  }
  const std::vector<std::string> created = CreatedTables(converted.add_script);
  // Tables are paired by index from here on, which makes sense only if the counts agree.
  ASSERT_EQ(created.size(), tables.size());

  Changes changes;
  for (size_t t = 0; t < tables.size(); ++t) {
    const Json& table = *tables[t];
    const std::string& name = created[t];
    SCOPED_TRACE("table " + ToUtf8(table.At("name").string));
    const std::string quoted = client.QuoteName(name);
    const std::string column_sql =
        c.target->server == Server::Postgres
            ? "SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = "
              "'public' AND table_name = " + client.StringLiteral(name) + " ORDER BY ordinal_position"
            : "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
              "DATABASE() AND TABLE_NAME = " + client.StringLiteral(name) + " ORDER BY ORDINAL_POSITION";
    // The ordinal position gives the columns in the order of the dump's fields, so a renamed
    // column still finds its field.
    auto columns = client.Query(database, column_sql);
    const auto& fields = table.At("fields").items;
    ASSERT_EQ(columns.size(), fields.size());

    auto count = client.Query(database, "SELECT count(*) FROM " + quoted);
    ASSERT_EQ(count.at(0).at(0), table.At("rowCount").number);

    std::string select = "SELECT ";
    for (size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) select += ", ";
      select += SelectExpression(client, columns[k][0], columns[k][1], KindOfField(fields[k]));
    }
    // A table without columns still needs a valid SELECT; the constant brings back one row for
    // each row stored.
    if (columns.empty()) select += "1";
    select += " FROM " + quoted;
    const Json* truncated = table.Find("rowsTruncated");
    const auto& dump_rows = table.At("rows").items;
    // A large table's dump holds its first rows: those of the load's order.
    if (truncated != nullptr && truncated->boolean) {
      // This picks the dump's rows only if the first column rises in the order of the load, as a
      // counter does.
      select += " ORDER BY " + client.QuoteName(columns.at(0).at(0)) + " LIMIT " +
                std::to_string(dump_rows.size());
    }
    auto rows = client.Query(database, select);
    ASSERT_EQ(rows.size(), dump_rows.size());

    std::vector<std::vector<std::string>> expected, actual;
    for (const Json& row : dump_rows) {
      std::vector<std::string> cells;
      for (size_t k = 0; k < fields.size(); ++k) {
        cells.push_back(ExpectedCell(row.items.at(k), fields[k], *c.target, changes));
      }
      expected.push_back(std::move(cells));
    }
    for (const auto& row : rows) {
      std::vector<std::string> cells;
      for (size_t k = 0; k < fields.size(); ++k) {
        cells.push_back(ActualCell(row.at(k), KindOfField(fields[k]), columns[k][1], c.target->server));
      }
      actual.push_back(std::move(cells));
    }
    // Without ORDER BY a server may return rows in any order, so both sides are sorted and
    // compared position by position. Duplicate rows still count, since nothing is merged. One
    // wrong value can move its row in the order and so show up as several differences.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    int reported = 0;
    // At most five rows are reported for each table, each with its first differing field.
    for (size_t r = 0; r < expected.size() && reported < 5; ++r) {
      for (size_t k = 0; k < fields.size(); ++k) {
        if (expected[r][k] != actual[r][k]) {
          ADD_FAILURE() << "sorted row " << r << ", field " << ToUtf8(fields[k].At("name").string)
                        << ": expected " << expected[r][k] << ", server holds " << actual[r][k];
          ++reported;
          break;
        }
      }
    }
  }
  // Each change the load makes is announced in the script.
  if (changes.decimal_rounded > 0) {
    // The check goes one way: a change without its warning fails, but a warning without a counted
    // change does not, as the dump may hold only part of the rows.
    EXPECT_NE(converted.add_script.find("rounds them to the field's scale"), std::string::npos);
  }
  if (changes.tenth_microsecond > 0) {
    EXPECT_NE(converted.add_script.find("100-nanosecond digit"), std::string::npos);
  }
  if (changes.nul_dropped > 0) {
    EXPECT_NE(converted.add_script.find("NUL characters"), std::string::npos);
  }
  if (changes.not_a_number > 0) {
    EXPECT_NE(converted.add_script.find("NaN or infinite"), std::string::npos);
  }
  if (changes.negative_zero > 0) {
    EXPECT_NE(converted.add_script.find("were -0"), std::string::npos);
  }
  std::printf(
      "RESULT %s %s: loads, every value equal; changed as announced: %d NUL, %d NaN/inf, %d -0, "
      "%d 100 ns, %d Decimal rounded\n",
      c.fixture.c_str(), c.target->to, changes.nul_dropped, changes.not_a_number,
      changes.negative_zero, changes.tenth_microsecond, changes.decimal_rounded);

  CommandResult drop = client.RunScript(database, converted.delete_path);
  ASSERT_EQ(drop.status, 0) << FirstError(drop.errors);
  // For PostgreSQL this counts indexes and sequences too, so the delete script may not leave a
  // counter's sequence behind.
  EXPECT_EQ(client.RelationCount(database), 0);
  client.DropDatabase(database);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CurrentDialectLoad, ::testing::ValuesIn(Cases(false)), CaseName);

// The classic MySQL destination against today's MariaDB: which fixtures
// load. Its scripts are kept exactly as they are, so a failure here is a
// finding for the results table, not a fault.
class ClassicMysqlLoad : public ::testing::TestWithParam<LoadCase> {};

// Prints one RESULT line for a script that loads, fails or was never made. Values are not compared
// and the delete script is not run.
TEST_P(ClassicMysqlLoad, ReportsWhetherTheScriptLoads) {
  const LoadCase& c = GetParam();
  ServerClient client(c.target->server);
  if (!client.available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test servers are not running";
    GTEST_SKIP() << "the test servers are not running (tests/server/servers.sh)";
  }
  if (!LargeName(c.fixture).empty()) GTEST_SKIP() << "large fixtures are loaded with the current dialects only";
  const fs::path dir = TempDir();
  Converted converted = Convert(c, dir);
  if (!converted.ok) {
    // The last warning says why the run stopped.
    std::string reason = converted.message;
    size_t warning = reason.rfind("Warning: ");
    // Keeps the last warning up to the end of its line. If no line break follows, the length is
    // larger than the rest and substr takes all of it.
    if (warning != std::string::npos) reason = reason.substr(warning, reason.find('\n', warning) - warning);
    std::printf("RESULT %s mysql: not converted: %s\n", c.fixture.c_str(), reason.c_str());
    return;
  }
  const std::string database = DatabaseName(c.fixture, *c.target);
  client.CreateDatabase(database);
  CommandResult load = client.RunScript(database, converted.add_path);
  if (load.status == 0) {
    std::printf("RESULT %s mysql: loads\n", c.fixture.c_str());
  } else {
    std::printf("RESULT %s mysql: fails: %s\n", c.fixture.c_str(), FirstError(load.errors).c_str());
  }
  client.DropDatabase(database);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ClassicMysqlLoad, ::testing::ValuesIn(Cases(true)), CaseName);

}  // namespace
}  // namespace mivo::testing
