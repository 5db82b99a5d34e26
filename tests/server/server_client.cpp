/*
 * Runs SQL on the test servers through their command-line clients, psql and mariadb, over a local
 * socket. ClientCommand builds the command line, RunScript feeds it a file, and RunCommand starts
 * the shell and collects output, errors and exit status. Query goes the same way with a temporary
 * file and splits the output into cells; the database and counting methods build on it. A failed
 * script is reported by its status, but a failed query throws.
 */
#include "server/server_client.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace mivo::testing {

// Nothing is special to the shell inside single quotes except the quote itself, so it is closed,
// escaped and opened again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted += "'";
  return quoted;
}

// `command` goes to the shell as it is, so callers must quote its arguments.
CommandResult RunCommand(const std::string& command, const std::string& input_path) {
  const std::filesystem::path dir = TempDir();
  const std::string errors_path = (dir / "stderr.txt").string();
  std::string full = command + " 2>" + ShellQuote(errors_path);
  // An empty input keeps a client from waiting on the terminal.
  full += input_path.empty() ? " </dev/null" : " <" + ShellQuote(input_path);
  CommandResult result;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // pclose waits for the command to end, so the error file is complete when it is read below.
  const int status = pclose(pipe);
  // A command killed by a signal gives -1, so it cannot pass for success.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.errors = ReadFile(errors_path);
  std::filesystem::remove_all(dir);
  return result;
}

ServerClient::ServerClient(Server server) : server_(server) {
  const char* state = std::getenv("MIVO_SERVER_STATE");
  if (state == nullptr) return;
  std::ifstream in(state);
  std::string dir;
  // The first line of the state file names the directory; without its "sock" folder the member is
  // left as it was.
  if (std::getline(in, dir) && std::filesystem::exists(dir + "/sock")) socket_dir_ = dir + "/sock";
}

std::string ServerClient::ClientCommand(const std::string& database) const {
  if (server_ == Server::Postgres) {
    // ON_ERROR_STOP makes psql stop at the first SQL error with a nonzero status; otherwise a
    // broken script would seem to load.
    return "psql -X -q -At -F '\t' -v ON_ERROR_STOP=1 -h " + ShellQuote(socket_dir_) +
           " -U postgres -d " + ShellQuote(database.empty() ? "postgres" : database);
  }
  // The client as a user with a UTF-8 locale runs it.
  return "mariadb --no-defaults --default-character-set=utf8mb4 -N -B -u root --socket=" +
         ShellQuote(socket_dir_ + "/mariadb.sock") +
         (database.empty() ? std::string() : " " + ShellQuote(database));
}

void ServerClient::CreateDatabase(const std::string& name) const {
  // Clears what an aborted test may have left.
  DropDatabase(name);
  Query("", "CREATE DATABASE " + QuoteName(name));
}

void ServerClient::DropDatabase(const std::string& name) const {
  Query("", "DROP DATABASE IF EXISTS " + QuoteName(name));
}

CommandResult ServerClient::RunScript(const std::string& database, const std::string& path) const {
  return RunCommand(ClientCommand(database), path);
}

std::vector<std::vector<std::string>> ServerClient::Query(const std::string& database,
                                                          const std::string& sql) const {
  const std::filesystem::path dir = TempDir();
  const std::string path = (dir / "query.sql").string();
  // Sent as a file, the statement needs no shell quoting.
  WriteFile(path, sql + ";\n");
  CommandResult result = RunScript(database, path);
  std::filesystem::remove_all(dir);
  if (result.status != 0) {
    throw std::runtime_error("query failed: " + sql.substr(0, 300) + "\n" + result.errors);
  }
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      // The text after the last tab is a cell too, so an empty last column is kept.
      cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

int64_t ServerClient::RelationCount(const std::string& database) const {
  const std::string sql =
      server_ == Server::Postgres
          ? "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'S', 'i')"
          : "SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()";
  auto rows = Query(database, sql);
  return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

std::string ServerClient::QuoteName(std::string_view name) const {
  const char quote = server_ == Server::Postgres ? '"' : '`';
  std::string quoted(1, quote);
  for (char c : name) {
    // A quote inside the name is doubled: a"b becomes "a""b" for PostgreSQL.
    if (c == quote) quoted.push_back(quote);
    quoted.push_back(c);
  }
  quoted.push_back(quote);
  return quoted;
}

std::string ServerClient::StringLiteral(std::string_view text) const {
  // The E prefix makes PostgreSQL read backslash escapes, so one rule serves both servers.
  std::string literal = server_ == Server::Postgres ? "E'" : "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') literal.push_back('\\');
    literal.push_back(c);
  }
  literal.push_back('\'');
  return literal;
}

}  // namespace mivo::testing
