// Reads every fixture that has a reference dump and compares catalogue,
// fields, indexes and every value with the dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "source/database.h"
#include "support/json.h"
#include "support/reference_dump.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

// Differences between mivo's reader and a dump that are accepted for now.
// Each names the file and table, the fields it covers (their properties and
// values) and other aspects by prefix ("read" for a read error), and says why.
// An entry whose difference no longer occurs fails the test: remove it then.
struct KnownException {
  std::string_view file;
  std::string_view table;
  std::vector<std::string_view> fields;
  std::vector<std::string_view> aspects;
  std::string_view reason;

  bool Covers(const Difference& difference) const {
    if (difference.table != table) return false;
    const std::string& aspect = difference.aspect;
    for (std::string_view field : fields) {
      for (std::string_view lead : {"field ", "value ", "record set type of "}) {
        std::string subject = std::string(lead) + std::string(field);
        if (aspect == subject || aspect.starts_with(subject + " ")) return true;
      }
    }
    for (std::string_view prefix : aspects) {
      if (aspect.starts_with(prefix)) return true;
    }
    return false;
  }
};

const std::vector<KnownException> kKnownExceptions = {
};

bool IsKnown(const std::string& file, const Difference& difference) {
  for (const KnownException& known : kKnownExceptions) {
    if (known.file == file && known.Covers(difference)) return true;
  }
  return false;
}

struct DumpCase {
  std::string name;     // test name: the fixture path with '_' for every other character
  std::string dump;     // reference/<dir>/<file>.json
  std::string fixture;  // "<dir>/<file>"
};

void PrintTo(const DumpCase& dump_case, std::ostream* out) { *out << dump_case.fixture; }

std::vector<DumpCase> AllDumps() {
  std::vector<DumpCase> cases;
  for (const char* dir : {"public", "generated"}) {
    fs::path folder = fs::path(Fixture("reference")) / dir;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() != ".json") continue;
      DumpCase dump_case;
      dump_case.dump = entry.path().string();
      dump_case.fixture = std::string(dir) + "/" + entry.path().stem().string();
      for (char c : dump_case.fixture) {
        dump_case.name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      }
      cases.push_back(dump_case);
    }
  }
  std::sort(cases.begin(), cases.end(),
            [](const DumpCase& a, const DumpCase& b) { return a.name < b.name; });
  return cases;
}

// The two large fixtures are stored compressed and unpacked on first use.
std::string FixturePath(const std::string& fixture) {
  for (std::string_view large : {"generated/big.mdb", "generated/bench_150k_jet4.mdb"}) {
    if (fixture == large) return LargeFixture(fixture.substr(fixture.find('/') + 1));
  }
  return Fixture(fixture);
}

source::OpenOptions OptionsFor(const std::string& fixture) {
  source::OpenOptions options;
  if (fixture.find("with-password") != std::string::npos) options.password = "password";
  return options;
}

std::string Describe(const Difference& difference) {
  return (difference.table.empty() ? "" : "[" + difference.table + "] ") + difference.aspect +
         ": " + difference.detail;
}

class ReferenceTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(ReferenceTest, MatchesDump) {
  const DumpCase& dump_case = GetParam();
  std::string path = FixturePath(dump_case.fixture);
  ASSERT_FALSE(path.empty()) << "cannot unpack " << dump_case.fixture;
  Json dump = LoadDump(dump_case.dump);

  std::unique_ptr<source::Database> database;
  try {
    database = source::OpenJetDatabase(path, OptionsFor(dump_case.fixture));
  } catch (const source::SourceError& error) {
    FAIL() << "cannot open " << dump_case.fixture << ": " << error.what();
  }
  std::vector<Difference> differences = CompareWithDump(*database, dump);

  constexpr size_t kShown = 25;
  size_t unexpected = 0;
  std::string report;
  for (const Difference& difference : differences) {
    if (IsKnown(dump_case.fixture, difference)) continue;
    if (++unexpected <= kShown) report += "\n  " + Describe(difference);
  }
  if (unexpected > kShown) report += "\n  ... and " + std::to_string(unexpected - kShown) + " more";
  EXPECT_EQ(unexpected, 0u) << dump_case.fixture << " differs from its dump:" << report;

  // An exception that no longer matches anything has been fixed: drop it.
  for (const KnownException& known : kKnownExceptions) {
    if (known.file != dump_case.fixture) continue;
    bool used = std::any_of(differences.begin(), differences.end(),
                            [&](const Difference& d) { return known.Covers(d); });
    EXPECT_TRUE(used) << "known exception no longer occurs: [" << known.table << "] "
                      << known.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceTest, ::testing::ValuesIn(AllDumps()),
                         [](const ::testing::TestParamInfo<DumpCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace mivo::testing
