/*
 * Turns the raw control values into the settings of one run and collects that run's warnings.
 * CaptureRunSettings finds the engine code by list position, then the comment mark and statement
 * end by that code. The yes/no and number texts are converted last; a bad one throws and leaves
 * the settings partly filled. AddWarning reads SHOW_WARNINGS and COMMENT_MARK, so the capture has
 * to come first.
 */
#include "engine/settings.h"

#include <cmath>

#include "engine/run_error.h"
#include "engine/run_observer.h"
#include "source/text_utf.h"

namespace mivo::engine {

// Same order as kEngines below: one list position selects the name here and the codes there.
const char16_t* const kDestinationNames[kDestinationCount] = {
    u"PostgreSQL", u"mSQL v1", u"mSQL v2", u"MySQL", u"PostgreSQL 10 and later",
    u"MySQL 8 / MariaDB 10.5 and later"};

namespace {

struct EngineEntry {
  const char16_t* code;
  const char16_t* comment_mark;
  const char16_t* statement_end;
};

// By list position of cboDestinationDB.
constexpr EngineEntry kEngines[kDestinationCount] = {
    {u"Pg", u"--", u";"},
    {u"M1", u"#", u"\\g"},
    {u"M2", u"#", u"\\g"},
    {u"MY", u"#", u";"},
    {kCurrentPostgresqlCode.data(), u"--", u";"},
    {kCurrentMysqlCode.data(), u"#", u";"},
};

// Only ASCII letter case is ignored: "TRUE" passes, while " true" with a space throws.
bool ConvertYesNo(std::u16string_view text, std::string_view what) {
  std::u16string lower;
  for (char16_t c : text) lower.push_back(c >= u'A' && c <= u'Z' ? c + 32 : c);
  if (lower == u"true") return true;
  if (lower == u"false") return false;
  throw RunError{kErrTypeMismatch,
                 "Type mismatch: the " + std::string(what) + " choice '" + ToUtf8(text) +
                     "' is neither True nor False"};
}

// Extends the caught error in place and rethrows it, keeping its number. A name length of 70000
// ends as "Overflow: the name length '70000' is outside -32768 to 32767".
int64_t ConvertSetting(std::u16string_view text, const LocaleFormat& locale, int64_t min,
                       int64_t max, std::string_view what) {
  try {
    return ConvertWholeNumber(text, locale, min, max);
  } catch (RunError& error) {
    error.description += ": the " + std::string(what) + " '" + ToUtf8(text) + "'" +
                         (error.number == kErrOverflow
                              ? " is outside " + std::to_string(min) + " to " + std::to_string(max)
                              : " is not a number");
    throw;
  }
}

}  // namespace

std::u16string_view EngineName(const RunSettings& settings) {
  if (IsMySql(settings)) return u"MySQL";
  if (settings.DB_ENGINE == u"Pg") return u"PostgreSQL";
  if (settings.DB_ENGINE == kCurrentPostgresqlCode) return u"PostgreSQL 10 and later";
  if (settings.DB_ENGINE == kCurrentMysqlCode) return u"MySQL 8 / MariaDB 10.5 and later";
  // Reached by M1 and M2, and also by an empty or unknown code.
  return u"mSQL";
}

bool IsCurrentDialect(const RunSettings& settings) {
  return settings.DB_ENGINE == kCurrentPostgresqlCode || settings.DB_ENGINE == kCurrentMysqlCode;
}

// The prefix test does not match MARIADB, whose second letter is A.
bool IsMySql(const RunSettings& settings) {
  return settings.DB_ENGINE.size() >= 2 && settings.DB_ENGINE.compare(0, 2, u"MY") == 0;
}

int64_t ConvertWholeNumber(std::u16string_view text, const LocaleFormat& locale, int64_t min,
                           int64_t max) {
  std::optional<double> number = ParseLocaleNumber(text, locale);
  if (!number) throw RunError{kErrTypeMismatch, "Type mismatch"};
  // The default rounding mode takes a half to the even neighbour.
  double rounded = std::nearbyint(*number);
  // The range is tested after rounding: with a maximum of 32767, 32767.4 passes and 32767.5
  // becomes 32768 and overflows. The negated form also rejects NaN, for which both comparisons are
  // false.
  if (!(rounded >= static_cast<double>(min) && rounded <= static_cast<double>(max))) {
    RaiseOverflow();
  }
  return static_cast<int64_t>(rounded);
}

void CaptureRunSettings(const ControlValues& controls, RunContext& run) {
  RunSettings& s = run.settings;
  // A position outside the list leaves DB_ENGINE as it was, and the loop below still looks up the
  // marks for that code.
  if (controls.cboDestinationDB >= 0 && controls.cboDestinationDB < kDestinationCount) {
    s.DB_ENGINE = kEngines[controls.cboDestinationDB].code;
  }
  for (const EngineEntry& entry : kEngines) {
    if (s.DB_ENGINE == entry.code) {
      s.COMMENT_MARK = entry.comment_mark;
      s.STATEMENT_END = entry.statement_end;
    }
  }
  s.SPACE_SUBSTITUTE = controls.cboWS == 0 ? u"" : u"_";
  // Position 0 gives a backslash and an n, two characters; 1 gives the HTML tag; 2 sets
  // KEEP_LINE_BREAKS and goes back to the text of position 0.
  s.LINE_BREAK_TEXT = controls.cboLineBreak == 0 ? u"\\n" : u"<br>";
  s.KEEP_LINE_BREAKS = controls.cboLineBreak == 2;
  if (s.KEEP_LINE_BREAKS) s.LINE_BREAK_TEXT = u"\\n";
  s.DB_NAME = controls.txtDB_NAME;
  s.DB_CONNECT = controls.txtDB_CONNECT;
  s.PREFIX_ON_KEYWORD = controls.txtPreKey;
  s.SUFFIX_ON_KEYWORD = controls.txtSufKey;
  s.INDEX_NAME_PREFIX = controls.txtPreIn;
  s.INDEX_NAME_SUFFIX = controls.txtSufIn;
  s.EXPORT_COMMENTS = ConvertYesNo(controls.cboComments, "comments");
  s.SHOW_WARNINGS = ConvertYesNo(controls.cboWarning, "display warnings");
  // The limits are those of the target type, so the narrowing cast cannot change the value.
  s.MEMO_SIZE = static_cast<int32_t>(
      ConvertSetting(controls.txtMemo, run.locale, INT32_MIN, INT32_MAX, "memo field size"));
  s.IDENT_MAX_SIZE = static_cast<int16_t>(
      ConvertSetting(controls.txtNameLength, run.locale, INT16_MIN, INT16_MAX, "name length"));
}

// Without an observer the warning is still recorded. With the mark "--", a text of "a", LF, "b"
// adds the line "-- Warning: a b".
void AddWarning(RunContext& run, std::u16string_view text) {
  if (run.settings.SHOW_WARNINGS && run.observer != nullptr) run.observer->ShowWarning(text);
  std::u16string& pending = run.settings.PENDING_WARNINGS;
  pending += run.settings.COMMENT_MARK;
  pending += u" Warning: ";
  // Source text must not end the comment line early.
  for (char16_t c : text) pending.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
  pending += u"\r\n";
}

}  // namespace mivo::engine
