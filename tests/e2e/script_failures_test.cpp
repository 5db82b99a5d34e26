// Scripts that cannot be created or written, through the command line: one
// error line naming the script and the reason, exit status 1, and no
// completion message.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Converts customer.mdb into the two scripts; `stdout_to` replaces the
// captured standard output (e.g. /dev/full).
CliResult Convert(const std::string& add, const std::string& del,
                  const std::string& stdout_to = "") {
  fs::path dir = testing::TempDir();
  std::string out = stdout_to.empty() ? (dir / "out").string() : stdout_to;
  std::string command = ShellQuote(MIVO_CONVERT_BINARY) + " --to mysql --warnings false" +
                        " --add-script " + ShellQuote(add) + " --delete-script " + ShellQuote(del) +
                        " " + ShellQuote(testing::Fixture("generated/customer.mdb")) + " >" +
                        ShellQuote(out) + " 2>" + ShellQuote((dir / "err").string());
  int status = std::system(command.c_str());
  CliResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (stdout_to.empty()) result.out = testing::ReadFile(dir / "out");
  result.err = testing::ReadFile(dir / "err");
  return result;
}

void ExpectOneErrorNaming(const CliResult& r, const std::string& script,
                          const std::string& reason) {
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("'" + script + "'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("SQL files generated"), std::string::npos) << r.err;
}

TEST(ScriptFailures, PathsThatCannotHoldAScript) {
  fs::path dir = testing::TempDir();
  testing::WriteFile(dir / "plain", "a file, not a folder");
  struct Case {
    std::string add;
    std::string del;
    std::string named;
    const char* reason;
  };
  const Case kCases[] = {
      {(dir / "missing" / "add.sql").string(), (dir / "del.sql").string(),
       (dir / "missing" / "add.sql").string(), "No such file or directory"},
      {(dir / "add.sql").string(), (dir / "plain" / "del.sql").string(),
       (dir / "plain" / "del.sql").string(), "Not a directory"},
      {"/dev/full", (dir / "del.sql").string(), "/dev/full", "it is not a regular file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.named);
    ExpectOneErrorNaming(Convert(c.add, c.del), c.named, c.reason);
  }
}

// Standard output on a full device: the write fails when the script is
// flushed at its end, and the run must not count as complete.
TEST(ScriptFailures, AWriteErrorOnStandardOutputIsOneError) {
  fs::path dir = testing::TempDir();
  const std::string del = (dir / "del.sql").string();
  CliResult add_to_stdout = Convert("-", del, "/dev/full");
  ExpectOneErrorNaming(add_to_stdout, "standard output", "No space left on device");
  CliResult del_to_stdout = Convert((dir / "add.sql").string(), "-", "/dev/full");
  ExpectOneErrorNaming(del_to_stdout, "standard output", "No space left on device");
}

// A folder the user cannot write to: a read-only filesystem as root (where
// permission bits do not stop anyone), a folder without write permission
// otherwise.
TEST(ScriptFailures, AnUnwritableFolderIsOneErrorNamingTheScript) {
  fs::path folder = testing::TempDir();
  bool mounted = false;
  const char* reason = "Permission denied";
  if (geteuid() == 0) {
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
      GTEST_SKIP() << "this machine allows no read-only tmpfs mount";
    }
    mounted = true;
    reason = "Read-only file system";
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string add = (folder / "add.sql").string();
  CliResult r = Convert(add, (testing::TempDir() / "del.sql").string());
  if (mounted) {
    umount(folder.c_str());
  } else {
    fs::permissions(folder, fs::perms::owner_all);
  }
  ExpectOneErrorNaming(r, add, reason);
}

}  // namespace
}  // namespace mivo
