// The "MySQL 8 / MariaDB 10.5 and later" destination.
#include <cmath>
#include <string>

#include "engine/dialect.h"
#include "engine/script_writer.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

using source::ValueKind;

// InnoDB keeps a row's in-line columns within 65,535 bytes; a VARCHAR counts
// four bytes per character in utf8mb4.
constexpr int64_t kRowLimit = 65535;
// PlanColumns compares this with the sum of InPageBytes plus 2 for each column. Twenty-seven
// VARCHAR(63) columns come to 27 * (254 + 2) = 6912 and stay; a twenty-eighth makes 7168, so one
// of them turns into TEXT.
constexpr int64_t kInPageLimit = 7000;
// Key prefix of a TEXT or BLOB column in an index, in characters or bytes.
constexpr std::u16string_view kKeyPrefix = u"(255)";

// Builds the literals for DEFAULT clauses; row values go through WriteText instead. The backslash
// forms are read correctly because BeginAddScript sets an sql_mode without NO_BACKSLASH_ESCAPES.
// For example, it's becomes 'it\'s', and an empty text becomes '' with its quotes.
std::u16string StringLiteral(std::u16string_view text) {
  std::u16string out = u"'";
  for (char16_t c : text) {
    switch (c) {
      case u'\'': out += u"\\'"; break;
      case u'\\': out += u"\\\\"; break;
      case u'\r': out += u"\\r"; break;
      case u'\n': out += u"\\n"; break;
      case 0: out += u"\\0"; break;
      default: out.push_back(c);
    }
  }
  out += u"'";
  return out;
}

// Tells whether the column ends up as a TEXT or BLOB type. For a Text column the answer depends on
// text_as_lob, which PlanColumns sets, so the plan has to be made before IndexColumn or
// ColumnDefinition is asked, or the type, key prefix and default would not agree. A class added to
// TypeText as a LONGTEXT or LONGBLOB has to be listed here too.
bool IsLob(const DialectColumn& column) {
  switch (column.column_class) {
    case ColumnClass::Memo:
    case ColumnClass::Binary:
    case ColumnClass::Other: return true;
    case ColumnClass::Text: return column.text_as_lob;
    default: return false;
  }
}

// Turns source columns and values into MySQL text. PlanColumns first settles which Text columns
// become TEXT, and the definition and index methods then follow that choice through text_as_lob.
// WriteValue produces one literal per value and counts in ValueNotes what it had to change, which
// ReportValueNotes later turns into warnings. The session settings from BeginAddScript have to run
// before any literal, since the escaping relies on them.
class CurrentMysql : public Dialect {
 public:
  void BeginAddScript(RunContext& run) override {
    ScriptWriter& add = *run.add_script;
    add.EndLine();
    // The server decodes the text literals by this setting, so it has to come before the first of
    // them. utf8mb4 also covers characters outside the Basic Multilingual Plane, which need four
    // bytes.
    add.WriteLine(u"SET NAMES utf8mb4;");
    // Backslash escapes on (no NO_BACKSLASH_ESCAPES), double quotes not
    // identifiers, a loaded 0 stays 0 in an auto-increment column, and
    // strict checks make any loss an error instead of a silent change.
    add.WriteLine(
        u"SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION';");
  }

  // BeginAddScript opens no transaction for this destination, so there is nothing to commit.
  void EndAddScript(RunContext& run) override { (void)run; }

  // Every name is quoted, which is why no keyword list is needed here. A backtick inside the name
  // is doubled: a`b becomes `a``b`.
  std::u16string Quote(std::u16string_view name) const override {
    std::u16string quoted = u"`";
    for (char16_t c : name) {
      if (c == u'`') quoted.push_back(u'`');
      quoted.push_back(c);
    }
    quoted.push_back(u'`');
    return quoted;
  }

  // Counted in characters, as NameLimitInBytes says, so an accented letter uses one of the 64 just
  // like a plain one.
  size_t NameLimit() const override { return 64; }
  bool NameLimitInBytes() const override { return false; }

