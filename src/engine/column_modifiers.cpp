/*
 * Completes a column's SQL definition with what the source field says beyond its type.
 * AddColumnModifiers takes the type text and works through auto-increment or NOT NULL, the default
 * value, the validation rule and the mSQL v1 key, in that order. AddDefault relies on that order,
 * since it may rewrite the type at the front of text that already holds NOT NULL. What a
 * destination can't express becomes a warning on the run, and the conversion goes on. The one
 * state kept between columns is the run's PRIMARY_KEY_MARKED flag.
 */
#include "engine/column_modifiers.h"

#include "engine/literals.h"
#include "engine/run_error.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

using source::FieldDef;
using source::TableDef;

// Changes A to Z only, whatever the locale, so that words such as "Now()" and "YES" compare the
// same everywhere. Other characters stay as they are.
std::u16string AsciiLower(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return lower;
}

// Puts one space for each CR or LF, so a CRLF becomes two spaces and the length stays the same.
std::u16string WithoutLineBreaks(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return out;
}

// A default copied as it is must not be able to end the statement, open a
// string or quoted name, or start a comment in the destination's lexer.
// PostgreSQL also opens a string at "$" ($$...$$ and $tag$...$tag$).
bool IsPlainExpression(std::u16string_view text, bool postgresql) {
  constexpr std::u16string_view kUnsafe = u";'\"`#\\\r\n";
  if (text.find_first_of(kUnsafe) != std::u16string_view::npos) return false;
  if (postgresql && text.find(u'$') != std::u16string_view::npos) return false;
  // Only the pairs are refused, so a single minus or slash passes: "-5" and "1/2" are plain, while
  // "1--2" is not.
  for (std::u16string_view pair : {u"--", u"/*", u"*/"}) {
    if (text.find(pair) != std::u16string_view::npos) return false;
  }
  return true;
}

// Gives the same answer as looking the name up in PrimaryKeyFieldNames, but walks the indexes each
// time. It compares source names, not converted ones.
bool IsPrimaryKeyColumn(const TableDef& table, const FieldDef& field) {
  for (const source::IndexDef& index : table.indexes) {
    if (!index.primary) continue;
    for (const source::IndexField& key_field : index.fields) {
      if (key_field.name == field.name) return true;
    }
  }
  return false;
}

// Changes the definition in place. The default value must not be empty, because its first
// character is read at once; AddColumnModifiers checks this before the call.
void AddDefault(RunContext& run, std::u16string& definition, const FieldDef& field,
                std::u16string_view name, bool postgresql) {
  const std::u16string& value = field.default_value;
  if (value.front() == u'"') {
    // The text between the quotes; the last character goes whatever it is.
    if (value.size() < 2) {
      RaiseInvalidCall("the default value of the field '" + ToUtf8(name) +
                       "' is a lone double quote");
    }
    // The source text "abc" with its double quotes becomes abc, which is then escaped and put in
    // single quotes. Two double quotes alone give an empty middle and so DEFAULT ''.
    std::u16string_view middle = std::u16string_view(value).substr(1, value.size() - 2);
    definition += u" DEFAULT '" + EscapeTextLiteral(run.settings, middle) + u"'";
    return;
  }
  const std::u16string lower = AsciiLower(value);
  // A date column that defaults to the current time becomes a TIMESTAMP.
  if ((definition.starts_with(u"DATETIME ") || definition.starts_with(u"TIME ")) &&
      (lower == u"now()" || lower == u"date()" || lower == u"time()")) {
    // Swaps the first word and keeps the rest: "DATETIME NOT NULL" becomes "TIMESTAMP NOT NULL".
    // The tests above include the space after the type, so there is always one to find here. No
    // DEFAULT clause is added in this case.
    definition = u"TIMESTAMP " + definition.substr(definition.find(u' ') + 1);
    return;
  }
  // Yes and no are written as numbers, in whatever case they were typed. They must be tested
  // before the plain expression check, which would let the bare words through.
  if (lower == u"no") {
    definition += u" DEFAULT 0";
  } else if (lower == u"yes") {
    definition += u" DEFAULT 1";
  } else if (IsPlainExpression(value, postgresql)) {
    definition += u" DEFAULT " + value;
  } else {
    // The column is still created, without a DEFAULT clause, and the warning names the field so
    // that the user can add one.
    AddWarning(run, u"In new field '" + std::u16string(name) +
                        u"', the default value is not a plain expression and was not converted.");
  }
}

}  // namespace

