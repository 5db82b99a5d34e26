/*
 * Gives tests two ODBC backends of their own. The configuration part writes driver and data source
 * files into a temporary folder and points the process's environment at them. The server part goes
 * from initdb through an access file to a running PostgreSQL, with a watcher process started
 * before the server so that its folder and processes are cleaned up however the test ends.
 * External tools run through one helper that merges their output and returns the exit status, and
 * paths pass through the shell quoter on the way. Setup failures are reported as text rather than
 * thrown.
 */
#include "odbc_env.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>

#include <array>
#include <fstream>

#include "test_support.h"

namespace fs = std::filesystem;

// SQLite's ODBC driver loads the installer library to read a data source's
// settings and unloads it again, leaving that library's settings cache
// behind, once per connection by DSN. OdbcConfig keeps the library loaded so
// that the leak report can name it, and the leak is theirs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libodbcinst.so\n"; }

namespace mivo::testing {

namespace {

// The first path a glob pattern matches, or "".
std::string FirstMatch(const std::string& pattern) {
  glob_t found{};
  std::string path;
  // glob returns its matches sorted, so with folders 14 and 16 installed the path under 16 is the
  // one returned.
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    path = found.gl_pathv[found.gl_pathc - 1];  // the newest version sorts last
  }
  globfree(&found);
  return path;
}

void Append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << text;
}

}  // namespace

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the word, adds an escaped quote and reopens. it's becomes 'it'\''s', and an empty word becomes
// ''.
std::string ShellQuote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Returns -1 when the shell could not be started or was ended by a signal, so 0 means a normal,
// successful exit. Earlier contents of output are dropped.
int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buffer;
  // Reading to the end before pclose keeps the child from blocking on a full pipe. Appending by
  // count preserves zero bytes.
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OdbcConfig::OdbcConfig() : dir_(TempDir()) {
  // Being static, the handle is opened once per process and never closed, however many OdbcConfig
  // objects are made.
  static void* const installer_library = dlopen("libodbcinst.so.2", RTLD_NOW);
  (void)installer_library;
  const std::string sqlite = FirstMatch("/usr/lib/*/odbc/libsqlite3odbc.so");
  const std::string postgres = FirstMatch("/usr/lib/*/odbc/psqlodbcw.so");
  // A missing driver does not stop construction: the files are still written, with an empty Driver
  // entry, and callers learn of it through missing().
  if (sqlite.empty()) missing_ += "libsqlite3odbc.so (libsqliteodbc) ";
  if (postgres.empty()) missing_ += "psqlodbcw.so (odbc-postgresql) ";
  WriteFile(dir_ / "odbcinst.ini", "[SQLite3]\nDriver=" + sqlite +
                                       "\n\n[PostgreSQL Unicode]\nDriver=" + postgres + "\n");
  WriteFile(dir_ / "odbc.ini", "");
  // ODBCSYSINI names the folder and ODBCINSTINI a file within it, while ODBCINI takes a full path.
  // The last argument replaces values inherited from the caller's environment.
  setenv("ODBCSYSINI", dir_.c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
}

// The blank line at the end separates this section from the next one appended.
void OdbcConfig::AddDataSource(std::string_view name, std::string_view lines) {
  Append(dir_ / "odbc.ini", "[" + std::string(name) + "]\n" + std::string(lines) + "\n\n");
}

std::string MakeSqliteDatabase(const fs::path& file, std::string_view sql) {
  fs::path script = file;
  // += joins without a separator, so a.db gets the script a.db.sql beside it.
  script += ".sql";
  WriteFile(script, sql);
  std::string output;
  // With -bail the shell stops at the first failing statement instead of running the rest.
  int status = RunCommand("sqlite3 -bail " + ShellQuote(file.string()) + " < " +
                              ShellQuote(script.string()),
                          output);
  return status == 0 ? std::string() : "sqlite3 failed (" + std::to_string(status) + "): " + output;
}

std::unique_ptr<PostgresServer> PostgresServer::Start(std::string& failure) {
  // Owning the object from the start means that each early return below runs the destructor on
  // whatever has been set up so far.
  std::unique_ptr<PostgresServer> server(new PostgresServer());
  const std::string initdb = FirstMatch("/usr/lib/postgresql/*/bin/initdb");
  if (initdb.empty()) {
    failure = "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/initdb)";
    return nullptr;
  }
  server->bin_dir_ = fs::path(initdb).parent_path().string();
  // A short path: a Unix socket's path has at most 107 bytes.
  char root[] = "/tmp/mivo-pg-XXXXXX";
  if (mkdtemp(root) == nullptr) {
    failure = "mkdtemp failed";
    return nullptr;
  }
  server->root_ = root;
  // With the usual name /.s.PGSQL.5432 added, the 19-byte folder gives a socket path of 33 bytes.
  server->socket_dir_ = server->root_;
  // mkdtemp opens the folder to its owner only, so it must belong to nobody before initdb can
  // create anything inside.
  if (geteuid() == 0) {
    server->run_as_ = "runuser -u nobody --";
    std::string output;
    if (RunCommand("chown nobody " + ShellQuote(server->root_), output) != 0) {
      failure = "chown failed: " + output;
      return nullptr;
    }
  }
  const std::string data = server->root_ + "/data";
  // The watcher waits for the end of its input, this process's pclose or
  // its death, then stops the server and removes its folder. It starts
  // first, so that no moment of a running server goes unwatched; no child
  // process inherits its pipe.
  const std::string stop = "read ignored; " + ShellQuote(server->bin_dir_ + "/pg_ctl") + " -D " +
                           ShellQuote(data) + " -m immediate stop >/dev/null 2>&1; rm -rf " +
                           ShellQuote(server->root_);
  // The script is quoted again because it passes through two shells: popen's and the sh -c that
  // runs as the server's user.
  server->watcher_ = popen(server->AsServerUser("sh -c " + ShellQuote(stop)).c_str(), "w");
  if (server->watcher_ == nullptr) {
    failure = "the watcher did not start";
    return nullptr;
  }
  // A long-lived child such as the server would otherwise hold the write end open, and the watcher
  // would not see this process die.
  fcntl(fileno(server->watcher_), F_SETFD, FD_CLOEXEC);
  std::string output;
  if (RunCommand(server->AsServerUser(ShellQuote(initdb) + " -D " + ShellQuote(data) +
                                      " -U mivo --auth=trust -E UTF8 --locale=C.UTF-8 -N"),
                 output) != 0) {
    failure = "initdb failed: " + output;
    return nullptr;
  }
  // The superuser is trusted; every other role logs in with its password.
  WriteFile(data + "/pg_hba.conf",
            "local all mivo trust\nlocal all all scram-sha-256\n");
  // The empty listen_addresses turns TCP off, and -F skips fsync, which a throwaway database can
  // do without.
  const std::string options = "-k " + server->socket_dir_ + " -c listen_addresses= -F";
  // -w returns only once the server is up. Without -l the server would keep the output pipe open
  // and RunCommand would wait for its end.
  if (RunCommand(server->AsServerUser(ShellQuote(server->bin_dir_ + "/pg_ctl") + " -D " +
                                      ShellQuote(data) + " -o " + ShellQuote(options) + " -l " +
                                      ShellQuote(server->root_ + "/server.log") + " -w start"),
                 output) != 0) {
    std::string log;
    RunCommand("cat " + ShellQuote(server->root_ + "/server.log"), log);
    failure = "the PostgreSQL server did not start: " + output + log;
    return nullptr;
  }
  return server;
}

// pclose ends the watcher's input and waits for it, so the server has been told to stop before the
// folder is removed here. The error_code overload keeps a failed removal from throwing.
PostgresServer::~PostgresServer() {
  if (watcher_ != nullptr) {
    pclose(watcher_);
  } else if (!root_.empty() && fs::exists(root_ + "/data/postmaster.pid")) {
    std::string output;
    RunCommand(AsServerUser(ShellQuote(bin_dir_ + "/pg_ctl") + " -D " +
                            ShellQuote(root_ + "/data") + " -m immediate stop"),
               output);
  }
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

// The prefix covers one command only; a compound script has to be wrapped in sh -c, as Start does.
std::string PostgresServer::AsServerUser(const std::string& command) const {
  return run_as_.empty() ? command : run_as_ + " " + command;
}

// Each call overwrites the same script file, so calls must not overlap. -X skips the user's
// psqlrc, and ON_ERROR_STOP makes a failed statement give a non-zero status.
std::string PostgresServer::Run(std::string_view sql) const {
  const std::string script = root_ + "/script.sql";
  WriteFile(script, sql);
  std::string output;
  int status = RunCommand(ShellQuote(bin_dir_ + "/psql") + " -X -q -v ON_ERROR_STOP=1 -h " +
                              ShellQuote(socket_dir_) + " -U mivo -d postgres -f " +
                              ShellQuote(script),
                          output);
  return status == 0 ? std::string() : "psql failed: " + output;
}

std::string PostgresServer::ConnectString(std::string_view user) const {
  // The driver name must match the section OdbcConfig writes. A folder as Servername selects the
  // Unix socket. No password is included, so roles other than mivo need one added.
  return "DRIVER={PostgreSQL Unicode};Servername=" + socket_dir_ +
         ";Database=postgres;UID=" + std::string(user) + ";BoolsAsChar=0";
}

}  // namespace mivo::testing
