// The command line as a user runs it: exit codes, messages, script files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;

// What one run left behind. exit_code is -1 when the shell did not exit normally.
struct Result {
  int exit_code;
  std::string out;
  std::string err;
};

// Wraps a word in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty text gives '', so empty arguments
// still reach the program.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

// Runs the binary through the shell and waits for it to end, with both output streams sent to
// files in a temporary directory of their own. Every argument is quoted, so paths and connection
// strings arrive unchanged.
Result RunCli(const std::vector<std::string>& args) {
  fs::path dir = testing::TempDir();
  std::string command = ShellQuote(MIVO_CONVERT_BINARY);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote((dir / "out").string()) + " 2>" + ShellQuote((dir / "err").string());
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile(dir / "out"),
          testing::ReadFile(dir / "err")};
}

// Script paths in a fresh directory, for one run.
struct Scripts {
  // Must stay the first member: the initializers of add and del read it, and members are
  // initialized in the order of declaration.
  fs::path dir = testing::TempDir();
  std::string add = (dir / "add.sql").string();
  std::string del = (dir / "del.sql").string();
  std::vector<std::string> Args() const { return {"--add-script", add, "--delete-script", del}; }
};

// Takes the first list by value, so a test can pass a braced list and have the script options
// appended to the copy.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case breaks the command line in its own way, among them an option without its value and two
// databases at once. The usage text has to appear on standard error, with standard output left
// empty.
TEST(Cli, UsageErrorsExitTwoWithAUsageLine) {
  const std::vector<std::vector<std::string>> kCases = {
      {"--to", "oracle", "x.mdb"},
      {"--bogus"},
      {"--to"},
      {"--spaces", "tabs", "x.mdb"},
      {"a.mdb", "b.mdb"},
  };
  for (const auto& args : kCases) {
    Result r = RunCli(args);
    // The first argument labels a failure, so no case in this table may be an empty list.
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_NE(r.err.find("usage: mivo-convert"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Compares standard error as a whole, so a second message or a usage line would fail the test.
// Cases with more than one fault pin the order of the checks: an empty command line lacks both
// source and destination, and the source is reported.
TEST(Cli, InputChecksGiveTheWindowsMessagesInOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case kCases[] = {
      {{"--to", "mysql"}, "You must enter either a database name or a connection string."},
      {{}, "You must enter either a database name or a connection string."},
      {{"x.mdb"}, "You did not select a destination database."},
      {{"--to", "mysql", "--keyword-prefix", "", "x.mdb"},
       "You must enter either a keyword prefix or suffix."},
      {{"--to", "msql2", "x.mdb"}, "You must enter either a index prefix or suffix."},
      {{"--to", "msql1", "--memo-size", "", "x.mdb"}, "You must enter the memo field size."},
      {{"--to", "msql1", "--memo-size", "big", "x.mdb"},
       "You did not enter a number in the memo field size."},
      {{"--to", "msql1", "--memo-size", "65536.5", "x.mdb"},
       "The number entered in the memo field size is greater than 65536."},
      {{"--to", "mysql", "--name-length", "", "x.mdb"}, "You must enter the name length."},
      {{"--to", "mysql", "--name-length", "long", "x.mdb"},
       "You did not enter a number in the name length."},
  };
  for (const Case& c : kCases) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.err, std::string("mivo-convert: ") + c.message + "\n");
  }
}

// Exit code 1 separates a run that failed from a command line that was refused, which gives 2. One
// newline on standard error stands for one message, and the script written beforehand must keep
// its content.
TEST(Cli, FailedRunExitsOneWithOneErrorAndNoCompletionMessage) {
  Scripts scripts;
  testing::WriteFile(scripts.add, "earlier");
  Result r = RunCli(Join({"--to", "postgresql", "--name-length", "99999", "x.mdb"}, scripts.Args()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(testing::ReadFile(scripts.add), "earlier");
}

// Both connection strings carry a password, and the error text is searched for it. A message that
// echoed the whole connection string would fail here.
TEST(Cli, OtherSourceTypesAreRefusedAndThePasswordIsNeverShown) {
  // ODBC sources are read (tests/e2e/odbc_convert_test.cpp).
  for (const char* connect : {"dBASE IV;DATABASE=/tmp;PWD=hunter2",
                              "Excel 8.0;DATABASE=a.xls;PWD=hunter2"}) {
    Scripts scripts;
    Result r = RunCli(Join({"--to", "mysql", "--connect", connect}, scripts.Args()));
    EXPECT_EQ(r.exit_code, 1) << connect;
    EXPECT_NE(r.err.find("not supported yet"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  }
}

// The link points to a file with known content. Checking that content as well as the exit code
// shows that the link was not followed before the run was refused.
TEST(Cli, ASymlinkAtTheScriptPathIsRefused) {
  Scripts scripts;
  fs::path target = scripts.dir / "victim";
  testing::WriteFile(target, "keep me");
  fs::create_symlink(target, scripts.add);
  Result r = RunCli(Join({"--to", "mysql", testing::Fixture("generated/customer.mdb")},
                         scripts.Args()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(scripts.add), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFile(target), "keep me");
}

// The directory takes the place of the script, and the error has to name that path.
TEST(Cli, AScriptPathThatIsADirectoryIsRefused) {
  Scripts scripts;
  fs::create_directory(scripts.add);
  Result r = RunCli(Join({"--to", "mysql", testing::Fixture("generated/customer.mdb")},
                         scripts.Args()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(scripts.add), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mivo

namespace mivo {
namespace {

TEST(Cli, ConvertsAnAccessFileAndNamesThePathsWritten) {
  Scripts scripts;
  Result r = RunCli(Join({"--to", "postgresql", testing::Fixture("generated/customer.mdb")},
                         scripts.Args()));
  // Stops the test on a failed run and prints the program's error, as the checks on the scripts
  // below would say nothing useful then.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "SQL files generated to " + scripts.add + " and " + scripts.del + "\n");
  std::string add = testing::ReadFile(scripts.add);
  // The scripts use CR LF line ends, so the expected text spells them out.
  EXPECT_NE(add.find("\r\nCREATE TABLE Customer\r\n     (\r\n     CustName"), std::string::npos);
  EXPECT_NE(testing::ReadFile(scripts.del).find("\r\nDROP TABLE Customer;\r\n"), std::string::npos);
}

TEST(Cli, ADatabaseWithOnlySystemTablesGivesOnlyTheHeader) {
  Scripts scripts;
  Result r = RunCli(Join({"--to", "mysql", testing::Fixture("generated/sysonly.mdb")},
                         scripts.Args()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Adjacent string literals are joined by the compiler, so MIVO_VERSION has to be a macro for a
  // string literal. Both scripts are compared whole, so any statement after the header fails the
  // test.
  const std::string header =
      "# Exported from MS Access to MySQL\r\n# Generated by mivo " MIVO_VERSION "\r\n";
  EXPECT_EQ(testing::ReadFile(scripts.add), header);
  EXPECT_EQ(testing::ReadFile(scripts.del), header);
}

// With "-" the add script itself goes to standard output, so the completion message is expected on
// standard error and doesn't mix with the SQL.
TEST(Cli, ScriptsCanGoToStandardOutput) {
  Scripts scripts;
  Result r = RunCli({"--to", "mysql", "--add-script", "-", "--delete-script", scripts.del,
                     testing::Fixture("generated/customer.mdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Searching backwards from position 0 can match only at the start, so this tests that the output
  // begins with the header.
  EXPECT_EQ(r.out.rfind("# Exported from MS Access to MySQL\r\n", 0), 0u);
  EXPECT_NE(r.err.find("SQL files generated to standard output and " + scripts.del),
            std::string::npos);
}

// Every unreadable source is one error naming the file, and the scripts of an
// earlier run stay as they were.
TEST(Cli, UnreadableSourcesAreOneClearError) {
  fs::path dir = testing::TempDir();
  fs::create_directory(dir / "folder");
  testing::WriteFile(dir / "empty.mdb", "");
  testing::WriteFile(dir / "notes.mdb", "just some text, not a database\n");
  std::string nwind = testing::ReadFile(testing::Fixture("public/nwind.mdb"));
  // Keeps 163,940 bytes of a real database, 100 more than a multiple of 4096, so the copy has a
  // proper start but ends early. The view points into nwind, which has to outlive the call.
  testing::WriteFile(dir / "cut.mdb", std::string_view(nwind).substr(0, 4096 * 40 + 100));
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case kCases[] = {
      {(dir / "missing.mdb").string(), "does not exist"},
      {(dir / "folder").string(), "is a directory"},
      {(dir / "empty.mdb").string(), "is empty"},
      {(dir / "notes.mdb").string(), "is not an Access database"},
      {(dir / "cut.mdb").string(), "is truncated"},
      {testing::Fixture("public/office-agile-4.2.accdb"),
       "is encrypted with a password; mivo cannot read encrypted .accdb files"},
  };
  for (const Case& c : kCases) {
    // A new directory for each case, so scripts left by one case can't hide a fault in the next.
    // Both are filled first to show that the failed run leaves them alone.
    Scripts scripts;
    testing::WriteFile(scripts.add, "earlier add");
    testing::WriteFile(scripts.del, "earlier del");
    Result r = RunCli(Join({"--to", "mysql", c.path}, scripts.Args()));
    EXPECT_EQ(r.exit_code, 1) << c.path;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(testing::ReadFile(scripts.add), "earlier add");
    EXPECT_EQ(testing::ReadFile(scripts.del), "earlier del");
  }
}

// Mounts a filesystem of 64 KB and converts a database whose scripts have to be larger than that,
// so that writing runs out of space. Without root or permission to mount, the test is skipped and
// does not fail.
TEST(Cli, AFullFilesystemIsOneErrorNamingTheScript) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small filesystem";
  fs::path mount_point = testing::TempDir();
  std::string mount = "mount -t tmpfs -o size=64k tmpfs " + ShellQuote(mount_point.string());
  if (std::system((mount + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this machine allows no tmpfs mount";
  }
  std::string add = (mount_point / "add.sql").string();
  Result r = RunCli({"--to", "mysql", "--warnings", "false", "--add-script", add,
                     "--delete-script", (mount_point / "del.sql").string(),
                     testing::Fixture("public/nwind.mdb")});
  // Unmounts before the checks, so the mount is gone whatever they find. They need only the
  // captured output, which RunCli keeps in a directory of its own and has already read.
  std::system(("umount " + ShellQuote(mount_point.string())).c_str());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("'" + add + "'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mivo
