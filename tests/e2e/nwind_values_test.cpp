// The sample Northwind database converted to MySQL by the command line: every
// table gets one INSERT statement per record of the reference dump, and every
// value in them reads back as the dump's value.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "source/text_utf.h"
#include "support/json.h"
#include "support/reference_dump.h"
#include "support/sha256.h"
#include "support/test_support.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The literals of one INSERT statement, exactly as written.
using Record = std::vector<std::string>;

// Reads the INSERT statements of a MySQL add script (in either layout) by
// table name. Raw CR and LF only ever end lines: inside a literal they are
// escaped, so a line that starts with "INSERT INTO " starts a statement.
class InsertReader {
 public:
  explicit InsertReader(std::string script) : script_(std::move(script)) {}

  // False, with `error` set, when a statement does not have the expected shape.
  bool Read(std::map<std::string, std::vector<Record>>& records, std::string& error) {
    for (size_t line = 0; line < script_.size();) {
      if (script_.compare(line, 12, "INSERT INTO ") == 0) {
        pos_ = line + 12;
        std::string table;
        Record record;
        if (!Statement(table, record)) {
          error = "statement at byte " + std::to_string(line) + ": " +
                  script_.substr(line, 80);
          return false;
        }
        records[table].push_back(std::move(record));
        line = pos_;
        continue;
      }
      size_t end = script_.find("\r\n", line);
      if (end == std::string::npos) break;
      line = end + 2;
    }
    return true;
  }

 private:
  bool Take(std::string_view text) {
    if (script_.compare(pos_, text.size(), text) != 0) return false;
    pos_ += text.size();
    return true;
  }

  bool Statement(std::string& table, Record& record) {
    const size_t name_end = script_.find_first_of(" \r", pos_);
    if (name_end == std::string::npos) return false;
    table = script_.substr(pos_, name_end - pos_);
    pos_ = name_end;
    const bool multi_line = Take("\r\nVALUES (\r\n     ");
    if (!multi_line && !Take(" VALUES (")) return false;
    const std::string_view separator = multi_line ? ", \r\n     " : ", ";
    const std::string_view tail = multi_line ? " );\r\n\r\n" : ");\r\n";
    for (;;) {
      std::string literal;
      if (!Literal(literal)) return false;
      record.push_back(std::move(literal));
      if (Take(separator)) continue;
      return Take(tail);
    }
  }

  // NULL, a number, or a quoted literal with MySQL's escapes and ''.
  bool Literal(std::string& literal) {
    const size_t start = pos_;
    if (script_[pos_] == '\'') {
      for (++pos_; pos_ < script_.size(); ++pos_) {
        const char c = script_[pos_];
        if (c == '\r' || c == '\n') return false;
        if (c == '\\') {
          ++pos_;
        } else if (c == '\'') {
          if (pos_ + 1 < script_.size() && script_[pos_ + 1] == '\'') {
            ++pos_;
          } else {
            ++pos_;
            literal = script_.substr(start, pos_ - start);
            return true;
          }
        }
      }
      return false;
    }
    while (pos_ < script_.size() && script_[pos_] != ',' && script_[pos_] != ')' &&
           script_[pos_] != ' ' && script_[pos_] != '\r') {
      ++pos_;
    }
    literal = script_.substr(start, pos_ - start);
    return !literal.empty();
  }

  std::string script_;
  size_t pos_ = 0;
};

// The bytes a quoted MySQL literal stands for; false on an escape MySQL
// would read otherwise or not at all.
bool Unquote(const std::string& literal, std::string& bytes) {
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') return false;
  bytes.clear();
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\'') {
      if (literal[++i] != '\'') return false;
    } else if (c == '\\') {
      switch (literal[++i]) {
        case '0': c = '\0'; break;
        case 'b': c = '\b'; break;
        case 't': c = '\t'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        default: return false;
      }
    }
    bytes.push_back(c);
  }
  return true;
}

// A text as the script carries it: each CR LF, LF CR, lone CR or lone LF is
// one line break, written as \n.
std::string WithOneLineBreak(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      out.push_back(u'\n');
      if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') &&
          text[i + 1] != c) {
        ++i;
      }
    } else {
      out.push_back(c);
    }
  }
  return ToUtf8(out);
}

