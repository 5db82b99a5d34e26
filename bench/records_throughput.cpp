// records_throughput [ROWS]: the record path alone. Writes ROWS (default
// 1,000,000) generated records shaped like big.mdb's events table (long,
// date, long, short text, currency, double, yes/no, text of up to 100
// characters with line breaks and non-ASCII letters) as MySQL INSERT
// statements into a counting sink, and compares with a bare pass over the
// same values. Prints seconds, rows/s and output MB/s of both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/run_observer.h"
#include "engine/script_writer.h"
#include "engine/settings.h"

namespace {

using mivo::source::Value;
using mivo::source::ValueKind;

constexpr int kFields = 8;
// The order must agree with the cases in GeneratedRecordset::GetValue: the type at a position
// describes the value made there. A new column needs a change in both places and in kFields.
const int kTypes[kFields] = {mivo::source::dbLong,     mivo::source::dbDate,
                             mivo::source::dbLong,     mivo::source::dbText,
                             mivo::source::dbCurrency, mivo::source::dbDouble,
                             mivo::source::dbBoolean,  mivo::source::dbText};

// Values come from a few prepared texts and the record number, so the
// source costs next to nothing and the writer's cost shows.
class GeneratedRecordset : public mivo::source::Recordset {
 public:
  // The notes cover the cases that cost the writer extra work: plain text, a line break, letters
  // outside ASCII, and quotes with backslashes.
  explicit GeneratedRecordset(uint64_t rows) : rows_(rows) {
    notes_ = {u"The his be be the thought and the were right winter hand. ",
              u"So a or, last world per. Federal seen that the coffee began so should.\r\nApple",
              u"Of long away a room never would as. Looked want as résumé Москва less to as her",
              u"It's \"quoted\" and C:\\back\\slashed", u""};
    kinds_ = {u"login", u"click", u"view", u"refund"};
  }
  // current_ starts at 0 and is raised before the test, so records are numbered from 1 to rows_.
  // With rows_ at 0 the first call already returns false.
  bool MoveNext() override { return ++current_ <= rows_; }
  int FieldCount() const override { return kFields; }
  int FieldType(int position) const override { return kTypes[position]; }
  // Builds each value from the record number alone, so the bare pass and the export see the same
  // data without any of it being stored. A case that breaks before setting a kind leaves the value
  // Null.
  Value GetValue(int position) override {
    Value value;
    const uint64_t n = current_;
    switch (position) {
      case 0:
        value.kind = ValueKind::Long;
        value.long_integer = static_cast<int32_t>(n);
        break;
      case 1:
        value.kind = ValueKind::Date;
        // Each record adds 0.0001, so the whole part changes once in 10,000 records: record 5,000
        // has 43831.5.
        value.date = 43831.0 + static_cast<double>(n) / 1e4;
        break;
      case 2:
        value.kind = ValueKind::Long;
        // The multiplication scatters the numbers over 0 to 99999 instead of counting up. Record 1
        // gives 7919 and record 13 gives 102947, which the remainder cuts to 2947.
        value.long_integer = static_cast<int32_t>(n * 7919 % 100000);
        break;
      case 3:
        value.kind = ValueKind::Text;
        value.text = kinds_[n % kinds_.size()];
        break;
      case 4:
        if (n % 3 == 0) break;  // Null
        value.kind = ValueKind::Currency;
        // The remainder is made signed before the subtraction so that the result can be negative.
        // The values run from -1000000 to 999999, and record 1 gives 104729 - 1000000 = -895271.
        value.currency = static_cast<int64_t>(n * 104729 % 2000000) - 1000000;
        break;
      case 5:
        value.kind = ValueKind::Double;
        // Gives 0 to 99.99 in steps of a hundredth, so record 1234 has 12.34.
        value.dbl = static_cast<double>(n % 10000) / 100.0;
        break;
      case 6:
        value.kind = ValueKind::Boolean;
        value.boolean = n % 2 == 0;
        break;
      case 7:
        if (n % 5 == 4) break;  // Null
        value.kind = ValueKind::Text;
        value.text = notes_[n % notes_.size()];
        break;
    }
    return value;
  }
  // GetValue hands over each text whole, so there is nothing to read piece by piece.
  void ReadLongText(int, const std::function<void(std::u16string_view)>&) override {}
  void ReadLongBinary(int, const std::function<void(std::span<const uint8_t>)>&) override {}

