#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mivo::testing {

// ODBC configuration of its own for one test process: odbcinst.ini (the
// SQLite3 and "PostgreSQL Unicode" drivers, by their library paths) and
// odbc.ini in a temporary folder, named by ODBCSYSINI and ODBCINI so that
// the machine's own files are not read.
class OdbcConfig {
 public:
  OdbcConfig();
  const std::filesystem::path& dir() const { return dir_; }
  // Adds a data source [name] with these "Key=Value" lines to odbc.ini.
  void AddDataSource(std::string_view name, std::string_view lines);
  // "" when both driver libraries are there, else what is missing.
  const std::string& missing() const { return missing_; }

 private:
  std::filesystem::path dir_;
  std::string missing_;
};

// Creates a SQLite database file from SQL text with the sqlite3 shell;
// "" on success, else its output.
std::string MakeSqliteDatabase(const std::filesystem::path& file, std::string_view sql);

// A private PostgreSQL server in a temporary folder, listening only on a
// Unix socket there, with the trusted superuser "mivo". As root it runs
// under the unprivileged user "nobody" (the server refuses root). It stops
// when the object goes, and also when the test process dies: a watcher
// stops it (and removes the folder) as soon as the process's end of a
// pipe closes.
class PostgresServer {
 public:
  // nullptr and `failure` set when no server could be started.
  static std::unique_ptr<PostgresServer> Start(std::string& failure);
  ~PostgresServer();

  const std::string& socket_dir() const { return socket_dir_; }
  // Runs SQL through psql as "mivo" on database "postgres"; "" on success,
  // else psql's output.
  std::string Run(std::string_view sql) const;
  // The ODBC connect string of database "postgres" (no "ODBC;" prefix).
  std::string ConnectString(std::string_view user = "mivo") const;

 private:
  PostgresServer() = default;
  std::string AsServerUser(const std::string& command) const;

  std::string bin_dir_;
  std::string root_;
  std::string socket_dir_;
  std::string run_as_;  // "" or "runuser -u nobody --"
  FILE* watcher_ = nullptr;
};

// Runs a shell command; its exit status, with standard output and error in
// `output`.
int RunCommand(const std::string& command, std::string& output);
// A word quoted for the shell.
std::string ShellQuote(std::string_view word);

}  // namespace mivo::testing