  // Names hold only characters of the Basic Multilingual Plane, never NUL,
  // and do not end in a space.
  bool MendName(std::u16string& name) const override {
    bool mended = false;
    std::u16string out;
    for (size_t k = 0; k < name.size(); ++k) {
      char16_t c = name[k];
      // A valid surrogate pair is one character, so its second half is skipped and c is set to 0
      // to reach the replacement below. "A" followed by a pair becomes "A_", with one underscore
      // and not two.
      if (c >= 0xD800 && c <= 0xDBFF && k + 1 < name.size() && name[k + 1] >= 0xDC00 &&
          name[k + 1] <= 0xDFFF) {
        ++k;
        c = 0;
      }
      // Catches NUL, the pairs marked above, and surrogates that stand alone.
      if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
        out.push_back(u'_');
        mended = true;
      } else {
        out.push_back(c);
      }
    }
    // Replacing the last space is enough, since the name then ends in an underscore and the loop
    // stops: "a" with two trailing spaces becomes "a _". An empty name stays empty.
    while (!out.empty() && out.back() == u' ') {
      out.back() = u'_';
      mended = true;
    }
    name = std::move(out);
    return mended;
  }

  // InnoDB limits a row twice: all columns at their full width within
  // 65,535 bytes, and the columns it cannot move off the page (a VARCHAR of
  // at most 255 bytes, fixed-width types) within about 8,000 bytes. The
  // widest VARCHAR columns become TEXT until both hold, with a margin for
  // the record header.
  void PlanColumns(std::vector<DialectColumn>& columns) const override {
    // Adds both sums afresh from the columns' current state, so it has to be called again after
    // each change of text_as_lob.
    auto totals = [&](int64_t& full, int64_t& in_page) {
      full = 0;
      in_page = 0;
      for (const DialectColumn& column : columns) {
        full += FullBytes(column);
        in_page += InPageBytes(column) + 2;  // and the record's field offset
      }
    };
    int64_t full, in_page;
    totals(full, in_page);
    // Each pass turns one Text column into TEXT, so the loop ends after at most as many passes as
    // there are Text columns. Sixty-five VARCHAR(255) columns take 65 * 1022 = 66430 bytes; with
    // the first one converted the sum is 64 * 1022 + 12 = 65420, which fits.
    while (full > kRowLimit || in_page > kInPageLimit) {
      // While the full width is over its limit it decides the choice; the in-page sum takes over
      // once the full width fits. The widest column by one measure need not be the widest by the
      // other: a VARCHAR(255) counts 1022 bytes in full but 20 in the page.
      const bool by_full = full > kRowLimit;
      DialectColumn* pick = nullptr;
      for (DialectColumn& column : columns) {
        if (column.column_class != ColumnClass::Text || column.text_as_lob) continue;
        auto gain = [&](const DialectColumn& c) {
          return by_full ? FullBytes(c) : InPageBytes(c);
        };
        // The strict comparison keeps the earlier of two equally wide columns, so the same table
        // gives the same plan on each run.
        if (pick == nullptr || gain(column) > gain(*pick)) pick = &column;
      }
      // No Text column is left to convert. The loop has to stop here even though a limit is still
      // exceeded, or it would run forever.
      if (pick == nullptr) break;
      pick->text_as_lob = true;
      totals(full, in_page);
    }
  }

  // MySQL refuses a TEXT or BLOB column in a key without a prefix length, so such a column gets
  // one, and it has to stand before DESC: `Notes`(255) DESC.
  std::u16string IndexColumn(const DialectColumn& column, bool descending) const override {
    std::u16string text = column.name;
    if (IsLob(column)) text += kKeyPrefix;
    if (descending) text += u" DESC";
    return text;
  }

  // Returns what follows the column name: the type, then either the auto-increment words or NOT
  // NULL and DEFAULT. An auto-increment column skips the default because MySQL accepts none there.
  // Validation rules are reported in a warning and do not become CHECK constraints.
  std::u16string ColumnDefinition(RunContext& run, const DialectColumn& column,
                                  bool in_primary_key) override {
    (void)in_primary_key;
    const source::FieldDef& field = *column.field;
    std::u16string definition = TypeText(column);
    if (column.auto_increment) {
      definition += u" NOT NULL AUTO_INCREMENT";
    } else {
      if (field.required) definition += u" NOT NULL";
      std::u16string default_text = DefaultText(column);
      // An empty result means that there is no default to write. A default that is itself an empty
      // string comes back as '' and so still counts. The warning is for source defaults that hold
      // something other than spaces.
      if (!default_text.empty()) {
        definition += u" DEFAULT " + default_text;
      } else if (field.default_value.find_first_not_of(u' ') != std::u16string::npos) {
        AddWarning(run, u"In new field '" + column.raw_name + u"', the default value '" +
                            field.default_value + u"' has no MySQL equivalent and was left out.");
      }
    }
    if (!field.validation_rule.empty()) {
      AddWarning(run, u"Field '" + column.raw_name + u"' has constrain '" + field.validation_rule +
                          u"' with text '" + field.validation_text +
                          u"' which you have to convert manually.");
    }
    return definition;
  }

  // An AUTO_INCREMENT column must lead a key inside CREATE TABLE.
  std::vector<std::u16string> ExtraTableClauses(const std::vector<DialectColumn>& columns,
                                                const source::IndexDef* primary) override {
    std::vector<std::u16string> clauses;
    for (const DialectColumn& column : columns) {
      if (!column.auto_increment) continue;
      // The primary key serves if the counter is its first column, compared by source field name.
      // With a key on (Region, Id) and Id as the counter, Id is not in front, so KEY (`Id`) is
      // added; the same happens when there is no primary key.
      if (primary != nullptr && !primary->fields.empty() &&
          primary->fields.front().name == column.field->name) {
        continue;
      }
      clauses.push_back(u"KEY (" + column.name + u")");
    }
    return clauses;
  }

  // The utf8mb4 character set here is what the four bytes per character in FullBytes rest on, so
  // the two have to change together.
  std::u16string TableOptions() const override {
    // Access compares text without regard to case.
    return u" ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci";
  }

  // MySQL names every primary key PRIMARY and ignores a name given for it, so the constraint name
  // is dropped and NamesPrimaryKey returns false.
  std::u16string PrimaryKeyClause(std::u16string_view constraint_name,
                                  std::u16string_view column_list) const override {
    (void)constraint_name;
    return u"PRIMARY KEY (" + std::u16string(column_list) + u")";
  }
  bool NamesPrimaryKey() const override { return false; }
  // AUTO_INCREMENT belongs to the table and has no object of its own, so there is no name to give.
  std::u16string CounterName(std::u16string_view table_name,
                             std::u16string_view column_name) const override {
    (void)table_name;
    (void)column_name;
    return u"";
  }

  // The kind of the value selects the literal's form, and the class of the column decides whether
  // it is quoted as text. The two can differ, for example when a number arrives for a Text column.
  // Long text and binary values are read from the recordset by position while they are written.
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
    // Negative zero is written as 0, and NaN and the infinities as a bare NULL, in text columns
    // too. Each case is counted so that ReportValueNotes can mention it after the table.
    auto floating = [&](double v, const std::string& text) {
      if (v == 0 && std::signbit(v)) {
        number("0");
        ++notes.negative_zero;
      } else if (std::isfinite(v)) {
        number(text);
      } else {
        // MySQL has no NaN or infinity.
        add.AppendAscii("NULL");
        ++notes.not_a_number;
      }
    };
    // Here the column's class decides and not the value's kind, so this has to come before the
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
          add.AppendAscii(value.boolean ? "TRUE" : "FALSE");
        }
        return;
      case ValueKind::Byte: number(std::to_string(value.byte)); return;
      case ValueKind::Integer: number(std::to_string(value.integer)); return;
      case ValueKind::Long: number(std::to_string(value.long_integer)); return;
      case ValueKind::BigInt: number(std::to_string(value.big_int)); return;
      case ValueKind::Currency: number(CurrencyText(value.currency)); return;
      case ValueKind::Decimal: number(DecimalValueText(column, value.decimal, notes)); return;
      // A Single as the exact double it is: MySQL reads a literal as a
      // double first, and the shortest Single text can lie above FLT_MAX.
      case ValueKind::Single:
        floating(value.single, DoubleText(static_cast<double>(value.single)));
        return;
      case ValueKind::Double: floating(value.dbl, DoubleText(value.dbl)); return;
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
      case ValueKind::Text: WriteText(run, records, position, value); return;
      case ValueKind::Binary: WriteBinary(add, records, position, value, as_text); return;
    }
  }

  // InnoDB moves its counter past every value loaded, so nothing is needed.
  void ContinueCounters(RunContext& run, std::u16string_view table_name,
                        const std::vector<DialectColumn>& columns) override {
    (void)run;
    (void)table_name;
    (void)columns;
  }

  void ReportValueNotes(RunContext& run, std::u16string_view table_name,
                        const ValueNotes& notes) override {
    // The two counts are independent, so this one is dealt with before the early return below,
    // which looks at not_a_number alone.
    if (notes.negative_zero != 0) {
      AddLateWarning(run, u"In table " + std::u16string(table_name) + u", " +
                              FromUtf8(std::to_string(notes.negative_zero)) +
                              u" floating-point values were -0, which MySQL stores as 0.");
    }
    if (notes.not_a_number == 0) return;
    AddLateWarning(run, u"In table " + std::u16string(table_name) + u", " +
                            FromUtf8(std::to_string(notes.not_a_number)) +
                            u" floating-point values were NaN or infinite, which MySQL cannot "
                            u"store; they were written as NULL.");
  }

 private:
  // Estimates what a column adds to the 65,535-byte row limit: 12 for a TEXT or BLOB, whose
  // content lies outside the row, four bytes per character plus two length bytes for VARCHAR, 38 *
  // 4 = 152 for the CHAR(38) of a Guid, and a flat 16 for the rest.
  static int64_t FullBytes(const DialectColumn& column) {
    if (IsLob(column)) return 12;
    if (column.column_class == ColumnClass::Text) {
      // A size below 1 counts as 255, the same fallback that TypeText uses for the VARCHAR; the
      // two have to stay equal.
      const int64_t size = column.field->size >= 1 ? column.field->size : 255;
      return size * 4 + 2;
    }
    if (column.column_class == ColumnClass::Guid) return 38 * 4;
    return 16;
  }

  static int64_t InPageBytes(const DialectColumn& column) {
    if (IsLob(column)) return 20;
    if (column.column_class == ColumnClass::Text) {
      const int64_t bytes = FullBytes(column);
      // The two length bytes are taken off before the test. VARCHAR(63) has 252 bytes of text and
      // counts in full as 254, while VARCHAR(64) has 256, can move off the page and counts as 20.
      return bytes - 2 > 255 ? 20 : bytes;
    }
    return FullBytes(column);
  }

  static std::u16string TypeText(const DialectColumn& column) {
    const source::FieldDef& field = *column.field;
    switch (column.column_class) {
      case ColumnClass::Boolean: return u"TINYINT(1)";
      case ColumnClass::Integer:
        if (field.type == source::dbBigInt) return u"BIGINT";
        if (field.type == source::dbLong) return u"INT";
        if (field.type == source::dbByte) return u"TINYINT UNSIGNED";
        return u"SMALLINT";
      case ColumnClass::Exact:
        if (field.type == source::dbCurrency) return u"DECIMAL(19,4)";
        // MySQL allows at most 65 digits with 30 of them after the point, and no scale above the
        // precision. Precision 18 with scale 4 gives DECIMAL(18,4); a precision of 0 falls through
        // to DECIMAL(28,0).
        if (field.precision >= 1 && field.precision <= 65 && field.scale <= field.precision &&
            field.scale <= 30) {
          return u"DECIMAL(" + FromUtf8(std::to_string(field.precision)) + u"," +
                 FromUtf8(std::to_string(field.scale)) + u")";
        }
        return u"DECIMAL(28,0)";
      case ColumnClass::Single: return u"FLOAT";
      case ColumnClass::Double: return u"DOUBLE";
      case ColumnClass::DateTime: return u"DATETIME(3)";
      case ColumnClass::DateTimeExt: return u"DATETIME(6)";
      case ColumnClass::Time: return u"TIME(3)";
      case ColumnClass::Text: {
        if (column.text_as_lob) return u"TEXT";
        int32_t size = field.size >= 1 ? field.size : 255;
        return u"VARCHAR(" + FromUtf8(std::to_string(size)) + u")";
      }
      case ColumnClass::Memo: return u"LONGTEXT";
      case ColumnClass::Binary: return u"LONGBLOB";
      case ColumnClass::Guid: return u"CHAR(38)";
      case ColumnClass::Other: return u"LONGTEXT";
    }
    return u"LONGTEXT";
  }

  // Returns the SQL text of a default, or an empty string when the parsed meaning does not suit
  // the column's class, such as a string default on a numeric column. ColumnDefinition then leaves
  // the clause out and warns.
  static std::u16string DefaultText(const DialectColumn& column) {
    DefaultMeaning meaning = ParseAccessDefault(column.field->default_value);
    const ColumnClass c = column.column_class;
    const bool numeric = c == ColumnClass::Integer || c == ColumnClass::Exact ||
                         c == ColumnClass::Single || c == ColumnClass::Double;
    const bool textual = c == ColumnClass::Text || c == ColumnClass::Memo || c == ColumnClass::Other;
    // TEXT and BLOB columns take a default only as an expression.
    auto text_default = [&](std::u16string_view text) {
      std::u16string literal = StringLiteral(text);
      return IsLob(column) ? u"(" + literal + u")" : literal;
    };
    switch (meaning.kind) {
      case DefaultKind::None:
      case DefaultKind::Unknown: return u"";
      case DefaultKind::True:
      case DefaultKind::False: {
        const bool truth = meaning.kind == DefaultKind::True;
        if (c == ColumnClass::Boolean) return truth ? u"1" : u"0";
        if (numeric) return truth ? u"-1" : u"0";  // Access's True is -1
        return u"";
      }
      case DefaultKind::Now:
        if (c == ColumnClass::DateTime) return u"CURRENT_TIMESTAMP";
        if (c == ColumnClass::Time) return u"(CURRENT_TIME)";
        return u"";
      case DefaultKind::Date:
        if (c == ColumnClass::DateTime) return u"(CURRENT_DATE)";
        return u"";
      case DefaultKind::Time:
        // Access keeps a time of day on its zero date.
        if (c == ColumnClass::DateTime) return u"(TIMESTAMP('1899-12-30', CURRENT_TIME))";
        if (c == ColumnClass::Time) return u"(CURRENT_TIME)";
        return u"";
      case DefaultKind::Number:
        if (numeric) return meaning.text;
        if (c == ColumnClass::Boolean) {
          // The number is zero if it has nothing but signs, zeros and points: "0.00" gives 0 and
          // "-1" gives 1.
          return meaning.text.find_first_not_of(u"+-0.") == std::u16string::npos ? u"0" : u"1";
        }
        if (textual) return text_default(meaning.text);
        return u"";
      case DefaultKind::String:
        if (textual) return text_default(meaning.text);
        return u"";
    }
    return u"";
  }

  static void WriteText(RunContext& run, source::Recordset& records, int position,
                        const source::Value& value) {
    ScriptWriter& add = *run.add_script;
    // One state serves the whole value, so escaping carries on correctly from one piece of a long
    // text to the next.
    TextLiteralState state;
    std::u16string escaped;
    add.AppendChar('\'');
    if (!value.chunked) {
      EscapeTextPiece(run.settings, LiteralStyle::MySqlEscape, value.text, state, escaped);
      add.AppendText(escaped);
    } else {
      records.ReadLongText(position, [&](std::u16string_view piece) {
        escaped.clear();
        EscapeTextPiece(run.settings, LiteralStyle::MySqlEscape, piece, state, escaped);
        add.AppendText(escaped);
      });
    }
    // Has to come before the closing quote, so that anything the encoder still holds ends up
    // inside the literal.
    add.encoder().Finish(add.buffer());
    add.AppendChar('\'');
  }

  // Two hex digits stand for each byte, so pieces can be joined at any point. Bytes 1 and 32 give
  // X'0120', which MySQL turns back into two bytes; for a text column they give '0120', and the
  // digits themselves are stored.
  static void WriteBinary(ScriptWriter& add, source::Recordset& records, int position,
                          const source::Value& value, bool as_text) {
    add.AppendAscii(as_text ? "'" : "X'");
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
std::unique_ptr<Dialect> MakeCurrentMysql() { return std::make_unique<CurrentMysql>(); }

}  // namespace mivo::engine