 private:
  uint64_t rows_;
  uint64_t current_ = 0;
  std::vector<std::u16string> notes_, kinds_;
};

// Offers a single table, "events", and gives a fresh record set from record 1 at each opening,
// whatever name is asked for. The table definition stays at its defaults, as the field types come
// from the record set.
class GeneratedDatabase : public mivo::source::Database {
 public:
  explicit GeneratedDatabase(uint64_t rows) : rows_(rows) { names_.push_back(u"events"); }
  int TableCount() const override { return 1; }
  const std::u16string& TableName(int) const override { return names_[0]; }
  const mivo::source::TableDef& Table(int) override { return def_; }
  std::unique_ptr<mivo::source::Recordset> OpenRecordset(const std::u16string&) override {
    return std::make_unique<GeneratedRecordset>(rows_);
  }

 private:
  uint64_t rows_;
  std::vector<std::u16string> names_;
  mivo::source::TableDef def_;
};

// Counts the bytes and drops them, so the figures hold the cost of making the text but not of
// writing it to a disk.
class CountingSink : public mivo::engine::ByteSink {
 public:
  void Write(const char*, size_t size) override { bytes += size; }
  void Close() override {}
  const std::string& name() const override { return name_; }
  uint64_t bytes = 0;

 private:
  std::string name_ = "counter";
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  // strtoull gives 0 for an argument that does not start with a number, and the run then has no
  // records.
  const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  GeneratedDatabase database(rows);

  // The bare pass makes every value without writing it, which shows how much of the export time
  // belongs to the generator. The checksum is printed later, so the compiler can't drop the loop
  // as useless work.
  auto start = std::chrono::steady_clock::now();
  uint64_t checksum = 0;
  {
    auto records = database.OpenRecordset(u"events");
    while (records->MoveNext()) {
      for (int position = 0; position < kFields; ++position) {
        Value value = records->GetValue(position);
        checksum += static_cast<uint64_t>(value.kind) + value.text.size();
      }
    }
  }
  const double bare = Seconds(start);

  auto sink = std::make_unique<CountingSink>();
  // The plain pointer is taken before the move, because the unique_ptr is null afterwards. The
  // count is read through it at the end, while script is still in scope.
  CountingSink* counter = sink.get();
  mivo::engine::ScriptWriter script(std::move(sink), "UTF-8");
  mivo::engine::RunContext run;
  mivo::engine::ControlValues controls;
  controls.cboDestinationDB = 3;  // MySQL
  // The destination must be set in controls before this call, which carries the controls over into
  // the run that ExportRecords works from.
  mivo::engine::CaptureRunSettings(controls, run);
  mivo::engine::RunObserver observer;
  // The run is given plain pointers to locals of main, so observer and script must stay alive
  // until the export is done.
  run.observer = &observer;
  run.add_script = &script;
  // The clock is restarted after the setup, so only the records and the closing of the script are
  // timed.
  start = std::chrono::steady_clock::now();
  mivo::engine::ExportRecords(run, database, u"events", u"events", u"");
  // Closing lies inside the timed span, so that any text the writer still holds is counted in both
  // the time and the bytes.
  script.Close();
  const double exported = Seconds(start);

  const double megabytes = static_cast<double>(counter->bytes) / 1e6;
  std::printf("rows %llu (checksum %llu)\n", static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(checksum));
  std::printf("bare pass   %.3f s  %.0f rows/s\n", bare, static_cast<double>(rows) / bare);
  std::printf("export      %.3f s  %.0f rows/s  %.1f MB  %.0f MB/s\n", exported,
              static_cast<double>(rows) / exported, megabytes, megabytes / exported);
  return 0;
}
