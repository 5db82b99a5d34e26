/*
 * Checks how control values become a run's settings, and how warnings pile up as comment lines.
 * Capture cases begin with fresh controls and a fresh context, pick a destination, call
 * CaptureRunSettings and read the result from run.settings. The warning test skips capture and
 * fills in the settings by hand.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include "engine/run_error.h"

namespace mivo::engine {
namespace {

TEST(CaptureRunSettings, WindowDefaultsWithPostgreSql) {
  ControlValues controls;
  controls.cboDestinationDB = 0;
  RunContext run;
  CaptureRunSettings(controls, run);
  const RunSettings& s = run.settings;
  EXPECT_EQ(s.DB_ENGINE, u"Pg");
  EXPECT_EQ(s.SPACE_SUBSTITUTE, u"");
  // A backslash and the letter n, two characters, not a real newline.
  EXPECT_EQ(s.LINE_BREAK_TEXT, u"\\n");
  EXPECT_EQ(s.PREFIX_ON_KEYWORD, u"_");
  EXPECT_EQ(s.SUFFIX_ON_KEYWORD, u"");
  EXPECT_TRUE(s.EXPORT_COMMENTS);
  EXPECT_TRUE(s.SHOW_WARNINGS);
  EXPECT_EQ(s.MEMO_SIZE, 2024);
  EXPECT_EQ(s.IDENT_MAX_SIZE, 64);
  EXPECT_EQ(s.COMMENT_MARK, u"--");
  EXPECT_EQ(s.STATEMENT_END, u";");
  EXPECT_EQ(EngineName(s), u"PostgreSQL");
}

TEST(CaptureRunSettings, EngineCodesMarksAndNames) {
  struct Case {
    int position;
    std::u16string_view code, comment_mark, statement_end, name;
  };
  const Case kCases[] = {
      {0, u"Pg", u"--", u";", u"PostgreSQL"},
      {1, u"M1", u"#", u"\\g", u"mSQL"},
      {2, u"M2", u"#", u"\\g", u"mSQL"},
      {3, u"MY", u"#", u";", u"MySQL"},
  };
  for (const Case& c : kCases) {
    ControlValues controls;
    controls.cboDestinationDB = c.position;
    RunContext run;
    CaptureRunSettings(controls, run);
    EXPECT_EQ(run.settings.DB_ENGINE, c.code);
    EXPECT_EQ(run.settings.COMMENT_MARK, c.comment_mark);
    EXPECT_EQ(run.settings.STATEMENT_END, c.statement_end);
    EXPECT_EQ(EngineName(run.settings), c.name);
  }
}

TEST(CaptureRunSettings, NameLengthRoundsHalfToEvenAndOverflows) {
  struct Case {
    std::u16string_view text;
    int expected;  // -1: error 6, -2: conversion error
  };
  // Ties go to the even neighbour, so 64.5 gives 64 but 65.5 gives 66. The accepted range ends at
  // 32767, the 16-bit limit.
  const Case kCases[] = {
      {u"64.5", 64}, {u"65.5", 66}, {u" 64 ", 64}, {u"0", 0}, {u"-5", -5},
      {u"32767", 32767}, {u"32768", -1}, {u"-32769", -1}, {u"abc", -2}, {u"", -2},
  };
  for (const Case& c : kCases) {
    ControlValues controls;
    controls.cboDestinationDB = 0;
    controls.txtNameLength = std::u16string(c.text);
    RunContext run;
    // -1 and -2 are markers here, so this table can't hold a case that expects either as a real
    // length.
    if (c.expected >= -32768 && c.expected != -1 && c.expected != -2) {
      CaptureRunSettings(controls, run);
      EXPECT_EQ(run.settings.IDENT_MAX_SIZE, c.expected);
      continue;
    }
    try {
      CaptureRunSettings(controls, run);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, c.expected == -1 ? kErrOverflow : kErrTypeMismatch);
    }
  }
}

TEST(AddWarning, CollectsLinesInOrderAndShowsOnlyWhenAsked) {
  RunContext run;
  run.settings.COMMENT_MARK = u"#";
  run.settings.SHOW_WARNINGS = false;
  AddWarning(run, u"first");
  // The line break inside the message becomes two spaces, one per character, which keeps the
  // warning on a single commented line. Text is collected even with SHOW_WARNINGS off.
  AddWarning(run, u"second\r\nline");
  EXPECT_EQ(run.settings.PENDING_WARNINGS, u"# Warning: first\r\n# Warning: second  line\r\n");
}

}  // namespace
}  // namespace mivo::engine
