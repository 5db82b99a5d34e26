/*
 * Presents an ODBC data source as a Database of tables, fields and indexes. The constructor takes
 * the list of tables once; a table's description is read at the first Table() call for it and then
 * kept. Loading goes from columns to auto-numbering to keys and indexes, and each step needs what
 * the one before put into the definition. OpenRecordset reuses the same description and the same
 * field order for its query, so result column i + 1 belongs to field i. The parts share one
 * connection and make their own Statement for each call to the driver.
 */
#include "source/odbc/odbc_database.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "source/odbc/odbc_connection.h"
#include "source/odbc/odbc_recordset.h"
#include "source/odbc/odbc_types.h"
#include "source/odbc/odbc_values.h"
#include "source/text_utf.h"

namespace mivo::source {

namespace {

using odbc::Connection;
using odbc::FetchAs;
using odbc::Statement;
using odbc::WideArgument;

// Field.Attributes bits of Jet's fixed- and variable-length fields.
constexpr int32_t kFixedField = 1;
// ReadColumns sets exactly one of these two bits for a field; MarkAutoIncrement may add a further
// bit beside it.
constexpr int32_t kVariableField = 2;

// One table as SQLTables lists it.
struct CatalogueEntry {
  // Left unset when GetText returns false, and then passed on as a null pointer in later catalogue
  // calls, so the search is not narrowed by it.
  std::optional<std::u16string> catalog;
  std::optional<std::u16string> schema;
  // The name the driver knows. Queries and catalogue calls must use this one, since the shown name
  // may have a schema in front.
  std::u16string table;
  std::u16string name;  // the name mivo shows
};

// A column while the list is being collected. The field and its way of fetching stay in one row so
// that sorting by ordinal cannot part them; LoadTable splits them afterwards.
struct ColumnRow {
  int64_t ordinal = 0;
  FieldDef field;
  FetchAs fetch = FetchAs::Text;
};

// Quotes a name for error messages. It doubles no quote inside the name, so SQL text takes
// QuoteName instead.
std::string Quoted(std::u16string_view name) { return "'" + ToUtf8(name) + "'"; }

// An optional catalogue argument: a null pointer stands for "any".
SQLWCHAR* OptionalArgument(std::optional<std::u16string>& text) {
  // The parameter is not const, which is why callers first copy the strings of a const entry into
  // locals that live until the driver call is over.
  return text ? WideArgument(*text) : nullptr;
}

class OdbcDatabase : public Database {
 public:
  // The connection has to be in place before the listing, which already runs statements on it. A
  // failure while listing ends the construction, so no half-filled database comes out.
  OdbcDatabase(std::shared_ptr<Connection> connection, const OdbcOpenOptions& options)
      : connection_(std::move(connection)) {
    ListTables(options.include_views);
  }

  int TableCount() const override { return static_cast<int>(entries_.size()); }

  const std::u16string& TableName(int position) const override {
    return entries_.at(static_cast<size_t>(position)).name;
  }

  // Loads the table on first use. A bad position, a negative one included, throws from at(),
  // because -1 becomes a huge size_t. When LoadTable throws, the slot stays empty and the next
  // call tries again. The reference stays good as long as the database lives: the definition sits
  // behind a unique_ptr and a filled slot is not replaced.
  const TableDef& Table(int position) override {
    const size_t at = static_cast<size_t>(position);
    if (!tables_.at(at)) tables_[at] = LoadTable(entries_.at(at));
    return tables_[at]->def;
  }

  // Finds the table by its shown name, compared exactly, and takes the first match.
  std::unique_ptr<Recordset> OpenRecordset(const std::u16string& table_name) override {
    for (size_t at = 0; at < entries_.size(); ++at) {
      if (entries_[at].name != table_name) continue;
      // This call must come before tables_[at] is used below: it fills the slot whose fetch list
      // is handed on.
      const TableDef& def = Table(static_cast<int>(at));
      return odbc::OpenOdbcRecordset(connection_, def, tables_[at]->fetch,
                                     SelectQuery(entries_[at], def));
    }
    connection_->FailWith("there is no table " + Quoted(table_name));
  }

 private:
  // fetch[i] says how the value of def.fields[i] is read, so both vectors must keep the same
  // length and order.
  struct LoadedTable {
    TableDef def;
    std::vector<FetchAs> fetch;
  };

