#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mivo::testing {

// A fixture under ../shared/fixtures, e.g. Fixture("generated/keys.mdb").
std::string Fixture(std::string_view relative);
// A large fixture (big.mdb, bench_150k_jet4.mdb), unpacked on first use into
// the build tree; "" when it cannot be unpacked.
std::string LargeFixture(std::string_view name);
// A fresh empty directory under the system temp dir, removed at exit.
std::filesystem::path TempDir();
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// A golden file under tests/golden.
std::string GoldenPath(std::string_view relative);
// "" when equal; otherwise the first differing line of both, with CR and LF
// shown as \r and \n.
std::string FirstDifference(std::string_view expected, std::string_view actual);

}  // namespace mivo::testing