std::string HexBytes(std::u16string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(ToUtf8(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// "12.5000" as a script writes it: "12.5".
std::string WithoutTrailingZeros(std::string number) {
  if (number.find('.') == std::string::npos) return number;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

// "" when `literal` is the SQL text form of the dump's `value` for a field of
// DAO type `type`; otherwise what differs.
std::string Compare(int type, const testing::Json& value, const std::string& literal) {
  using Kind = testing::Json::Kind;
  if (value.IsNull()) return literal == "NULL" ? "" : "expected NULL";
  const std::string dumped = value.kind == Kind::String ? ToUtf8(value.string) : value.number;
  std::string bytes;
  switch (type) {
    case 1:  // Boolean
      return literal == (value.boolean ? "1" : "0") ? "" : "expected a Boolean";
    case 2:  // Byte, Integer, Long
    case 3:
    case 4:
      return literal == dumped ? "" : "expected " + dumped;
    case 5:  // Currency, Decimal: exact digits
    case 20:
      return literal == WithoutTrailingZeros(dumped) ? "" : "expected " + dumped;
    case 6: {  // Single: reads back as the same bits
      const uint32_t bits = static_cast<uint32_t>(std::stoul(dumped, nullptr, 16));
      return std::bit_cast<uint32_t>(std::strtof(literal.c_str(), nullptr)) == bits
                 ? ""
                 : "expected the Single " + dumped;
    }
    case 7: {  // Double
      const uint64_t bits = std::stoull(dumped, nullptr, 16);
      return std::bit_cast<uint64_t>(std::strtod(literal.c_str(), nullptr)) == bits
                 ? ""
                 : "expected the Double " + dumped;
    }
    case 8:  // Date/Time: whole seconds in this file
      if (dumped.size() != 23 || dumped.substr(19) != ".000") return "unexpected dump " + dumped;
      return literal == "'" + dumped.substr(0, 19) + "'" ? "" : "expected " + dumped;
    case 10:  // Text, Memo
    case 12:
      if (value.kind != Kind::String) return "long text in the dump";
      if (!Unquote(literal, bytes)) return "not a valid literal";
      return bytes == WithOneLineBreak(value.string) ? "" : "expected " + dumped;
    case 9:  // Binary, OLE Object: the bytes themselves
    case 11:
      if (!Unquote(literal, bytes)) return "not a valid literal";
      if (value.kind == Kind::String) {
        return bytes == HexBytes(value.string) ? "" : "expected the bytes " + dumped;
      }
      if (std::to_string(bytes.size()) != value.At("len").number) {
        return "expected " + value.At("len").number + " bytes, not " +
               std::to_string(bytes.size());
      }
      return testing::Sha256Hex(bytes) == ToUtf8(value.At("sha256").string)
                 ? ""
                 : "bytes differ from the dump's digest";
    default:
      return "no check for type " + std::to_string(type);
  }
}

TEST(NorthwindToMySql, EveryRecordAndValueOfTheDumpIsInTheInserts) {
  const fs::path dir = testing::TempDir();
  const fs::path add = dir / "add.sql";
  const std::string command =
      ShellQuote(MIVO_CONVERT_BINARY) + " --to mysql --warnings false --add-script " +
      ShellQuote(add.string()) + " --delete-script " + ShellQuote((dir / "del.sql").string()) +
      " " + ShellQuote(testing::Fixture("public/nwind.mdb")) + " >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  std::map<std::string, std::vector<Record>> records;
  std::string error;
  ASSERT_TRUE(InsertReader(testing::ReadFile(add)).Read(records, error)) << error;

  const testing::Json dump =
      testing::LoadDump(testing::Fixture("reference/public/nwind.mdb.json"));
  size_t tables = 0;
  std::map<int, size_t> values_by_type;
  for (const testing::Json& table : dump.At("tables").items) {
    if (table.At("system").boolean) continue;
    ++tables;
    // Default settings remove spaces from names; no Northwind name is reserved.
    std::string name;
    for (char c : ToUtf8(table.At("name").string)) {
      if (c != ' ') name.push_back(c);
    }
    SCOPED_TRACE(name);
    const std::vector<Record>& written = records[name];
    const std::vector<testing::Json>& fields = table.At("fields").items;
    const std::vector<testing::Json>& rows = table.At("rows").items;
    ASSERT_EQ(std::to_string(written.size()), table.At("rowCount").number);
    ASSERT_EQ(written.size(), rows.size());
    int failures = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
      ASSERT_EQ(written[row].size(), fields.size()) << "row " << row;
      for (size_t k = 0; k < fields.size(); ++k) {
        const int type = std::stoi(fields[k].At("type").number);
        const std::string difference = Compare(type, rows[row].items[k], written[row][k]);
        if (!rows[row].items[k].IsNull()) ++values_by_type[type];
        if (!difference.empty() && ++failures <= 5) {
          ADD_FAILURE() << "row " << row << ", field " << ToUtf8(fields[k].At("name").string)
                        << ": " << difference << "; written "
                        << written[row][k].substr(0, 120);
        }
      }
    }
  }
  EXPECT_EQ(tables, 9u);
  EXPECT_EQ(records.size(), tables);
  // Every kind of value Northwind holds was compared.
  for (int type : {1, 3, 4, 5, 6, 8, 10, 11, 12}) EXPECT_GT(values_by_type[type], 0u) << type;
}

}  // namespace
}  // namespace mivo
