// The "Keep line breaks" choice on the classic destinations: CR and LF are
// escaped as they are instead of becoming LINE_BREAK_TEXT.

#include <gtest/gtest.h>

#include "engine/literals.h"
#include "source/memory_database.h"
#include "support/memory_run.h"

namespace mivo::engine {
namespace {

// The first case holds CR LF, LF CR and CR CR, and all six break characters come out as escapes of
// their own, so neither pairing nor merging takes place. The trailing apostrophe shows the quote
// style next to them: doubled on destination 0, `\'` on destination 2.
TEST(KeepLineBreaks, EscapesEachCrAndLf) {
  struct Case {
    int destination;
    std::u16string_view text, escaped;
  };
  const Case kCases[] = {
      {0, u"a\r\nb\n\rc\r\rd'", u"a\\r\\nb\\n\\rc\\r\\rd''"},
      {3, u"a\r\nb", u"a\\r\\nb"},
      {2, u"x\ny'", u"x\\ny\\'"},
  };
  for (const Case& c : kCases) {
    ControlValues controls;
    controls.cboDestinationDB = c.destination;
    controls.cboLineBreak = 2;
    RunContext run;
    // Derives the settings from the controls, so both combo values must be set before it.
    CaptureRunSettings(controls, run);
    EXPECT_EQ(EscapeTextLiteral(run.settings, c.text), c.escaped) << c.destination;
  }
}

TEST(KeepLineBreaks, RecordsKeepThemInPieces) {
  source::MemoryTable table;
  table.def.name = u"notes";
  source::FieldDef id;
  id.name = u"id";
  id.type = source::dbLong;
  source::FieldDef body;
  body.name = u"body";
  body.type = source::dbMemo;
  table.def.fields = {id, body};
  table.rows.push_back({source::MemoryCell::Long(1), source::MemoryCell::Text(u"one\r\ntwo\rthree")});
  ControlValues controls;
  controls.txtDB_NAME = u"memory.mdb";
  controls.cboDestinationDB = 3;
  controls.cboLineBreak = 2;
  testing::MemoryRunResult result = testing::RunOverMemory({table}, controls);
  // The statement is searched for, not compared, because the script also holds the table
  // definition.
  EXPECT_NE(result.add_script.find("INSERT INTO notes VALUES (1, 'one\\r\\ntwo\\rthree');"),
            std::string::npos)
      << result.add_script;
}

}  // namespace
}  // namespace mivo::engine
