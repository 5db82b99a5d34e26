// The "PostgreSQL 10 and later" destination.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <string>

#include "engine/dialect.h"
#include "engine/script_writer.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

using source::ValueKind;

// Keywords that PostgreSQL 15 does not accept as a bare table or column name
// everywhere (reserved, type/function and column-name keywords).
constexpr std::u16string_view kKeywords[] = {
    u"all", u"analyse", u"analyze", u"and", u"any", u"array", u"as", u"asc", u"asymmetric",
    u"authorization", u"between", u"bigint", u"binary", u"bit", u"boolean", u"both", u"case",
    u"cast", u"char", u"character", u"check", u"coalesce", u"collate", u"collation", u"column",
    u"concurrently", u"constraint", u"create", u"cross", u"current_catalog", u"current_date",
    u"current_role", u"current_schema", u"current_time", u"current_timestamp", u"current_user",
    u"dec", u"decimal", u"default", u"deferrable", u"desc", u"distinct", u"do", u"else", u"end",
    u"except", u"exists", u"extract", u"false", u"fetch", u"float", u"for", u"foreign", u"freeze",
    u"from", u"full", u"grant", u"greatest", u"group", u"grouping", u"having", u"ilike", u"in",
    u"initially", u"inner", u"inout", u"int", u"integer", u"intersect", u"interval", u"into",
    u"is", u"isnull", u"join", u"lateral", u"leading", u"least", u"left", u"like", u"limit",
    u"localtime", u"localtimestamp", u"national", u"natural", u"nchar", u"none", u"normalize",
    u"not", u"notnull", u"null", u"nullif", u"numeric", u"offset", u"on", u"only", u"or",
    u"order", u"out", u"outer", u"overlaps", u"overlay", u"placing", u"position", u"precision",
    u"primary", u"real", u"references", u"returning", u"right", u"row", u"select",
    u"session_user", u"setof", u"similar", u"smallint", u"some", u"substring", u"symmetric",
    u"table", u"tablesample", u"then", u"time", u"timestamp", u"to", u"trailing", u"treat",
    u"trim", u"true", u"union", u"unique", u"user", u"using", u"values", u"varchar", u"variadic",
    u"verbose", u"when", u"where", u"window", u"with", u"xmlattributes", u"xmlconcat",
    u"xmlelement", u"xmlexists", u"xmlforest", u"xmlnamespaces", u"xmlparse", u"xmlpi",
    u"xmlroot", u"xmlserialize", u"xmltable"};

// A name PostgreSQL reads back unchanged without quotes: lower-case ASCII
// letters, digits and "_", not starting with a digit, and not a keyword.
bool IsPlainName(std::u16string_view name) {
  // An empty name or one with a leading digit cannot stand without quotes.
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) return false;
  for (char16_t c : name) {
    // Capitals fail the test because PostgreSQL folds unquoted names to lower case: Orders without
    // quotes would be read back as orders.
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  }
  // The loop above has let through lower-case names only, so an exact comparison with the
  // lower-case list is enough. The search is linear, so the list's order does not matter.
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) == std::end(kKeywords);
}

// A string literal that reads the same whatever standard_conforming_strings is.
std::u16string StringLiteral(std::u16string_view text) {
  // Serves defaults and the names passed to pg_get_serial_sequence; row values go through
  // WriteText. A text without backslash or line break stays a plain literal, as it's becomes
  // 'it''s'. With one of them it needs the E form, as a\b becomes E'a\\b'. NUL characters are left
  // out, since PostgreSQL cannot store them.
  std::u16string out;
  bool escape = false;
  for (char16_t c : text) {
    if (c == u'\'') {
      out += u"''";
    } else if (c == u'\\') {
      out += u"\\\\";
      escape = true;
    } else if (c == u'\r' || c == u'\n') {
      out += c == u'\r' ? u"\\r" : u"\\n";
      escape = true;
    } else if (c != 0) {
      out.push_back(c);
    }
  }
  // The prefix can be chosen only now, after the whole text has been looked at.
  return (escape ? u"E'" : u"'") + out + u"'";
}