  void ListTables(bool include_views) {
    // SQLite's driver lists no tables, without an error, for a file that is
    // no database; reading its schema tells.
    if (connection_->dbms_name() == u"SQLite") {
      Statement probe(connection_);
      std::u16string query = u"SELECT count(*) FROM sqlite_master";
      probe.Check(SQLExecDirectW(probe.handle(), WideArgument(query), SQL_NTS),
                  "reading the database");
    }
    Statement statement(connection_);
    std::u16string types = include_views ? u"TABLE,VIEW" : u"TABLE";
    // Null pointers for catalogue, schema and table name leave the search open; the type list
    // alone narrows it.
    statement.Check(SQLTablesW(statement.handle(), nullptr, 0, nullptr, 0, nullptr, 0,
                               WideArgument(types), SQL_NTS),
                    "listing the tables");
    for (;;) {
      SQLRETURN result = SQLFetch(statement.handle());
      if (result == SQL_NO_DATA) break;
      statement.Check(result, "listing the tables");
      CatalogueEntry entry;
      std::u16string text;
      if (statement.GetText(1, text, "listing the tables")) entry.catalog = text;
      if (statement.GetText(2, text, "listing the tables")) entry.schema = text;
      statement.GetText(3, entry.table, "listing the tables");
      // SQLite reserves the prefix for its own tables (sqlite_sequence).
      if (entry.table.starts_with(u"sqlite_")) continue;
      entries_.push_back(std::move(entry));
    }
    // A name that several schemas hold is shown as schema_name, the way a
    // linked table is named.
    for (CatalogueEntry& entry : entries_) {
      // The count includes the entry itself, so 1 means that the name is unique. With dbo.Orders,
      // sales.Orders and dbo.Customers the shown names are dbo_Orders, sales_Orders and Customers.
      // The comparison uses the driver's names, which this loop leaves alone, so names already
      // given do not change later counts.
      size_t same = std::count_if(entries_.begin(), entries_.end(), [&](const CatalogueEntry& e) {
        return e.table == entry.table;
      });
      entry.name = same > 1 && entry.schema ? *entry.schema + u"_" + entry.table : entry.table;
    }
    // Gives each entry an empty slot at the same index; Table() relies on the two vectors being
    // equally long.
    tables_.resize(entries_.size());
  }

  // Escapes the pattern characters of a catalogue search argument.
  std::optional<std::u16string> Pattern(const std::optional<std::u16string>& text) const {
    // An unset text stays unset and so still means "any", which differs from an empty name.
    if (!text) return std::nullopt;
    const std::u16string& escape = connection_->pattern_escape();
    // Without an escape the name goes out as it is and may match other tables too; ReadColumns
    // sorts those rows out.
    if (escape.empty()) return text;
    std::u16string out;
    for (char16_t c : *text) {
      // With a backslash as escape, order_items becomes order\_items. Unescaped, the underscore
      // would match any character and also find orderXitems. The escape character is itself
      // escaped, or it would swallow the character after it.
      if (c == u'_' || c == u'%' || escape.find(c) != std::u16string::npos) out += escape;
      out.push_back(c);
    }
    return out;
  }

  // Makes a name fit for SQL text. With the double quote as the driver's quote, a"b becomes
  // "a""b", so a quote inside the name cannot end it early. When the driver has no quote, the name
  // comes back unchanged.
  std::u16string QuoteName(std::u16string_view name) const {
    const std::u16string& quote = connection_->identifier_quote();
    std::u16string out = quote;
    for (char16_t c : name) {
      if (!quote.empty() && c == quote[0]) out += quote;
      out.push_back(c);
    }
    return out + quote;
  }

  // Builds the query whose column order is that of def.fields; MarkAutoIncrement and the recordset
  // both count on it. For schema dbo, table Orders and fields Id and Name, quoted with double
  // quotes, it gives SELECT "Id", "Name" FROM "dbo"."Orders". An unset or empty schema drops the
  // part before the dot.
  std::u16string SelectQuery(const CatalogueEntry& entry, const TableDef& def) const {
    // A table without columns still has rows; "1" only lets them be counted.
    std::u16string query = u"SELECT ";
    if (def.fields.empty()) query += u"1";
    for (size_t i = 0; i < def.fields.size(); ++i) {
      if (i > 0) query += u", ";
      query += QuoteName(def.fields[i].name);
    }
    query += u" FROM ";
    if (entry.schema && !entry.schema->empty()) query += QuoteName(*entry.schema) + u".";
    return query + QuoteName(entry.table);
  }