// Meant to be called once per table, with the result passed to AddColumnModifiers for each field.
// The names of all primary indexes go into one set, and a table without one gives an empty set.
std::unordered_set<std::u16string> PrimaryKeyFieldNames(const source::TableDef& table) {
  std::unordered_set<std::u16string> names;
  for (const source::IndexDef& index : table.indexes) {
    if (!index.primary) continue;
    for (const source::IndexField& key_field : index.fields) names.insert(key_field.name);
  }
  return names;
}

// Works on its own copy of the definition and returns it. The converted names are used in
// warnings, while key lookups go by the source name in field.
std::u16string AddColumnModifiers(RunContext& run, std::u16string definition,
                                  const source::TableDef& table, const source::FieldDef& field,
                                  std::u16string_view converted_field_name,
                                  std::u16string_view converted_table_name,
                                  const std::unordered_set<std::u16string>* primary_key_fields) {
  const RunSettings& s = run.settings;
  const bool mysql = IsMySql(s);
  const bool postgresql = s.DB_ENGINE == u"Pg";
  const bool msql = !mysql && !postgresql;
  const std::u16string name(converted_field_name);

  // Auto-increment, or NOT NULL.
  if ((field.attributes & source::dbAutoIncrField) != 0) {
    if (mysql) {
      definition += u" NOT NULL AUTO_INCREMENT";
    } else if (postgresql) {
      // This replaces the type text instead of adding to it, because serial is written in place of
      // a type. NOT NULL is not needed, since serial already implies it in PostgreSQL.
      definition = u" serial";
    } else {
      definition += u" NOT NULL";
      std::u16string warning = u"In new field '" + name +
                               u"', mSQL does not support auto-increment fields! - they will be "
                               u"pure INTs.";
      if (s.DB_ENGINE == u"M2") warning += u" Consider using pseudo field '_rowid' or SEQUENCEs.";
      AddWarning(run, warning);
    }
  } else if (field.required) {
    definition += u" NOT NULL";
  }

  // The default value.
  if (!field.default_value.empty()) {
    if (msql) {
      AddWarning(run, u"In new field '" + name +
                          u"', mSQL does not support default values! - they won't be initialised.");
    } else if (mysql && !field.required) {
      AddWarning(run, u"In new field '" + name +
                          u"', MySQL needs NOT NULL to support default values! - it won't be set "
                          u"a default.");
    } else {
      AddDefault(run, definition, field, name, postgresql);
    }
  }

  // The validation rule, kept as a comment for PostgreSQL. The "--" comment
  // runs to the end of the line, so a bare CR ends it before the "," that
  // follows the definition on the same line.
  if (postgresql && !field.validation_rule.empty()) {
    // The rule and its text may hold line breaks of their own, which would end the comment early
    // and leave the rest to be read as SQL, so they are turned into spaces first. The warning
    // below carries the text unchanged.
    definition += s.COMMENT_MARK + u" check ( " + WithoutLineBreaks(field.validation_rule) +
                  u" ) " + s.COMMENT_MARK + u" " + WithoutLineBreaks(field.validation_text) +
                  u"\r";
    AddWarning(run, u"Field '" + name + u"' has constrain '" + field.validation_rule +
                        u"' with text '" + field.validation_text +
                        u"' which you have to convert manually (inserted as comment in SQL)");
  }

  // mSQL v1 knows only a column-level PRIMARY KEY, on one column.
  if (s.DB_ENGINE == u"M1" && (primary_key_fields != nullptr
                                   ? primary_key_fields->count(field.name) != 0
                                   : IsPrimaryKeyColumn(table, field))) {
    // The flag lives in the run because each column is a separate call. It must be false when a
    // new table starts, and it is only ever set here. With a key over a and b, column a gets
    // PRIMARY KEY and column b gets the warning.
    if (!run.PRIMARY_KEY_MARKED) {
      definition += u" PRIMARY KEY";
      run.PRIMARY_KEY_MARKED = true;
    } else {
      AddWarning(run, u"On new table '" + std::u16string(converted_table_name) +
                          u"', mSQL v1 does not support more than one PRIMARY KEY! Only first "
                          u"key was set.");
    }
  }
  return definition;
}

}  // namespace mivo::engine
