// Values a damaged file can hold (dates without a calendar day, NaN, the
// extremes of the number kinds) through a whole conversion to every
// destination: the run completes, and this suite also runs under UBSan.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/run.h"
#include "source/memory_database.h"
#include "support/test_support.h"

namespace mivo::engine {
namespace {

using source::MemoryCell;

// Keeps the description of each reported error, so a failed round can show the first one instead
// of a bare outcome.
class ErrorLog : public RunObserver {
 public:
  void ReportError(const RunError& error) override { errors.push_back(error.description); }
  std::vector<std::string> errors;
};

source::FieldDef Field(std::u16string name, int type) {
  source::FieldDef field;
  field.name = std::move(name);
  field.type = type;
  return field;
}

TEST(ExtremeValues, EveryDestinationCompletes) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  // Each value is used three times in its row, as a date, a double and a single, so the same
  // extreme passes through three column kinds. The currency cell stays at the smallest int64_t in
  // all rows.
  const double kDates[] = {kNan,      kInf, -kInf, kMax, -kMax, 1e7 + 0.5, -1e7, 2958465.99999999,
                           -657434.5, 0.0,  -0.0};
  source::TableDef table;
  table.name = u"extremes";
  table.fields = {Field(u"d", source::dbDate), Field(u"x", source::dbDouble),
                  Field(u"s", source::dbSingle), Field(u"c", source::dbCurrency)};
  std::vector<std::vector<MemoryCell>> rows;
  for (double date : kDates) {
    rows.push_back({MemoryCell::Date(date), MemoryCell::Double(date),
                    MemoryCell::Single(static_cast<float>(date)),
                    MemoryCell::Currency(std::numeric_limits<int64_t>::min())});
  }
  std::filesystem::path dir = testing::TempDir();
  // The same two script paths serve all rounds, so the add script has to be read before the next
  // destination runs.
  for (int destination = 0; destination < kDestinationCount; ++destination) {
    SCOPED_TRACE(destination);
    RunOptions options;
    options.add_script_path = (dir / "add.sql").string();
    options.delete_script_path = (dir / "del.sql").string();
    // Builds a new database from table and rows for each run. Both are captured by reference and
    // stay alive until the loop ends.
    options.open_source = [&](const RunSettings&) {
      auto database = std::make_unique<source::MemoryDatabase>();
      database->AddTable(table).rows = rows;
      return database;
    };
    ControlValues controls;
    controls.cboDestinationDB = destination;
    controls.txtPreIn = u"i_";
    controls.cboWarning = u"False";
    ErrorLog log;
    EXPECT_EQ(RunExport(controls, options, log), RunOutcome::Completed);
    EXPECT_TRUE(log.errors.empty()) << (log.errors.empty() ? "" : log.errors[0]);
    // A run that skipped all rows could also complete without errors, so the script must hold at
    // least one INSERT.
    EXPECT_NE(testing::ReadFile(options.add_script_path).find("INSERT"), std::string::npos);
  }
}

}  // namespace
}  // namespace mivo::engine
