/*
 * Opens an ODBC connection and reads catalogue results through it, turning driver errors into
 * SourceError messages that name the source. The Connection constructor splits the connect string
 * into label and password, connects, and for some products connects a second time with a
 * row-by-row setting. Statement shares ownership of its Connection and sends failures to
 * Connection::Fail, which gathers the diagnostics and passes the text through Redact before
 * throwing.
 */
#include "source/odbc/odbc_connection.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "source/source_error.h"
#include "source/text_utf.h"

namespace mivo::source::odbc {

namespace {

constexpr int kMaxDiagnostics = 4;

// Calls `entry` with each entry of a connect string: KEY=value pieces that
// end at the next ";" outside braces.
template <typename Visit>
void ForEachEntry(std::u16string_view connect_string, Visit entry) {
  size_t at = 0;
  while (at < connect_string.size()) {
    size_t end = at;
    while (end < connect_string.size() && connect_string[end] != u';') {
      if (connect_string[end] == u'{') {
        size_t close = connect_string.find(u'}', end);
        // Jumping past the closing brace keeps a ";" inside it from ending the entry:
        // "PWD={a;b};UID=y" gives two entries. An unclosed brace takes the rest of the string.
        end = close == std::u16string_view::npos ? connect_string.size() : close + 1;
      } else {
        ++end;
      }
    }
    entry(connect_string.substr(at, end - at));
    at = end + 1;
  }
}

// The part before "=", without blanks and with ASCII letters in upper case: "pwd = x" gives "PWD".
// An entry without "=" is taken whole.
std::u16string UpperKey(std::u16string_view entry) {
  std::u16string upper;
  for (char16_t c : entry.substr(0, entry.find(u'='))) {
    if (c == u' ' || c == u'\t') continue;
    upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
  }
  return upper;
}

// Drivers that read a whole result into memory unless told otherwise, and
// the setting that makes them fetch it row by row.
struct StreamingSetting {
  std::u16string_view dbms_name;
  std::u16string_view key;  // upper case
  std::u16string_view entry;
};
constexpr StreamingSetting kStreamingSettings[] = {
    {u"SQLite", u"STEPAPI", u"StepAPI=1"},
    {u"PostgreSQL", u"USEDECLAREFETCH", u"UseDeclareFetch=1"},
};

}  // namespace

ConnectLabel LabelConnectString(std::u16string_view connect_string) {
  ConnectLabel result;
  std::u16string label;
  ForEachEntry(connect_string, [&](std::u16string_view entry) {
    const std::u16string key = UpperKey(entry);
    if (entry.find(u'=') != std::u16string_view::npos && (key == u"PWD" || key == u"PASSWORD")) {
      std::u16string_view value = entry.substr(entry.find(u'=') + 1);
      // The braces are connect string quoting, not part of the password. "DSN=x;PWD={a;b};UID=y"
      // gives the password "a;b" and the label "DSN=x;UID=y".
      if (value.size() >= 2 && value.front() == u'{' && value.back() == u'}') {
        value = value.substr(1, value.size() - 2);
      }
      result.password = ToUtf8(value);
    } else if (!entry.empty()) {
      if (!label.empty()) label.push_back(u';');
      label.append(entry);
    }
  });
  result.label = ToUtf8(label);
  return result;
}

// label_ is built first, so every failure below can already name the source and mask the password.
Connection::Connection(std::u16string connect_string) : label_(LabelConnectString(connect_string)) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_.handle))) {
    env_.handle = SQL_NULL_HANDLE;
    // There is no handle to ask for diagnostics yet, hence FailWith.
    FailWith("the ODBC driver manager could not be started");
  }
  // ODBC wants the version declared before a connection handle is allocated from the environment.
  Check(SQLSetEnvAttr(env_.handle, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        "setting ODBC version 3", SQL_HANDLE_ENV, env_.handle);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_.handle, &dbc_.handle))) {
    dbc_.handle = SQL_NULL_HANDLE;
    Fail("allocating a connection", SQL_HANDLE_ENV, env_.handle);
  }
  // Read-only where the driver knows the attribute; a driver that refuses
  // it still opens the source, and mivo never writes to it.
  const SQLPOINTER read_only = reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY);
  SQLSetConnectAttr(dbc_.handle, SQL_ATTR_ACCESS_MODE, read_only, 0);
  Connect(connect_string);
  // The driver is known only once connected. One that would hold a whole
  // result in memory is connected again with its row-by-row setting,
  // unless the connect string chose for itself.
  for (const StreamingSetting& setting : kStreamingSettings) {
    if (dbms_name_ != setting.dbms_name) continue;
    bool chosen = false;
    ForEachEntry(connect_string, [&](std::u16string_view entry) {
      // Only the key counts: a "StepAPI=0" in the connect string also stands as the user's choice.
      chosen = chosen || UpperKey(entry) == setting.key;
    });
    if (chosen) break;
    SQLDisconnect(dbc_.handle);
    // Disconnecting leaves the handle allocated for reuse. The flag is cleared first so that, if
    // the second Connect throws, the destructor does not disconnect again.
    dbc_.connected = false;
    // "DSN=x" becomes "DSN=x;StepAPI=1".
    if (!connect_string.empty() && connect_string.back() != u';') connect_string.push_back(u';');
    connect_string.append(setting.entry);
    Connect(connect_string);
    break;
  }
  // The connect string held the password.
  std::fill(connect_string.begin(), connect_string.end(), u'\0');
  SQLSetConnectAttr(dbc_.handle, SQL_ATTR_ACCESS_MODE, read_only, 0);
  identifier_quote_ = InfoText(SQL_IDENTIFIER_QUOTE_CHAR);
  // ODBC reports a single space when identifiers cannot be quoted.
  if (identifier_quote_ == u" ") identifier_quote_.clear();
  pattern_escape_ = InfoText(SQL_SEARCH_PATTERN_ESCAPE);
}

