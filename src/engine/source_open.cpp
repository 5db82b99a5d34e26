/*
 * Turns the run's database path and connect string into an open source database. OpenSource parses
 * the connect string first, because its source type picks the route: "ODBC" sends the raw text to
 * the ODBC opener, while an empty type or "MS Access" leads to the Jet file opener. For Jet, the
 * path comes from DB_NAME or else from the parsed entries, and PWD supplies the password. Both
 * routes turn a SourceError into a RunError carrying the same message, so callers handle one error
 * type.
 */
#include "engine/source_open.h"

#include <vector>

#include "engine/run_error.h"
#include "source/odbc/odbc_database.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

struct ConnectEntry {
  std::u16string key;  // upper case
  // Trimmed, and without its braces when they enclose the whole value.
  std::u16string value;
};

std::u16string Trim(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
  while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string Upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return out;
}

// A Jet connect string: an optional source type ("MS Access", "ODBC", …)
// before the first ";", then KEY=value entries separated by ";". A value may
// be wrapped in braces to hold a ";".
struct ConnectString {
  // Stays empty when the text before the first ";" holds a "=", since that piece becomes an entry
  // instead.
  std::u16string source_type;
  std::vector<ConnectEntry> entries;

  const std::u16string* Find(std::u16string_view key) const {
    // With duplicate keys the earliest entry wins. The comparison is exact, so callers pass the
    // key in upper case.
    for (const ConnectEntry& entry : entries) {
      if (entry.key == key) return &entry.value;
    }
    return nullptr;
  }
};

// Example: ";PWD={a;b}" gives an empty first piece, so no source type, then the entry PWD with the
// value "a;b".
ConnectString ParseConnectString(std::u16string_view text) {
  ConnectString parsed;
  size_t at = 0;
  bool first = true;
  while (at <= text.size()) {
    size_t end = at;
    std::u16string piece;
    while (end < text.size() && text[end] != u';') {
      if (text[end] == u'{') {
        size_t close = text.find(u'}', end);
        // An unclosed brace takes the rest of the text, including any ";" in it.
        if (close == std::u16string_view::npos) close = text.size() - 1;
        piece.append(text.substr(end, close - end + 1));
        end = close + 1;
      } else {
        piece.push_back(text[end++]);
      }
    }
    size_t equals = piece.find(u'=');
    // A piece without "=" counts only in first place, as the source type; later ones are dropped.
    if (equals == std::u16string::npos) {
      if (first) parsed.source_type = Trim(piece);
    } else {
      std::u16string value = Trim(std::u16string_view(piece).substr(equals + 1));
      if (value.size() >= 2 && value.front() == u'{' && value.back() == u'}') {
        value = value.substr(1, value.size() - 2);
      }
      parsed.entries.push_back({Upper(Trim(std::u16string_view(piece).substr(0, equals))), value});
    }
    first = false;
    at = end + 1;
  }
  return parsed;
}

// Everything after the "ODBC;" prefix goes to the driver as it stands.
std::unique_ptr<source::Database> OpenOdbcSource(const RunSettings& settings,
                                                 const SourceOpenOptions& options) {
  std::u16string_view text = settings.DB_CONNECT;
  size_t separator = text.find(u';');
  // A bare "ODBC" without ";" gives an empty driver string.
  std::u16string driver_string(separator == std::u16string_view::npos ? std::u16string_view()
                                                                        : text.substr(separator + 1));
  source::OdbcOpenOptions odbc_options;
  odbc_options.include_views = options.odbc_views;
  try {
    return source::OpenOdbcDatabase(std::move(driver_string), odbc_options);
  } catch (const source::SourceError& error) {
    throw RunError{kErrSource, error.what()};
  }
}

}  // namespace

std::unique_ptr<source::Database> OpenSource(const RunSettings& settings) {
  return OpenSource(settings, SourceOpenOptions());
}

std::unique_ptr<source::Database> OpenSource(const RunSettings& settings,
                                             const SourceOpenOptions& source_options) {
  ConnectString connect = ParseConnectString(settings.DB_CONNECT);
  std::u16string type = Upper(connect.source_type);
  // An ODBC source is named by its connect string alone: DB_NAME is ignored.
  if (type == u"ODBC") return OpenOdbcSource(settings, source_options);
  if (!type.empty() && type != u"MS ACCESS") {
    throw RunError{kErrSource, "The source type '" + ToUtf8(connect.source_type) +
                                   "' of the connection string is not supported yet; mivo reads "
                                   "Access files (.mdb, .mde, .accdb)"};
  }
  // DB_NAME wins over the connect string. DBQ is consulted only when there is no DATABASE entry;
  // an empty DATABASE= still ends the search and leads to the error below.
  std::u16string path = settings.DB_NAME;
  if (path.empty()) {
    if (const std::u16string* database = connect.Find(u"DATABASE")) {
      path = *database;
    } else if (const std::u16string* dbq = connect.Find(u"DBQ")) {
      path = *dbq;
    }
  }
  if (path.empty()) {
    throw RunError{kErrSource,
                   "The connection string names no database (DATABASE= or DBQ=) and no database "
                   "path was given"};
  }
  source::OpenOptions options;
  if (const std::u16string* password = connect.Find(u"PWD")) options.password = ToUtf8(*password);
  try {
    return source::OpenJetDatabase(ToUtf8(path), options);
  } catch (const source::SourceError& error) {
    throw RunError{kErrSource, error.what()};
  }
}

}  // namespace mivo::engine
