// A whole conversion of an arbitrary file, to scripts that are thrown away.
// The first byte picks the destination and options; the run must end in a
// completed run or one error report.
#include <cstdint>
#include <cstdlib>

#include "engine/run.h"
#include "fuzz_common.h"

namespace {

class NullSink : public mivo::engine::ByteSink {
 public:
  void Write(const char*, size_t) override {}
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_ = "null";
};

class CountingObserver : public mivo::engine::RunObserver {
 public:
  void ReportError(const mivo::engine::RunError&) override { ++errors; }
  int errors = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options_byte = data[0];
  mivo::fuzz::InputFile input(data + 1, size - 1);
  if (!input.ok()) return 0;
  const mivo::engine::ControlValues controls =
      mivo::fuzz::ControlsFromByte(options_byte, input.path());
  mivo::engine::RunOptions options;
  options.open_script = [](const std::string&) { return std::make_unique<NullSink>(); };
  CountingObserver observer;
  mivo::engine::RunOutcome outcome = mivo::engine::RunExport(controls, options, observer);
  // One error report exactly when the run failed.
  if ((outcome == mivo::engine::RunOutcome::Failed) != (observer.errors == 1)) std::abort();
  return 0;
}