// Takes a mutable string because the ODBC call wants a non-const buffer and a failure overwrites
// it before throwing. SQL_NTS relies on the terminator that data() guarantees.
void Connection::Connect(std::u16string& connect_string) {
  SQLRETURN result = SQLDriverConnectW(dbc_.handle, nullptr, WideArgument(connect_string), SQL_NTS,
                                       nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(result)) {
    std::fill(connect_string.begin(), connect_string.end(), u'\0');
    Fail("connecting", SQL_HANDLE_DBC, dbc_.handle);
  }
  dbc_.connected = true;
  dbms_name_ = InfoText(SQL_DBMS_NAME);
}

Connection::~Connection() = default;

// ODBC needs a connection disconnected before it is freed, and freed before its environment.
// Members are destroyed in reverse order, so dbc_ must stay declared after env_.
Connection::OwnedHandle::~OwnedHandle() {
  if (connected) SQLDisconnect(handle);
  if (handle != SQL_NULL_HANDLE) SQLFreeHandle(type, handle);
}

std::u16string Connection::InfoText(SQLUSMALLINT info) const {
  char16_t buffer[64] = {};
  SQLSMALLINT length = 0;
  const SQLSMALLINT capacity = static_cast<SQLSMALLINT>(sizeof buffer - sizeof buffer[0]);
  if (!SQL_SUCCEEDED(SQLGetInfoW(dbc_.handle, info, buffer, capacity, &length))) {
    return std::u16string();
  }
  // The length is in bytes and reports the full text even when it was cut, so it is halved and
  // capped at the 63 units that fit: 12 bytes for "SQLite" give 6. A failed query yields an empty
  // string instead of an error.
  size_t units = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) / 2, 63);
  return std::u16string(buffer, units);
}

std::string Connection::Redact(std::string text) const {
  // An empty search text matches at every position, so the loop would never end.
  if (label_.password.empty()) return text;
  for (size_t at = text.find(label_.password); at != std::string::npos;
       at = text.find(label_.password, at)) {
    text.replace(at, label_.password.size(), "***");
    // Continues after the inserted stars; otherwise a password of "*" would match its own
    // replacement forever.
    at += 3;
  }
  return text;
}

void Connection::Fail(std::string_view what, SQLSMALLINT handle_type, SQLHANDLE handle) const {
  std::string text = "ODBC source '" + label_.label + "': " + std::string(what) + " failed";
  bool any = false;
  for (SQLSMALLINT record = 1; record <= kMaxDiagnostics && handle != SQL_NULL_HANDLE; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message(1024);
    SQLSMALLINT length = 0;
    SQLRETURN result = SQLGetDiagRecW(handle_type, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
    if (result == SQL_NO_DATA || !SQL_SUCCEEDED(result)) break;
    // Here the length counts characters, not bytes as in InfoText, and may exceed the buffer when
    // the message was cut.
    size_t units = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)),
                                    message.size() - 1);
    std::u16string_view message_text(reinterpret_cast<const char16_t*>(message.data()), units);
    while (!message_text.empty() && (message_text.back() == u'\n' || message_text.back() == u'\r')) {
      message_text.remove_suffix(1);
    }
    text += any ? "; [" : ": [";
    text += ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(state), 5));
    text += "] ";
    text += ToUtf8(message_text);
    any = true;
  }
  if (!any) text += " (the driver gave no diagnostic)";
  // Driver messages may repeat parts of the connect string, so the whole text is masked, not just
  // the label.
  throw SourceError(Redact(std::move(text)));
}

void Connection::FailWith(std::string_view text) const {
  throw SourceError(Redact("ODBC source '" + label_.label + "': " + std::string(text)));
}

Statement::Statement(std::shared_ptr<const Connection> connection)
    : connection_(std::move(connection)) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_->handle(), &stmt_))) {
    stmt_ = SQL_NULL_HSTMT;
    connection_->Fail("allocating a statement", SQL_HANDLE_DBC, connection_->handle());
  }
}

Statement::~Statement() {
  // Runs before connection_ is released, so the statement is freed while its connection still
  // exists.
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

bool Statement::GetText(SQLUSMALLINT column, std::u16string& out, std::string_view what) const {
  out.clear();
  char16_t buffer[512];
  for (;;) {
    SQLLEN indicator = 0;
    // Each call returns the next part of the value. The indicator gives the bytes left before the
    // call, or SQL_NO_TOTAL, and a cut part returns SQL_SUCCESS_WITH_INFO. 1200 characters arrive
    // as 511, 511 and 178, one unit per buffer going to the terminator.
    SQLRETURN result = SQLGetData(stmt_, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (result == SQL_NO_DATA) return true;
    Check(result, what);
    if (indicator == SQL_NULL_DATA) return false;
    const size_t capacity = std::size(buffer) - 1;
    size_t units = indicator == SQL_NO_TOTAL ? capacity
                                             : std::min(static_cast<size_t>(indicator) / 2, capacity);
    out.append(buffer, units);
    if (result == SQL_SUCCESS) return true;
  }
}

bool Statement::GetInteger(SQLUSMALLINT column, int64_t& out, std::string_view what) const {
  SQLBIGINT value = 0;
  SQLLEN indicator = 0;
  Check(SQLGetData(stmt_, column, SQL_C_SBIGINT, &value, sizeof value, &indicator), what);
  // Assigned for Null as well, so callers must look at the return value before using `out`.
  out = value;
  return indicator != SQL_NULL_DATA;
}

}  // namespace mivo::source::odbc
