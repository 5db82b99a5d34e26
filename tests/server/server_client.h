#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivo::testing {

// The two private servers that tests/server/servers.sh started, reached
// through their own command-line clients on Unix sockets.
enum class Server { Postgres, MariaDb };

struct CommandResult {
  int status = -1;      // exit status; -1 when the command could not run
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs `command` through /bin/sh, with `input_path` (if any) as its input.
CommandResult RunCommand(const std::string& command, const std::string& input_path = "");
std::string ShellQuote(std::string_view text);

class ServerClient {
 public:
  // Reads the servers' folder from the state file named by MIVO_SERVER_STATE;
  // `available()` is false when there is none.
  explicit ServerClient(Server server);
  bool available() const { return !socket_dir_.empty(); }
  Server server() const { return server_; }

  // A fresh, empty database of this name (dropped first if it exists).
  void CreateDatabase(const std::string& name) const;
  void DropDatabase(const std::string& name) const;
  // Runs a script file with the server's client; stops at the first error.
  CommandResult RunScript(const std::string& database, const std::string& path) const;
  // Runs one query; each row is split at tabs. Throws on a failed query.
  std::vector<std::vector<std::string>> Query(const std::string& database,
                                              const std::string& sql) const;
  // The tables of the database, and (PostgreSQL) its sequences.
  int64_t RelationCount(const std::string& database) const;

  // An identifier and a string literal as this server reads them.
  std::string QuoteName(std::string_view name) const;
  std::string StringLiteral(std::string_view text) const;

 private:
  std::string ClientCommand(const std::string& database) const;
  Server server_;
  std::string socket_dir_;
};

}  // namespace mivo::testing
