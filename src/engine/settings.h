#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/locale_format.h"

namespace mivo::engine {

class RunObserver;
class ScriptWriter;

// What the settings window holds when a run starts: the texts of its eight
// text boxes, the list positions of three drop-downs and the texts of two.
// The command line fills the same record.
struct ControlValues {
  std::u16string txtDB_NAME;
  std::u16string txtDB_CONNECT;
  int cboDestinationDB = -1;
  std::u16string txtNameLength = u"64";
  int cboWS = 0;
  std::u16string txtPreKey = u"_";
  std::u16string txtSufKey;
  std::u16string txtPreIn;
  std::u16string txtSufIn;
  std::u16string txtMemo = u"2024";
  int cboLineBreak = 0;
  std::u16string cboComments = u"True";
  std::u16string cboWarning = u"True";
};

// The list of cboDestinationDB, index 0 first: the four classic destinations,
// then the two current dialects.
constexpr int kDestinationCount = 6;
extern const char16_t* const kDestinationNames[kDestinationCount];

struct RunSettings {
  std::u16string SPACE_SUBSTITUTE;
  std::u16string DB_ENGINE;
  std::u16string PREFIX_ON_KEYWORD;
  std::u16string SUFFIX_ON_KEYWORD;
  std::u16string LINE_BREAK_TEXT;
  // "Keep line breaks" (cboLineBreak 2): CR and LF are written escaped as
  // they are instead of as LINE_BREAK_TEXT.
  bool KEEP_LINE_BREAKS = false;
  bool SHOW_WARNINGS = false;
  int16_t IDENT_MAX_SIZE = 0;
  std::u16string PENDING_WARNINGS;
  std::u16string COMMENT_MARK;
  std::u16string STATEMENT_END;
  bool EXPORT_COMMENTS = false;
  int32_t MEMO_SIZE = 0;
  std::u16string INDEX_NAME_PREFIX;
  std::u16string INDEX_NAME_SUFFIX;
  std::u16string DB_NAME;
  std::u16string DB_CONNECT;
};

// "MySQL", "PostgreSQL" or "mSQL" for the header.
std::u16string_view EngineName(const RunSettings& settings);
bool IsMySql(const RunSettings& settings);  // first two letters "MY"

// Engine codes of the two current dialects; no classic test matches them.
inline constexpr std::u16string_view kCurrentPostgresqlCode = u"PG10";
inline constexpr std::u16string_view kCurrentMysqlCode = u"MARIADB";
bool IsCurrentDialect(const RunSettings& settings);

// The state of one run: its settings, its observer, its two scripts and the
// per-table state that several steps share.
struct RunContext {
  RunSettings settings;
  LocaleFormat locale;
  RunObserver* observer = nullptr;
  ScriptWriter* add_script = nullptr;
  ScriptWriter* delete_script = nullptr;
  bool PRIMARY_KEY_MARKED = false;
};

// Fills every field but PENDING_WARNINGS from the controls. Throws RunError
// (a conversion error, or error 6 for a number outside its range).
void CaptureRunSettings(const ControlValues& controls, RunContext& run);

// Reports one conversion problem: a warning box through the observer when
// SHOW_WARNINGS is set, and always a comment line in PENDING_WARNINGS.
void AddWarning(RunContext& run, std::u16string_view text);

// Whole-number conversion of a window text: locale number syntax, halves to
// even. Throws RunError (conversion error, or overflow outside [min, max]).
int64_t ConvertWholeNumber(std::u16string_view text, const LocaleFormat& locale, int64_t min,
                           int64_t max);

}  // namespace mivo::engine