  // The order of the steps matters: the query of MarkAutoIncrement is built from the fields, and
  // ReadIndexes drops indexes whose fields it cannot find among them.
  std::unique_ptr<LoadedTable> LoadTable(const CatalogueEntry& entry) {
    auto loaded = std::make_unique<LoadedTable>();
    loaded->def.name = entry.name;
    std::vector<ColumnRow> columns = ReadColumns(entry);
    for (ColumnRow& column : columns) {
      loaded->def.fields.push_back(std::move(column.field));
      loaded->fetch.push_back(column.fetch);
    }
    MarkAutoIncrement(entry, loaded->def);
    ReadIndexes(entry, loaded->def);
    return loaded;
  }

  std::vector<ColumnRow> ReadColumns(const CatalogueEntry& entry) {
    const std::string what = "reading the fields of table " + Quoted(entry.name);
    Statement statement(connection_);
    std::optional<std::u16string> catalog = entry.catalog;
    // SQLColumns reads the schema and table name as search patterns but the catalogue as a plain
    // name, so the catalogue is copied without escaping.
    std::optional<std::u16string> schema = Pattern(entry.schema);
    std::optional<std::u16string> table = Pattern(entry.table);
    statement.Check(SQLColumnsW(statement.handle(), OptionalArgument(catalog), SQL_NTS,
                                OptionalArgument(schema), SQL_NTS, OptionalArgument(table),
                                SQL_NTS, nullptr, 0),
                    what);
    const bool sqlite = connection_->dbms_name() == u"SQLite";
    std::vector<ColumnRow> columns;
    for (;;) {
      SQLRETURN result = SQLFetch(statement.handle());
      if (result == SQL_NO_DATA) break;
      statement.Check(result, what);
      // Columns are read in increasing order: some drivers need that.
      std::u16string row_schema, row_table, name, column_def;
      bool has_schema = statement.GetText(2, row_schema, what);
      statement.GetText(3, row_table, what);
      // Compares with the unescaped names. The schema counts only when both the entry and the row
      // have one, as a driver may leave it out of its rows.
      if (row_table != entry.table || (entry.schema && has_schema && row_schema != *entry.schema)) {
        continue;  // a pattern match of another table
      }
      statement.GetText(4, name, what);
      // The numbers below are SQLColumns' fixed result columns: 5 is the type code, 6 the type
      // name, 7 the size, 9 the decimal digits, 11 the nullability, 13 the default and 17 the
      // ordinal.
      int64_t sql_type = 0, column_size = 0, decimal_digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
      std::u16string type_name;
      statement.GetInteger(5, sql_type, what);
      statement.GetText(6, type_name, what);
      statement.GetInteger(7, column_size, what);
      statement.GetInteger(9, decimal_digits, what);
      statement.GetInteger(11, nullable, what);
      bool has_default = statement.GetText(13, column_def, what);
      ColumnRow row;
      statement.GetInteger(17, row.ordinal, what);
      odbc::OdbcColumnType type;
      type.sql_type = static_cast<int>(sql_type);
      type.column_size = column_size;
      type.decimal_digits = static_cast<int>(decimal_digits);
      // Has to run before the mapping, which decides the field type and the way of fetching from
      // what stands in type.
      if (sqlite) odbc::CorrectSqliteColumnType(type_name, type);
      odbc::MappedType mapped = odbc::MapOdbcType(type);
      FieldDef& field = row.field;
      field.name = std::move(name);
      field.type = mapped.dao_type;
      field.size = mapped.size;
      field.precision = mapped.precision;
      field.scale = mapped.scale;
      field.fixed_length = mapped.fixed_length;
      field.attributes = mapped.fixed_length ? kFixedField : kVariableField;
      // A column whose nullability is unknown counts as not required.
      field.required = nullable == SQL_NO_NULLS;
      // SQLite's defaults are left out here and come from ReadSqliteDefaults after the loop.
      if (has_default && !sqlite) {
        field.default_value = odbc::ColumnDefaultToDefaultValue(column_def);
      }
      field.column_number = static_cast<int>(row.ordinal);
      row.fetch = mapped.fetch;
      columns.push_back(std::move(row));
    }
    // Stable, so that columns with equal ordinals keep the order in which the driver gave them.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const ColumnRow& a, const ColumnRow& b) { return a.ordinal < b.ordinal; });
    if (sqlite) ReadSqliteDefaults(entry, columns);
    return columns;
  }

