// Replays every input the fuzzers once failed on (tests/fuzz/regressions)
// through the reader and through whole conversions. A read must succeed or
// end in one error that names the file; a conversion must complete or end
// in one error report; none may crash (this suite also runs under ASan and
// UBSan).
//
// A file named convert_* is a fuzz_convert input: its first byte picks the
// settings, the rest is the database. Any other file is the database alone
// and is converted to every destination.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run.h"
#include "fuzz/fuzz_common.h"
#include "support/read_everything.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

fs::path RegressionsDir() {
  return fs::path(MIVO_GOLDEN_DIR).parent_path() / "fuzz" / "regressions";
}

std::vector<fs::path> RegressionFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(RegressionsDir())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class DiscardingSink : public engine::ByteSink {
 public:
  explicit DiscardingSink(std::string name) : name_(std::move(name)) {}
  void Write(const char*, size_t) override {}
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
};

class ErrorLog : public engine::RunObserver {
 public:
  void ReportError(const engine::RunError& error) override { errors.push_back(error.description); }
  std::vector<std::string> errors;
};

TEST(FuzzRegressions, EachEndsInAReadOrOneErrorNamingTheFile) {
  const std::vector<fs::path> files = RegressionFiles();
  ASSERT_FALSE(files.empty()) << RegressionsDir();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes = ReadFile(file);
    std::vector<uint8_t> options_bytes;
    if (file.filename().string().rfind("convert_", 0) == 0 && !bytes.empty()) {
      options_bytes.push_back(static_cast<uint8_t>(bytes[0]));
      bytes.erase(0, 1);
    } else {
      for (int destination = 0; destination < engine::kDestinationCount; ++destination) {
        options_bytes.push_back(static_cast<uint8_t>(destination));
      }
    }
    fs::path path = TempDir() / "input.mdb";
    WriteFile(path, bytes);

    std::string read_error = ReadEverything(path.string());
    if (!read_error.empty()) {
      EXPECT_EQ(read_error.rfind("'" + path.string() + "'", 0), 0u) << read_error;
    }
    for (uint8_t options_byte : options_bytes) {
      engine::RunOptions options;
      options.open_script = [](const std::string& name) {
        return std::make_unique<DiscardingSink>(name);
      };
      ErrorLog log;
      engine::RunOutcome outcome =
          engine::RunExport(fuzz::ControlsFromByte(options_byte, path.string()), options, log);
      SCOPED_TRACE("options " + std::to_string(options_byte));
      if (outcome == engine::RunOutcome::Completed) {
        EXPECT_TRUE(log.errors.empty());
        continue;
      }
      EXPECT_EQ(outcome, engine::RunOutcome::Failed);
      ASSERT_EQ(log.errors.size(), 1u);
      EXPECT_NE(log.errors[0], "");
    }
  }
}

}  // namespace
}  // namespace mivo::testing