// Turns source columns and values into PostgreSQL text, with the load script wrapped in one
// transaction from BeginAddScript to EndAddScript. Rows bring their own counter values, so
// ContinueCounters has to run after a table's rows to move its sequences on. WriteValue counts in
// ValueNotes the text values that lost NUL characters, and ReportValueNotes turns that count into
// a warning.
class CurrentPostgresql : public Dialect {
 public:
  void BeginAddScript(RunContext& run) override {
    ScriptWriter& add = *run.add_script;
    add.EndLine();
    add.WriteLine(u"SET client_encoding = 'UTF8';");
    // With this on, a backslash in a plain '...' literal is an ordinary character, so literals
    // that use backslash escapes have to carry the E prefix.
    add.WriteLine(u"SET standard_conforming_strings = on;");
    // Keeps the server's notices out of the load's output; warnings and errors still show.
    add.WriteLine(u"SET client_min_messages = warning;");
    // One transaction: a load that fails leaves nothing behind.
    add.WriteLine(u"BEGIN;");
  }

  // Closes the transaction that BeginAddScript opened, so it has to follow the last statement of
  // the load. Without the COMMIT the server would discard all loaded rows when the session ends.
  void EndAddScript(RunContext& run) override {
    run.add_script->EndLine();
    run.add_script->WriteLine(u"COMMIT;");
  }

  // A name is left bare if PostgreSQL reads it back unchanged: orders stays as it is, while Orders
  // and select get quotes. A double quote inside the name is doubled.
  std::u16string Quote(std::u16string_view name) const override {
    if (IsPlainName(name)) return std::u16string(name);
    std::u16string quoted = u"\"";
    for (char16_t c : name) {
      if (c == u'"') quoted.push_back(u'"');
      quoted.push_back(c);
    }
    quoted.push_back(u'"');
    return quoted;
  }

  // NAMEDATALEN - 1, in bytes.
  size_t NameLimit() const override { return 63; }
  // The limit applies to the UTF-8 form, so a name of two-byte letters has room for 31 of them and
  // not 63. PostgreSQL cuts longer names off by itself, which could make two of them equal.
  bool NameLimitInBytes() const override { return true; }

  // A quoted PostgreSQL name may hold any character except NUL, so nothing else is replaced. The
  // name is changed in place and keeps its length.
  bool MendName(std::u16string& name) const override {
    bool mended = false;
    for (char16_t& c : name) {
      if (c == 0) {
        c = u'_';
        mended = true;
      }
    }
    return mended;
  }

  // No key prefix is added here, since PostgreSQL indexes text columns without one.
  std::u16string IndexColumn(const DialectColumn& column, bool descending) const override {
    return descending ? column.name + u" DESC" : column.name;
  }

  // Returns what follows the column name: the type, then either the identity words or NOT NULL and
  // DEFAULT. An identity column is NOT NULL by itself and cannot have a default as well, so both
  // are skipped for it. Validation rules are reported and do not become CHECK constraints.
  std::u16string ColumnDefinition(RunContext& run, const DialectColumn& column,
                                  bool in_primary_key) override {
    (void)in_primary_key;
    const source::FieldDef& field = *column.field;
    std::u16string definition = TypeText(column);
    if (column.auto_increment) {
      // BY DEFAULT lets the load insert the existing counter values. With GENERATED ALWAYS the
      // server would refuse them unless each INSERT said OVERRIDING SYSTEM VALUE.
      definition += u" GENERATED BY DEFAULT AS IDENTITY";
    } else {
      if (field.required) definition += u" NOT NULL";
      std::u16string default_text = DefaultText(column);
      // An empty text means that there is no default to write, and the warning is kept for source
      // defaults that are more than spaces. An empty string as a default comes back as '' with its
      // quotes and is written.
      if (!default_text.empty()) {
        definition += u" DEFAULT " + default_text;
      } else if (!Trim(field.default_value).empty()) {
        AddWarning(run, u"In new field '" + column.raw_name + u"', the default value '" +
                            field.default_value + u"' has no PostgreSQL equivalent and was left out.");
      }
    }
    if (!field.validation_rule.empty()) {
      AddWarning(run, u"Field '" + column.raw_name + u"' has constrain '" + field.validation_rule +
                          u"' with text '" + field.validation_text +
                          u"' which you have to convert manually.");
    }
    return definition;
  }

  // An identity column does not have to be part of a key, so the table needs no further clauses.
  std::vector<std::u16string> ExtraTableClauses(const std::vector<DialectColumn>& columns,
                                                const source::IndexDef* primary) override {
    (void)columns;
    (void)primary;
    return {};
  }

  std::u16string TableOptions() const override { return u""; }

