// mivo-convert: the command line over the conversion engine.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/run.h"
#include "engine/source_open.h"
#include "frontend/input_checks.h"
#include "source/text_utf.h"

namespace {

using mivo::FromUtf8;
using mivo::ToUtf8;

// These values are what calling scripts see, and the last line of kHelp states them, so change the
// two together.
constexpr int kExitOk = 0;
constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsageLine = "usage: mivo-convert [OPTIONS] [DATABASE]  (mivo-convert --help)";

constexpr const char* kHelp = R"(usage: mivo-convert [OPTIONS] [DATABASE]

Converts an Access database into an add script (CREATE TABLE, keys, indexes,
INSERT statements) and a delete script (DROP TABLE) for another engine.

  DATABASE                    source database path (.mdb, .mde, .accdb)
  --connect TEXT              connection string, e.g. "MS Access;DATABASE=x.mdb;PWD=..."
                              or an ODBC source: "ODBC;DSN=name;UID=...;PWD=..."
  --odbc-views                an ODBC source converts its views too (default: tables only)
  --to ENGINE                 postgresql | msql1 | msql2 | mysql, or the current
                              dialects postgresql-current (PostgreSQL 10 and
                              later) | mysql-current (MySQL 8 / MariaDB 10.5
                              and later)
  --name-length N             maximum name length (default 64)
  --spaces remove|underscore  white space in names (default remove)
  --keyword-prefix TEXT       put before a reserved word (default _)
  --keyword-suffix TEXT       put after a reserved word (default empty)
  --index-prefix TEXT         put before an mSQL v2 index name (default empty)
  --index-suffix TEXT         put after an mSQL v2 index name (default empty)
  --memo-size N               mSQL memo field size (default 2024)
  --line-break TEXT           \n (two characters), <br>, or keep (CR and LF
                              kept as they are); default \n, and keep for
                              the current dialects
  --comments true|false       write comment lines into the scripts (default true)
  --warnings true|false       print each warning to standard error (default true)
  --add-script PATH           default /tmp/mivo_add.txt; - for standard output
  --delete-script PATH        default /tmp/mivo_del.txt; - for standard output
  -h, --help                  this text
  --version                   the version

Exit status: 0 complete, 1 the run failed, 2 bad usage or a failed input check.
)";

// Both kinds of message go to standard error, because standard output may be carrying a script
// when a path is "-".
class ConsoleObserver : public mivo::engine::RunObserver {
 public:
  void ShowWarning(std::u16string_view text) override {
    std::fprintf(stderr, "Warning: %s\n", ToUtf8(text).c_str());
  }
  void ReportError(const mivo::engine::RunError& error) override {
    std::fprintf(stderr, "mivo-convert: %s\n", error.description.c_str());
  }
};

// Returns the usage status so that a caller can report and leave main in one step, with `return
// Usage(...)`.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "mivo-convert: %s\n%s\n", problem.c_str(), kUsageLine);
  return kExitUsage;
}

