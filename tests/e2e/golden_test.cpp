// Whole conversions of real files, compared byte for byte with reviewed
// scripts under tests/golden. MIVO_UPDATE_GOLDEN=1 rewrites the expected
// files instead (then read every changed line before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run.h"
#include "source/text_utf.h"
#include "support/test_support.h"

namespace mivo {
namespace {

namespace fs = std::filesystem;

// Runs the export engine in-process on each fixture and destination pair and compares the add and
// delete scripts with stored files. A GoldenCase supplies the settings, the test name and the
// golden file name. When it hides a table, the engine gets its source through a DatabaseWithout
// wrapper instead of opening the file itself. ErrorCollector gathers the reported errors, which
// become part of the compared text when a run does not complete.
struct GoldenCase {
  const char* fixture;      // under ../shared/fixtures
  const char* destination;  // file name part
  int list_position;        // cboDestinationDB
  const char16_t* hidden_table = nullptr;  // left out of the catalogue
};

// The source without one table: a GUID column ends every run, so the tables
// after it are converted in a second case without it.
class DatabaseWithout : public source::Database {
 public:
  DatabaseWithout(std::unique_ptr<source::Database> inner, std::u16string hidden)
      : inner_(std::move(inner)) {
    // Must read through inner_, because the parameter inner has already been moved from and is
    // null here.
    for (int i = 0; i < inner_->TableCount(); ++i) {
      if (inner_->TableName(i) != hidden) positions_.push_back(i);
    }
  }
  int TableCount() const override { return static_cast<int>(positions_.size()); }
  const std::u16string& TableName(int i) const override { return inner_->TableName(positions_[i]); }
  const source::TableDef& Table(int i) override { return inner_->Table(positions_[i]); }
  // Recordsets are opened by name, so no position needs translating; a caller that learns names
  // from TableName never meets the hidden one.
  std::unique_ptr<source::Recordset> OpenRecordset(const std::u16string& name) override {
    return inner_->OpenRecordset(name);
  }

 private:
  std::unique_ptr<source::Database> inner_;
  // Maps the index a caller sees to the index in inner_. With four tables and the second one
  // hidden it holds 0, 2, 3, so Table(1) reads inner table 2.
  std::vector<int> positions_;
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.fixture << " to " << c.destination;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique. The folder and extension are dropped, so types.mdb without t_guid becomes
// types_mysql_without_t_guid, and two fixtures in different folders must not share a stem.
std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& info) {
  std::string name = fs::path(info.param.fixture).stem().string() + "_" + info.param.destination;
  if (info.param.hidden_table != nullptr) name += "_without_" + ToUtf8(info.param.hidden_table);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ErrorCollector : public engine::RunObserver {
 public:
  void ReportError(const engine::RunError& error) override { errors += error.description + "\n"; }
  std::string errors;
};

class GoldenScripts : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenScripts, MatchReviewedScripts) {
  const GoldenCase& c = GetParam();
  fs::path dir = testing::TempDir();
  engine::ControlValues controls;
  controls.txtDB_NAME = FromUtf8(testing::Fixture(c.fixture));
  controls.cboDestinationDB = c.list_position;
  controls.txtPreIn = u"i_";
  controls.cboWarning = u"False";
  engine::RunOptions options;
  options.add_script_path = (dir / "add.sql").string();
  options.delete_script_path = (dir / "del.sql").string();
  if (c.hidden_table != nullptr) {
    std::string path = testing::Fixture(c.fixture);
    std::u16string hidden = c.hidden_table;
    // Captures copies of both strings, so the callback does not depend on the locals of this
    // block, which are gone when RunExport calls it.
    options.open_source = [path, hidden](const engine::RunSettings&) -> std::unique_ptr<source::Database> {
      return std::make_unique<DatabaseWithout>(source::OpenJetDatabase(path, {}), hidden);
    };
  }
  ErrorCollector observer;
  engine::RunOutcome outcome = engine::RunExport(controls, options, observer);
  // Unlike the test name, this keeps the extension, giving for example
  // types.mdb.mysql.without_t_guid.add.sql.
  std::string stem = fs::path(c.fixture).filename().string() + "." + c.destination;
  if (c.hidden_table != nullptr) stem += ".without_" + ToUtf8(c.hidden_table);
  for (const char* script : {"add", "del"}) {
    std::string actual = testing::ReadFile(dir / (std::string(script) + ".sql"));
    // A run that stops early is still a valid case: its errors are appended to both scripts, so
    // the golden files pin down the failure text along with whatever was written before it.
    if (outcome != engine::RunOutcome::Completed) {
      actual += "\n[run failed: " + observer.errors + "]\n";
    }
    std::string golden = testing::GoldenPath(stem + "." + script + ".sql");
    if (std::getenv("MIVO_UPDATE_GOLDEN") != nullptr) {
      testing::WriteFile(golden, actual);
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(testing::FirstDifference(testing::ReadFile(golden), actual), "") << golden;
  }
}

// Each fixture appears once per destination, with the list position matching the name. The
// types.mdb set is repeated without t_guid to reach the tables behind that one.
const GoldenCase kGoldenCases[] = {
    {"generated/keys.mdb", "postgresql", 0},   {"generated/keys.mdb", "msql1", 1},
    {"generated/keys.mdb", "msql2", 2},        {"generated/keys.mdb", "mysql", 3},
    {"generated/types.mdb", "postgresql", 0},  {"generated/types.mdb", "msql1", 1},
    {"generated/types.mdb", "msql2", 2},       {"generated/types.mdb", "mysql", 3},
    {"generated/types.mdb", "postgresql", 0, u"t_guid"},
    {"generated/types.mdb", "msql1", 1, u"t_guid"},
    {"generated/types.mdb", "msql2", 2, u"t_guid"},
    {"generated/types.mdb", "mysql", 3, u"t_guid"},
    {"generated/props.mdb", "postgresql", 0},  {"generated/props.mdb", "msql1", 1},
    {"generated/props.mdb", "msql2", 2},       {"generated/props.mdb", "mysql", 3},
    {"public/nwind.mdb", "postgresql", 0},     {"public/nwind.mdb", "msql1", 1},
    {"public/nwind.mdb", "msql2", 2},          {"public/nwind.mdb", "mysql", 3},
    {"public/testV2000.mdb", "postgresql", 0}, {"public/testV2000.mdb", "msql1", 1},
    {"public/testV2000.mdb", "msql2", 2},      {"public/testV2000.mdb", "mysql", 3},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenScripts, ::testing::ValuesIn(kGoldenCases), CaseName);

}  // namespace
}  // namespace mivo