  // Both arguments go into the clause as they are, so they have to be in SQL form already. The
  // index behind the key takes the constraint's name and shares a namespace with the schema's
  // tables, indexes and sequences, so that name has to be free there.
  std::u16string PrimaryKeyClause(std::u16string_view constraint_name,
                                  std::u16string_view column_list) const override {
    return u"CONSTRAINT " + std::u16string(constraint_name) + u" PRIMARY KEY (" +
           std::u16string(column_list) + u")";
  }
  bool NamesPrimaryKey() const override { return true; }
  // An identity column's sequence.
  std::u16string CounterName(std::u16string_view table_name,
                             std::u16string_view column_name) const override {
    // Follows PostgreSQL's own pattern: table orders and column id give orders_id_seq.
    // ContinueCounters does not rely on this name but asks the server for the sequence.
    return std::u16string(table_name) + u"_" + std::u16string(column_name) + u"_seq";
  }

  // The kind of the value selects the literal's form, and the class of the column decides whether
  // numbers and Booleans are quoted as text. Long text and binary values are read from the
  // recordset by position while they are written.
  void WriteValue(RunContext& run, source::Recordset& records, int position,
                  const source::Value& value, const DialectColumn& column,
                  ValueNotes& notes) override {
    ScriptWriter& add = *run.add_script;
    const bool as_text = column.column_class == ColumnClass::Other ||
                         column.column_class == ColumnClass::Text ||
                         column.column_class == ColumnClass::Memo;
    auto number = [&](const std::string& text) {
      if (as_text) {
        add.AppendChar('\'');
        add.AppendAscii(text);
        add.AppendChar('\'');
      } else {
        add.AppendAscii(text);
      }
    };
    // The column's class decides here whatever the value's kind, so this has to come before the
    // switch. Null is left to the switch, which writes NULL.
    if (column.column_class == ColumnClass::DateTimeExt && !value.IsNull()) {
      WriteExtendedDate(run, value, notes);
      return;
    }
    switch (value.kind) {
      case ValueKind::Null: add.AppendAscii("NULL"); return;
      case ValueKind::Boolean:
        if (as_text) {
          add.AppendAscii(value.boolean ? "'True'" : "'False'");
        } else {
          add.AppendAscii(value.boolean ? "true" : "false");
        }
        return;
      case ValueKind::Byte: number(std::to_string(value.byte)); return;
      case ValueKind::Integer: number(std::to_string(value.integer)); return;
      case ValueKind::Long: number(std::to_string(value.long_integer)); return;
      case ValueKind::BigInt: number(std::to_string(value.big_int)); return;
      case ValueKind::Currency: number(CurrencyText(value.currency)); return;
      case ValueKind::Decimal: number(DecimalValueText(column, value.decimal, notes)); return;
      // Floating-point values go through WriteFloat and not through number, because NaN, the
      // infinities and -0 need quoted forms of their own. The text is made from the value in its
      // own precision, Single or Double.
      case ValueKind::Single: WriteFloat(add, value.single, SingleText(value.single)); return;
      case ValueKind::Double: WriteFloat(add, value.dbl, DoubleText(value.dbl)); return;
      case ValueKind::Date:
        add.AppendChar('\'');
        add.AppendAscii(DateText(value.date, column.column_class == ColumnClass::Time));
        add.AppendChar('\'');
        return;
      case ValueKind::Guid:
        add.AppendChar('\'');
        add.AppendAscii(GuidText(value.guid));
        add.AppendChar('\'');
        return;
      case ValueKind::Text: WriteText(run, records, position, value, notes); return;
      case ValueKind::Binary: WriteBinary(add, records, position, value, as_text); return;
    }
  }

  void ContinueCounters(RunContext& run, std::u16string_view table_name,
                        const std::vector<DialectColumn>& columns) override {
    // Inserting explicit values does not move an identity column's sequence, so without this the
    // next generated number could repeat a loaded one. If the highest value is 41, setval gets 41
    // and true, and 42 comes next. In an empty table MAX is NULL, GREATEST ignores it and COALESCE
    // gives false, so 1 comes next; a highest value of -5 also leads to 1.
    for (const DialectColumn& column : columns) {
      // For the columns that remain, pg_get_serial_sequence reads its first argument as an SQL
      // identifier, quotes included, but takes the second literally. That is why the table goes in
      // as written in SQL and the column by raw_name and not by name.
      if (!column.auto_increment) continue;
      // The next generated value follows the highest one loaded (or is 1).
      run.add_script->WriteLine(
          u"SELECT setval(pg_get_serial_sequence(" + StringLiteral(table_name) + u", " +
          StringLiteral(column.raw_name) + u"), GREATEST(MAX(" + column.name +
          u"), 1), COALESCE(MAX(" + column.name + u") >= 1, false)) FROM " +
          std::u16string(table_name) + run.settings.STATEMENT_END);
    }
  }

