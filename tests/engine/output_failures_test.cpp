// A script that cannot be opened, written or closed ends the run with one
// error report naming that script; the run is never reported complete, and
// a second failure while cleaning up is not reported again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_error.h"
#include "source/memory_database.h"

namespace mivo::engine {
namespace {

enum class Fails { Never, Open, Write, Close };

// A sink that fails at the chosen step, like a full or broken disk.
class FailingSink : public ByteSink {
 public:
  FailingSink(std::string name, Fails fails) : name_(std::move(name)), fails_(fails) {}
  void Write(const char*, size_t) override {
    if (fails_ == Fails::Write) Raise("No space left on device");
  }
  void Close() override {
    if (fails_ == Fails::Close) Raise("Input/output error");
  }
  const std::string& name() const override { return name_; }

 private:
  [[noreturn]] void Raise(const char* reason) const {
    throw RunError{57, "Cannot write the script '" + name_ + "': " + reason};
  }
  std::string name_;
  Fails fails_;
};

class ErrorLog : public RunObserver {
 public:
  void ReportError(const RunError& error) override { errors.push_back(error.description); }
  std::vector<std::string> errors;
};

source::TableDef SmallTable() {
  source::TableDef table;
  table.name = u"Customer";
  source::FieldDef field;
  field.name = u"CustName";
  field.type = source::dbText;
  field.size = 40;
  table.fields.push_back(field);
  return table;
}

struct Case {
  const char* name;
  Fails add;
  Fails del;
  bool source_fails;  // the records of the table cannot be read
  const char* named;  // the script (or source) the one error names
};

// A source whose records fail to read, after the scripts are open.
class FailingRecords : public source::MemoryDatabase {
 public:
  std::unique_ptr<source::Recordset> OpenRecordset(const std::u16string&) override {
    throw source::SourceError("'broken.mdb' is damaged: page 7 is not a data page");
  }
};

TEST(OutputFailures, OneErrorNamingTheScriptAndNoCompletion) {
  const Case kCases[] = {
      {"add script cannot be created", Fails::Open, Fails::Never, false, "'add.sql'"},
      {"delete script cannot be created", Fails::Never, Fails::Open, false, "'del.sql'"},
      // The scripts are small: their only write happens while closing.
      {"add script write fails", Fails::Write, Fails::Never, false, "'add.sql'"},
      {"delete script write fails", Fails::Never, Fails::Write, false, "'del.sql'"},
      {"add script close fails", Fails::Close, Fails::Never, false, "'add.sql'"},
      {"delete script close fails", Fails::Never, Fails::Close, false, "'del.sql'"},
      // The delete script is closed first; its error is the one reported.
      {"both fail", Fails::Write, Fails::Close, false, "'del.sql'"},
      {"source fails, then a close", Fails::Close, Fails::Close, true, "'broken.mdb'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.add_script_path = "add.sql";
    options.delete_script_path = "del.sql";
    options.open_script = [&c](const std::string& path) -> std::unique_ptr<ByteSink> {
      Fails fails = path == "add.sql" ? c.add : c.del;
      if (fails == Fails::Open) {
        throw RunError{75, "Cannot open the script '" + path + "': Permission denied"};
      }
      return std::make_unique<FailingSink>(path, fails);
    };
    options.open_source = [&c](const RunSettings&) -> std::unique_ptr<source::Database> {
      std::unique_ptr<source::MemoryDatabase> database =
          c.source_fails ? std::make_unique<FailingRecords>()
                         : std::make_unique<source::MemoryDatabase>();
      database->AddTable(SmallTable());
      return database;
    };
    ControlValues controls;
    controls.cboDestinationDB = 3;
    ErrorLog log;
    EXPECT_EQ(RunExport(controls, options, log), RunOutcome::Failed);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find(c.named), std::string::npos) << log.errors[0];
  }
}

}  // namespace
}  // namespace mivo::engine