  // SQLite's driver strips the quotes off a default ('a' and a read alike)
  // and shows "NULL" for none; the table's own description keeps them.
  void ReadSqliteDefaults(const CatalogueEntry& entry, std::vector<ColumnRow>& columns) {
    const std::string what = "reading the defaults of table " + Quoted(entry.name);
    Statement statement(connection_);
    // The table name is part of the statement's text, hence QuoteName. In the result, column 2 is
    // the field's name and column 5 its default.
    std::u16string query = u"PRAGMA table_info(" + QuoteName(entry.table) + u")";
    statement.Check(SQLExecDirectW(statement.handle(), WideArgument(query), SQL_NTS), what);
    for (;;) {
      SQLRETURN result = SQLFetch(statement.handle());
      if (result == SQL_NO_DATA) break;
      statement.Check(result, what);
      std::u16string name, column_def;
      statement.GetText(2, name, what);
      // Without a default the field keeps the empty one it got in ReadColumns.
      if (!statement.GetText(5, column_def, what)) continue;
      for (ColumnRow& column : columns) {
        if (column.field.name == name) {
          column.field.default_value = odbc::ColumnDefaultToDefaultValue(column_def);
        }
      }
    }
  }

  // Drivers tell auto-numbering columns only in a result's description.
  void MarkAutoIncrement(const CatalogueEntry& entry, TableDef& def) {
    // With no fields, SelectQuery would select the constant 1, and there would be no field to
    // describe.
    if (def.fields.empty()) return;
    const std::string what = "describing the fields of table " + Quoted(entry.name);
    Statement statement(connection_);
    // The condition is never true: the driver describes the columns of the result without a row
    // being read.
    std::u16string query = SelectQuery(entry, def) + u" WHERE 1=0";
    statement.Check(SQLExecDirectW(statement.handle(), WideArgument(query), SQL_NTS), what);
    for (size_t i = 0; i < def.fields.size(); ++i) {
      // Starts as false, and a failed call below is passed over rather than reported: a driver
      // that does not know the attribute just yields no auto-number fields.
      SQLLEN auto_unique = SQL_FALSE;
      SQLRETURN result = SQLColAttributeW(statement.handle(), static_cast<SQLUSMALLINT>(i + 1),
                                          SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr,
                                          &auto_unique);
      if (!SQL_SUCCEEDED(result) || auto_unique != SQL_TRUE) continue;
      FieldDef& field = def.fields[i];
      // Adds the bit with |= so that the fixed or variable bit set by ReadColumns survives.
      field.attributes |= dbAutoIncrField;
      // The server's own numbering call ("nextval(...)") is the auto-number.
      field.default_value.clear();
    }
  }

  // Collects the indexes, drops those that name an unknown field, then finds or makes the primary
  // key and puts it first.
  void ReadIndexes(const CatalogueEntry& entry, TableDef& def) {
    std::u16string primary_name;
    std::vector<IndexField> primary_fields = ReadPrimaryKey(entry, primary_name);

    const std::string what = "reading the indexes of table " + Quoted(entry.name);
    Statement statement(connection_);
    std::optional<std::u16string> catalog = entry.catalog;
    // SQLStatistics takes plain names, not patterns. An escaped name would look for a table with
    // the escape character in its name.
    std::optional<std::u16string> schema = entry.schema;
    std::u16string table = entry.table;
    statement.Check(SQLStatisticsW(statement.handle(), OptionalArgument(catalog), SQL_NTS,
                                   OptionalArgument(schema), SQL_NTS, WideArgument(table), SQL_NTS,
                                   SQL_INDEX_ALL, SQL_QUICK),
                    what);
    std::vector<IndexDef> indexes;
    for (;;) {
      SQLRETURN result = SQLFetch(statement.handle());
      if (result == SQL_NO_DATA) break;
      statement.Check(result, what);
      int64_t non_unique = 0, type = 0;
      std::u16string index_name, column_name, order;
      bool has_non_unique = statement.GetInteger(4, non_unique, what);
      bool has_name = statement.GetText(6, index_name, what);
      statement.GetInteger(7, type, what);
      // A statistics row describes the table itself and belongs to no index.
      if (!has_name || type == SQL_TABLE_STAT) continue;
      statement.GetText(9, column_name, what);
      statement.GetText(10, order, what);
      // The driver gives one row for each key field, so rows of the same index name are gathered
      // into one IndexDef, with its fields in the order of arrival. Two rows for index Name,
      // LastName then FirstName, make one index of two fields.
      auto found = std::find_if(indexes.begin(), indexes.end(),
                                [&](const IndexDef& index) { return index.name == index_name; });
      if (found == indexes.end()) {
        IndexDef index;
        index.name = index_name;
        // Uniqueness is taken from the index's first row, and an index counts as not unique when
        // the driver does not say.
        index.unique = has_non_unique && non_unique == SQL_FALSE;
        indexes.push_back(std::move(index));
        // push_back may move the vector's storage, so the old iterator cannot be used any more.
        found = indexes.end() - 1;
      }
      found->fields.push_back({std::move(column_name), order == u"D"});
    }

    // An index over an expression names no field: Jet cannot show it.
    auto names_no_field = [&def](const IndexDef& index) {
      // One unknown field is enough to drop the whole index. An index over LastName and an
      // expression, shown with LastName alone, would claim a different key and perhaps a false
      // uniqueness.
      return std::any_of(index.fields.begin(), index.fields.end(), [&def](const IndexField& key) {
        return std::none_of(def.fields.begin(), def.fields.end(),
                            [&key](const FieldDef& field) { return field.name == key.name; });
      });
    };
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), names_no_field), indexes.end());

