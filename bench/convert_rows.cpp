// convert_rows FILE ENGINE FRACTION: converts the first FRACTION of every
// user table's rows of FILE to ENGINE (postgresql|msql1|msql2|mysql|
// postgresql-current|mysql-current) with
// scripts in /tmp, and prints rows, seconds, rows/s, output MB/s and peak
// resident memory. For the benchmark's size series.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "engine/run.h"
#include "source/text_utf.h"

namespace {

using mivo::source::Database;
using mivo::source::Recordset;

// A record set that stops after `limit` records.
class LimitedRecordset : public Recordset {
 public:
  // The counter belongs to the caller and is held by reference, so it must outlive the record set.
  LimitedRecordset(std::unique_ptr<Recordset> inner, uint64_t limit, uint64_t& counter)
      : inner_(std::move(inner)), limit_(limit), counter_(counter) {}
  bool MoveNext() override {
    // The limit is tested first, so the inner record set is not moved past the last wanted record.
    // A limit of 0 ends at once.
    if (seen_ >= limit_ || !inner_->MoveNext()) return false;
    ++seen_;
    // seen_ counts for this record set alone, while counter_ is shared by all the record sets of a
    // run and adds up to the total printed at the end.
    ++counter_;
    return true;
  }
  int FieldCount() const override { return inner_->FieldCount(); }
  int FieldType(int position) const override { return inner_->FieldType(position); }
  mivo::source::Value GetValue(int position) override { return inner_->GetValue(position); }
  void ReadLongText(int position,
                    const std::function<void(std::u16string_view)>& piece) override {
    inner_->ReadLongText(position, piece);
  }
  void ReadLongBinary(int position,
                      const std::function<void(std::span<const uint8_t>)>& piece) override {
    inner_->ReadLongBinary(position, piece);
  }

 private:
  std::unique_ptr<Recordset> inner_;
  uint64_t limit_;
  uint64_t seen_ = 0;
  uint64_t& counter_;
};

// Passes the real database through unchanged, except that each record set it opens is wrapped in a
// LimitedRecordset. The export thus sees the full table definitions but only part of the rows.
class LimitedDatabase : public Database {
 public:
  LimitedDatabase(std::unique_ptr<Database> inner, std::map<std::u16string, uint64_t> limits,
                  uint64_t& counter)
      : inner_(std::move(inner)), limits_(std::move(limits)), counter_(counter) {}
  int TableCount() const override { return inner_->TableCount(); }
  const std::u16string& TableName(int position) const override { return inner_->TableName(position); }
  const mivo::source::TableDef& Table(int position) override { return inner_->Table(position); }
  std::unique_ptr<Recordset> OpenRecordset(const std::u16string& name) override {
    // Looking up a name that is not in the map inserts it with 0, so a table that was left out of
    // the counting pass yields no rows.
    return std::make_unique<LimitedRecordset>(inner_->OpenRecordset(name), limits_[name], counter_);
  }

 private:
  std::unique_ptr<Database> inner_;
  std::map<std::u16string, uint64_t> limits_;
  uint64_t& counter_;
};

// Overrides error reporting alone, so warnings get whatever the base class does with them.
class QuietObserver : public mivo::engine::RunObserver {
 public:
  void ReportError(const mivo::engine::RunError& error) override {
    std::fprintf(stderr, "convert_rows: %s\n", error.description.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: convert_rows FILE ENGINE FRACTION\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::map<std::string, int> engines = {{"postgresql", 0},         {"msql1", 1},
                                              {"msql2", 2},              {"mysql", 3},
                                              {"postgresql-current", 4}, {"mysql-current", 5}};
  auto engine = engines.find(argv[2]);
  const double fraction = std::atof(argv[3]);
  // atof gives 0 for text that is not a number, which the range test refuses. Writing the test as
  // a negated range also refuses NaN, since comparisons with NaN are false.
  if (engine == engines.end() || !(fraction > 0 && fraction <= 1)) {
    std::fprintf(stderr, "convert_rows: bad engine or fraction\n");
    return 2;
  }

  // Count the rows first (not timed), to know each table's limit.
  std::map<std::u16string, uint64_t> limits;
  {
    // This database lives in its own block, so it is closed again before the timed run opens the
    // file a second time.
    auto database = mivo::source::OpenJetDatabase(path, {});
    for (int t = 0; t < database->TableCount(); ++t) {
      const mivo::source::TableDef& table = database->Table(t);
      if (table.system || table.linked) continue;
      uint64_t rows = 0;
      auto records = database->OpenRecordset(table.name);
      while (records->MoveNext()) ++rows;
      // Rounding up keeps at least one row of any table that has rows: 10 rows at 0.25 give 3, and
      // 1 row at 0.01 gives 1. A fraction of 1 keeps them all.
      limits[table.name] = static_cast<uint64_t>(std::ceil(rows * fraction));
    }
  }

  // The process id keeps benchmarks that run at the same time from writing to each other's
  // scripts.
  const std::string add_path = "/tmp/mivo_bench_add_" + std::to_string(getpid()) + ".txt";
  const std::string delete_path = "/tmp/mivo_bench_del_" + std::to_string(getpid()) + ".txt";
  mivo::engine::ControlValues controls;
  controls.txtDB_NAME = mivo::FromUtf8(path);
  controls.cboDestinationDB = engine->second;
  controls.txtPreIn = u"i_";
  controls.cboWarning = u"False";
  mivo::engine::RunOptions options;
  options.add_script_path = add_path;
  options.delete_script_path = delete_path;
  uint64_t rows = 0;
  // Takes the place of the normal opening, so the run settings are not used to find the source.
  // The lambda refers to path, limits and rows in main, which all live until the run is over. Each
  // LimitedDatabase gets its own copy of limits but adds to the one rows counter.
  options.open_source = [&](const mivo::engine::RunSettings&) -> std::unique_ptr<Database> {
    return std::make_unique<LimitedDatabase>(mivo::source::OpenJetDatabase(path, {}), limits, rows);
  };
  QuietObserver observer;
  auto start = std::chrono::steady_clock::now();
  mivo::engine::RunOutcome outcome = mivo::engine::RunExport(controls, options, observer);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat info {};
  // The size has to be taken before the file is removed. Only the add script is measured, in units
  // of 1,000,000 bytes, and a failed stat counts as 0.
  double megabytes = ::stat(add_path.c_str(), &info) == 0 ? info.st_size / 1e6 : 0;
  std::remove(add_path.c_str());
  std::remove(delete_path.c_str());
  // The exit waits until both scripts are removed, so a failed run leaves none behind either.
  if (outcome != mivo::engine::RunOutcome::Completed) return 1;
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("rows %llu seconds %.3f rows_per_s %.0f mb_per_s %.1f output_mb %.1f peak_rss_mb %.1f\n",
              static_cast<unsigned long long>(rows), seconds, rows / seconds, megabytes / seconds,
              megabytes, usage.ru_maxrss / 1024.0);
  return 0;
}
