// The command line's two current destinations and the "keep" line breaks.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/test_support.h"

namespace mivo::testing {
namespace {

// Runs the converter binary on one fixture and checks how the two current destinations write line
// breaks inside literals, and which header opens the add script. Convert builds a shell command,
// runs it and hands back the exit status with the add script, and the tests search that text.
// After a failed run the script text stays empty, so the text checks fail as well.
struct Converted {
  int status = -1;
  std::string add_script;
};

Converted Convert(const std::string& options) {
  const auto dir = TempDir();
  const std::string add = (dir / "add.sql").string();
  const std::string command = std::string(MIVO_CONVERT_BINARY) + " " + options +
                              " --warnings false --add-script '" + add + "' --delete-script '" +
                              (dir / "del.sql").string() + "' '" +
                              Fixture("generated/types.mdb") + "' >/dev/null 2>&1";
  Converted run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.status == 0) run.add_script = ReadFile(add);
  return run;
}

TEST(CurrentDialectsCli, LineBreaksAreKeptByDefaultAndOnRequest) {
  struct Case {
    const char* options;
    const char* text;  // types.mdb's "line1 CR LF line2" as written
  };
  const Case kCases[] = {
      {"--to postgresql-current", "E'line1\\r\\nline2'"},
      {"--to mysql-current", "'line1\\r\\nline2'"},
      {"--to postgresql-current --line-break '\\n'", "E'line1\\nline2'"},
      {"--to mysql-current --line-break '<br>'", "'line1<br>line2'"},
  };
  for (const Case& c : kCases) {
    Converted run = Convert(c.options);
    ASSERT_EQ(run.status, 0) << c.options;
    EXPECT_NE(run.add_script.find(c.text), std::string::npos) << c.options;
  }
}

TEST(CurrentDialectsCli, HeadersNameTheDestination) {
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the script begins with this header.
  EXPECT_EQ(Convert("--to postgresql-current").add_script.rfind(
                "-- Exported from MS Access to PostgreSQL 10 and later\r\n", 0),
            0u);
  EXPECT_EQ(Convert("--to mysql-current").add_script.rfind(
                "# Exported from MS Access to MySQL 8 / MariaDB 10.5 and later\r\n", 0),
            0u);
  // The word lf is refused with status 2, whereas the cases above pass a backslash and an n, which
  // the shell's single quotes leave for the program to decode.
  EXPECT_EQ(Convert("--to mysql-current --line-break lf").status, 2);
}

}  // namespace
}  // namespace mivo::testing