    // The primary key is the unique index over its fields (the one of its
    // name first); a driver that lists no such index still gets it.
    auto same_fields = [&](const IndexDef& index) {
      // The order of the fields counts, so (A, B) does not match (B, A). The sort direction is
      // ignored, because ReadPrimaryKey marks its fields as ascending without asking.
      return index.unique && index.fields.size() == primary_fields.size() &&
             std::equal(index.fields.begin(), index.fields.end(), primary_fields.begin(),
                        [](const IndexField& a, const IndexField& b) { return a.name == b.name; });
    };
    if (!primary_fields.empty()) {
      auto primary = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDef& index) {
        return index.name == primary_name && same_fields(index);
      });
      if (primary == indexes.end()) primary = std::find_if(indexes.begin(), indexes.end(), same_fields);
      IndexDef key;
      if (primary != indexes.end()) {
        // The driver's own index keeps its name and sort directions; it is taken out here and put
        // back at the front below, so the key is not listed twice.
        key = std::move(*primary);
        indexes.erase(primary);
      } else {
        key.name = primary_name.empty() ? u"PrimaryKey" : primary_name;
        // same_fields reads primary_fields, so it must not be called after this move.
        key.fields = std::move(primary_fields);
      }
      key.primary = true;
      key.unique = true;
      key.required = true;
      indexes.insert(indexes.begin(), std::move(key));
    }
    def.indexes = std::move(indexes);
  }

  // Returns the key's fields in key order and its name through key_name. Without a primary key the
  // result is empty and key_name stays as the caller passed it.
  std::vector<IndexField> ReadPrimaryKey(const CatalogueEntry& entry, std::u16string& key_name) {
    const std::string what = "reading the primary key of table " + Quoted(entry.name);
    Statement statement(connection_);
    std::optional<std::u16string> catalog = entry.catalog;
    std::optional<std::u16string> schema = entry.schema;
    std::u16string table = entry.table;
    statement.Check(SQLPrimaryKeysW(statement.handle(), OptionalArgument(catalog), SQL_NTS,
                                    OptionalArgument(schema), SQL_NTS, WideArgument(table),
                                    SQL_NTS),
                    what);
    std::vector<std::pair<int64_t, IndexField>> keyed;
    for (;;) {
      SQLRETURN result = SQLFetch(statement.handle());
      if (result == SQL_NO_DATA) break;
      statement.Check(result, what);
      std::u16string column_name;
      int64_t sequence = 0;
      statement.GetText(4, column_name, what);
      statement.GetInteger(5, sequence, what);
      statement.GetText(6, key_name, what);
      keyed.push_back({sequence, IndexField{std::move(column_name), false}});
    }
    // Sorted by position within the key, since same_fields compares field by field against the
    // index.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IndexField> fields;
    for (auto& [sequence, field] : keyed) fields.push_back(std::move(field));
    return fields;
  }

  // Shared with the recordsets, which keep the connection open even after the database is gone.
  std::shared_ptr<Connection> connection_;
  // entries_[i] and tables_[i] stand for the same table. Neither vector changes its length after
  // ListTables.
  std::vector<CatalogueEntry> entries_;
  std::vector<std::unique_ptr<LoadedTable>> tables_;
};

}  // namespace

// Listing the tables is part of construction, so a data source that cannot be listed fails here
// and not at a later call.
std::unique_ptr<Database> OpenOdbcDatabase(std::u16string connect_string,
                                           const OdbcOpenOptions& options) {
  auto connection = std::make_shared<Connection>(std::move(connect_string));
  return std::make_unique<OdbcDatabase>(std::move(connection), options);
}

}  // namespace mivo::source