// Accepts two spellings of each choice and gives back the one form the controls are filled with.
// Other input, such as "TRUE", "1" or an empty value, gives nullopt, which main turns into a usage
// error.
std::optional<std::u16string> TrueFalse(std::string_view value) {
  if (value == "true" || value == "True") return u"True";
  if (value == "false" || value == "False") return u"False";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // A program starts in the "C" locale whatever the environment says. This call takes over the
  // user's settings, so it has to come before the locale format is read for the options.
  std::setlocale(LC_ALL, "");
  mivo::engine::ControlValues controls;
  mivo::engine::RunOptions options;
  options.locale = mivo::engine::ProcessLocaleFormat();
  bool have_database = false;
  bool odbc_views = false;
  bool line_break_given = false;

  // Arguments are handled strictly from left to right. A --help or --version ends the program as
  // soon as it is reached, but a bad option before it is reported first.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    if (arg == "--version") {
      std::printf("mivo-convert %s\n", MIVO_VERSION);
      return kExitOk;
    }
    if (arg == "--odbc-views") {
      odbc_views = true;
      continue;
    }
    // Two dashes mark an option that takes a value. Words without them fall through to the
    // database path below.
    if (arg.starts_with("--")) {
      std::string name(arg);
      std::string value;
      // Both "--to=mysql" and "--to mysql" are accepted. The split is at the first "=", so later
      // ones stay in the value: "--connect=ODBC;DSN=x" gives the name "--connect" and the value
      // "ODBC;DSN=x".
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
      } else {
        if (i + 1 >= argc) return Usage("option " + name + " needs a value");
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--". Advancing i keeps the loop from reading it again as an argument of its own.
        value = argv[++i];
      }
      // The controls hold UTF-16 text, so the value is converted once here. The script paths
      // further down use the unconverted bytes.
      std::u16string wide = FromUtf8(value);
      if (name == "--connect") {
        controls.txtDB_CONNECT = wide;
      } else if (name == "--to") {
        // The numbers are the positions cboDestinationDB expects. The current dialects must stay
        // at 4 and above, because the line break default after the loop tests for that range.
        static const std::map<std::string, int> kEngines = {
            {"postgresql", 0},         {"msql1", 1},         {"msql2", 2}, {"mysql", 3},
            {"postgresql-current", 4}, {"mysql-current", 5}};
        auto found = kEngines.find(value);
        if (found == kEngines.end()) return Usage("unknown destination '" + value + "'");
        controls.cboDestinationDB = found->second;
      } else if (name == "--name-length") {
        // Numbers are stored as typed, not parsed here. CheckInputs looks at the controls once all
        // arguments are in.
        controls.txtNameLength = wide;
      } else if (name == "--spaces") {
        if (value == "remove") {
          controls.cboWS = 0;
        } else if (value == "underscore") {
          controls.cboWS = 1;
        } else {
          return Usage("--spaces takes remove or underscore");
        }
      } else if (name == "--keyword-prefix") {
        controls.txtPreKey = wide;
      } else if (name == "--keyword-suffix") {
        controls.txtSufKey = wide;
      } else if (name == "--index-prefix") {
        controls.txtPreIn = wide;
      } else if (name == "--index-suffix") {
        controls.txtSufIn = wide;
      } else if (name == "--memo-size") {
        controls.txtMemo = wide;
      } else if (name == "--line-break") {
        // The value compared is two characters, a backslash and an n, as the shell passes them
        // from '\n' in quotes. A real line feed is refused.
        if (value == "\\n") {
          controls.cboLineBreak = 0;
        } else if (value == "<br>") {
          controls.cboLineBreak = 1;
        } else if (value == "keep") {
          controls.cboLineBreak = 2;
        } else {
          return Usage("--line-break takes \\n, <br> or keep");
        }
        // Position 0 could be either the default or an explicit \n, so the control's value alone
        // can't show whether the user chose it. This flag keeps the choice from being replaced
        // after the loop.
        line_break_given = true;
      } else if (name == "--comments" || name == "--warnings") {
        std::optional<std::u16string> choice = TrueFalse(value);
        if (!choice) return Usage(name + " takes true or false");
        (name == "--comments" ? controls.cboComments : controls.cboWarning) = *choice;
      } else if (name == "--add-script") {
        // An empty value can arrive as "--add-script=" or as an empty quoted argument. It is
        // refused here, before it can be used as a file name.
        if (value.empty()) return Usage("--add-script needs a path");
        options.add_script_path = value;
      } else if (name == "--delete-script") {
        if (value.empty()) return Usage("--delete-script needs a path");
        options.delete_script_path = value;
      } else {
        return Usage("unknown option " + name);
      }
      continue;
    }
    if (have_database) return Usage("more than one database given");
    controls.txtDB_NAME = FromUtf8(arg);
    have_database = true;
  }
  // Text round-trips exactly into today's servers unless asked otherwise.
  if (!line_break_given && controls.cboDestinationDB >= 4) controls.cboLineBreak = 2;
  // The same path for both scripts is refused, except "-", since both may go to standard output.
  // The test waits until after the loop because either path may still be a default that the other
  // option was set to.
  if (options.add_script_path != "-" && options.add_script_path == options.delete_script_path) {
    return Usage("the add and delete scripts must be different files");
  }

  // A message means that a control failed its check. The program then ends with the usage status
  // before RunExport is called.
  if (std::optional<std::u16string_view> message =
          mivo::frontend::CheckInputs(controls, options.locale)) {
    std::fprintf(stderr, "mivo-convert: %s\n", ToUtf8(*message).c_str());
    return kExitUsage;
  }

  // The opener is replaced only when views are wanted. Otherwise options.open_source stays as
  // RunOptions set it up.
  if (odbc_views) {
    options.open_source = [](const mivo::engine::RunSettings& settings) {
      return mivo::engine::OpenSource(settings, {.odbc_views = true});
    };
  }

  ConsoleObserver observer;
  mivo::engine::RunOutcome outcome = mivo::engine::RunExport(controls, options, observer);
  // There is no message here because errors reach the user through ConsoleObserver::ReportError.
  // Any outcome but Completed gives status 1.
  if (outcome != mivo::engine::RunOutcome::Completed) return kExitRunFailed;
  std::string add_name = options.add_script_path == "-" ? "standard output" : options.add_script_path;
  std::string delete_name =
      options.delete_script_path == "-" ? "standard output" : options.delete_script_path;
  // Keep standard output clean when a script goes there.
  bool to_stdout = options.add_script_path == "-" || options.delete_script_path == "-";
  std::fprintf(to_stdout ? stderr : stdout, "%s\n",
               mivo::engine::CompletionMessage(add_name, delete_name).c_str());
  return kExitOk;
}