  void ReportValueNotes(RunContext& run, std::u16string_view table_name,
                        const ValueNotes& notes) override {
    // The count is of values and not of characters, since WriteText adds one per value. WriteFloat
    // has nothing to report because PostgreSQL stores -0, NaN and the infinities.
    if (notes.nul_dropped == 0) return;
    AddLateWarning(run, u"In table " + std::u16string(table_name) + u", " +
                            FromUtf8(std::to_string(notes.nul_dropped)) +
                            u" text values held NUL characters, which PostgreSQL cannot store; "
                            u"the NUL characters were dropped.");
  }

 private:
  // Strips spaces but no tabs or line breaks. The result points into the argument's text, which
  // has to outlive it.
  static std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
  }

  static std::u16string TypeText(const DialectColumn& column) {
    const source::FieldDef& field = *column.field;
    switch (column.column_class) {
      case ColumnClass::Boolean: return u"boolean";
      case ColumnClass::Integer:
        if (field.type == source::dbBigInt) return u"bigint";
        if (field.type == source::dbLong) return u"integer";
        // PostgreSQL has no unsigned or one-byte integer, so a Byte takes the two-byte type.
        return u"smallint";  // Byte (0-255) and Integer
      case ColumnClass::Exact:
        if (field.type == source::dbCurrency) return u"numeric(19,4)";
        // A usable precision is taken over with its scale, so 18 and 4 give numeric(18,4).
        // Otherwise the plain numeric below is used, which takes values of any precision and
        // scale.
        if (field.precision >= 1 && field.scale <= field.precision) {
          return u"numeric(" + FromUtf8(std::to_string(field.precision)) + u"," +
                 FromUtf8(std::to_string(field.scale)) + u")";
        }
        return u"numeric";
      case ColumnClass::Single: return u"real";
      case ColumnClass::Double: return u"double precision";
      case ColumnClass::DateTime: return u"timestamp(3)";
      case ColumnClass::DateTimeExt: return u"timestamp(6)";
      case ColumnClass::Time: return u"time(3)";
      case ColumnClass::Text: {
        // A size that was not set, or is negative, becomes 255. varchar counts characters, so no
        // allowance for multi-byte text is needed.
        int32_t size = field.size >= 1 ? field.size : 255;
        return u"varchar(" + FromUtf8(std::to_string(size)) + u")";
      }
      case ColumnClass::Memo: return u"text";
      case ColumnClass::Binary: return u"bytea";
      case ColumnClass::Guid: return u"uuid";
      case ColumnClass::Other: return u"text";
    }
    return u"text";
  }

  // Returns the SQL text of a default, or an empty string when the parsed meaning does not suit
  // the column's class, such as Now on a numeric column. ColumnDefinition then leaves the clause
  // out and warns.
  static std::u16string DefaultText(const DialectColumn& column) {
    DefaultMeaning meaning = ParseAccessDefault(column.field->default_value);
    const ColumnClass c = column.column_class;
    const bool numeric = c == ColumnClass::Integer || c == ColumnClass::Exact ||
                         c == ColumnClass::Single || c == ColumnClass::Double;
    const bool textual = c == ColumnClass::Text || c == ColumnClass::Memo || c == ColumnClass::Other;
    switch (meaning.kind) {
      case DefaultKind::None:
      case DefaultKind::Unknown: return u"";
      case DefaultKind::True:
      case DefaultKind::False: {
        const bool truth = meaning.kind == DefaultKind::True;
        if (c == ColumnClass::Boolean) return truth ? u"true" : u"false";
        if (numeric) return truth ? u"-1" : u"0";  // Access's True is -1
        return u"";
      }
      case DefaultKind::Now:
        // The LOCAL forms carry no time zone, like the column types in TypeText, and the 0 rounds
        // to whole seconds.
        if (c == ColumnClass::DateTime) return u"LOCALTIMESTAMP(0)";
        if (c == ColumnClass::Time) return u"LOCALTIME(0)";
        return u"";
      case DefaultKind::Date:
        if (c == ColumnClass::DateTime) return u"CURRENT_DATE";
        return u"";
      case DefaultKind::Time:
        // Access keeps a time of day on its zero date.
        if (c == ColumnClass::DateTime) return u"(DATE '1899-12-30' + LOCALTIME(0))";
        if (c == ColumnClass::Time) return u"LOCALTIME(0)";
        return u"";
      case DefaultKind::Number:
        if (numeric) return meaning.text;
        if (c == ColumnClass::Boolean) {
          // PostgreSQL does not accept a number as a boolean column's default, so it is turned
          // into a word. A text of nothing but signs, zeros and points is zero: "0.00" gives false
          // and "-1" gives true.
          return meaning.text.find_first_not_of(u"+-0.") == std::u16string::npos ? u"false" : u"true";
        }
        if (textual) return StringLiteral(meaning.text);
        return u"";
      case DefaultKind::String:
        if (textual) return StringLiteral(meaning.text);
        return u"";
    }
    return u"";
  }

  // The special values are written as quoted words, which PostgreSQL converts to the column's
  // type; the passed text is used for ordinary numbers alone.
  static void WriteFloat(ScriptWriter& add, double value, const std::string& text) {
    if (std::isnan(value)) {
      add.AppendAscii("'NaN'");
    } else if (std::isinf(value)) {
      add.AppendAscii(value > 0 ? "'Infinity'" : "'-Infinity'");
    } else if (value == 0 && std::signbit(value)) {
      // A bare -0 is the integer 0 negated, which has no sign.
      add.AppendAscii("'-0'");
    } else {
      add.AppendAscii(text);
    }
  }

  static void WriteText(RunContext& run, source::Recordset& records, int position,
                        const source::Value& value, ValueNotes& notes) {
    ScriptWriter& add = *run.add_script;
    TextLiteralState state;
    std::u16string escaped;
    if (!value.chunked) {
      // The whole text is at hand, so the E prefix is used only where a backslash or line break
      // needs it. This test has to match the characters that EscapeTextPiece writes with a
      // backslash, or the server would store the escapes as they stand.
      const bool needs_escape = std::any_of(value.text.begin(), value.text.end(), [](char16_t c) {
        return c == u'\\' || c == u'\r' || c == u'\n';
      });
      add.AppendAscii(needs_escape ? "E'" : "'");
      EscapeTextPiece(run.settings, LiteralStyle::PostgresEscape, value.text, state, escaped);
      add.AppendText(escaped);
    } else {
      // The opening has to be written before the first piece is read, so a chunked text gets the E
      // form whatever it holds. The state is shared by all pieces.
      add.AppendAscii("E'");
      records.ReadLongText(position, [&](std::u16string_view piece) {
        escaped.clear();
        EscapeTextPiece(run.settings, LiteralStyle::PostgresEscape, piece, state, escaped);
        add.AppendText(escaped);
      });
    }
    // Has to come before the closing quote, so that anything the encoder still holds ends up
    // inside the literal.
    add.encoder().Finish(add.buffer());
    add.AppendChar('\'');
    if (state.dropped_nul) ++notes.nul_dropped;
  }

  static void WriteBinary(ScriptWriter& add, source::Recordset& records, int position,
                          const source::Value& value, bool as_text) {
    // bytea's hex form; E'' keeps the backslash whatever the string settings.
    add.AppendAscii(as_text ? "'" : "E'\\\\x");
    // Bytes 1 and 32 come out as E'\\x0120' for bytea, or as the plain digits '0120' for a text
    // column. Each byte is two digits, so pieces of a long value can be joined at any point.
    if (!value.chunked) {
      AppendHex(value.bytes, add.buffer());
      add.MaybeFlush();
    } else {
      records.ReadLongBinary(position, [&](std::span<const uint8_t> piece) {
        AppendHex(piece, add.buffer());
        add.MaybeFlush();
      });
    }
    add.AppendChar('\'');
  }
};

}  // namespace

// The class is local to this file, so this function is the way to get one; the caller owns the
// result.
std::unique_ptr<Dialect> MakeCurrentPostgresql() { return std::make_unique<CurrentPostgresql>(); }

}  // namespace mivo::engine
