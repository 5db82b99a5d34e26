#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sql.h>
#include <sqlext.h>

namespace mivo::source::odbc {

// unixODBC's SQLWCHAR is a 16-bit UTF-16 code unit, as char16_t is.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
inline SQLWCHAR* WideArgument(std::u16string& text) {
  return reinterpret_cast<SQLWCHAR*>(text.data());
}

// The parts of an ODBC connect string mivo needs for its messages: a label
// that names the source (every entry but the password) and the password
// itself, which no message may hold.
struct ConnectLabel {
  std::string label;
  std::string password;
};
ConnectLabel LabelConnectString(std::u16string_view connect_string);

// One open ODBC connection: the environment and connection handles, and
// the source's label for every message about it.
class Connection {
 public:
  // Connects without prompting, read-only where the driver allows it.
  // Throws SourceError with the driver's diagnostics.
  explicit Connection(std::u16string connect_string);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SQLHDBC handle() const { return dbc_.handle; }

  // "ODBC source 'DSN=x;UID=y': <what> failed: [SQLSTATE] message ...", the
  // diagnostics of `handle` (of `handle_type`), never the password.
  [[noreturn]] void Fail(std::string_view what, SQLSMALLINT handle_type, SQLHANDLE handle) const;
  // A message about the source without driver diagnostics.
  [[noreturn]] void FailWith(std::string_view text) const;
  // Fails unless `result` is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
  void Check(SQLRETURN result, std::string_view what, SQLSMALLINT handle_type,
             SQLHANDLE handle) const {
    if (!SQL_SUCCEEDED(result)) Fail(what, handle_type, handle);
  }

  // How the driver quotes identifiers ("" when it does not) and escapes
  // the pattern characters of catalogue calls.
  const std::u16string& identifier_quote() const { return identifier_quote_; }
  const std::u16string& pattern_escape() const { return pattern_escape_; }
  // The database product behind the driver ("SQLite", "PostgreSQL", ...).
  const std::u16string& dbms_name() const { return dbms_name_; }

 private:
  void Connect(std::u16string& connect_string);
  std::string Redact(std::string text) const;
  std::u16string InfoText(SQLUSMALLINT info) const;

  // Frees its handle (disconnecting first) also when the constructor fails.
  struct OwnedHandle {
    SQLSMALLINT type;
    SQLHANDLE handle = SQL_NULL_HANDLE;
    bool connected = false;
    ~OwnedHandle();
  };

  ConnectLabel label_;
  OwnedHandle env_{SQL_HANDLE_ENV};
  OwnedHandle dbc_{SQL_HANDLE_DBC};
  std::u16string identifier_quote_;
  std::u16string pattern_escape_;
  std::u16string dbms_name_;
};

// A statement handle of a connection; keeps the connection open.
class Statement {
 public:
  explicit Statement(std::shared_ptr<const Connection> connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT handle() const { return stmt_; }
  const Connection& connection() const { return *connection_; }
  void Check(SQLRETURN result, std::string_view what) const {
    if (!SQL_SUCCEEDED(result)) connection_->Fail(what, SQL_HANDLE_STMT, stmt_);
  }

  // A column of the current row of a catalogue result; false when Null.
  bool GetText(SQLUSMALLINT column, std::u16string& out, std::string_view what) const;
  bool GetInteger(SQLUSMALLINT column, int64_t& out, std::string_view what) const;

 private:
  std::shared_ptr<const Connection> connection_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

}  // namespace mivo::source::odbc
