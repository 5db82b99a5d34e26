/*
 * Gives tests their fixture and golden paths, scratch directories, whole-file reading and writing,
 * and a line-wise text comparison. The scratch directories go into one process-wide list that an
 * exit handler walks, so callers delete nothing themselves. Files are opened in binary mode, which
 * lets CR and LF differences reach the comparison.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace mivo::testing {

namespace fs = std::filesystem;

namespace {

// Built on the first call and handed out by reference, so TempDir and the exit handler work on the
// same list.
std::vector<fs::path>& TempDirs() {
  static std::vector<fs::path> dirs;
  return dirs;
}

// Uses the error_code overload because an exception leaving an exit handler would end the process.
void RemoveTempDirs() {
  std::error_code ignored;
  for (const fs::path& dir : TempDirs()) fs::remove_all(dir, ignored);
}

std::string Visible(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits after each LF, keeping the line ends so that CR differences show.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // One past the LF, so the LF stays with its line: "a\r\nb" gives "a\r\n" and "b", and an empty
    // text gives no lines.
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace

std::string Fixture(std::string_view relative) {
  return std::string(MIVO_FIXTURES_DIR) + "/" + std::string(relative);
}

std::string LargeFixture(std::string_view name) {
  static std::mutex mutex;
  // Held across the check and the unpacking, so two threads do not unpack at once.
  std::lock_guard<std::mutex> lock(mutex);
  fs::path path = fs::path(MIVO_LARGE_FIXTURES_DIR) / std::string(name);
  if (!fs::exists(path)) {
    std::string command = "'" + Fixture("unpack-large") + "' '" + MIVO_LARGE_FIXTURES_DIR +
                          "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(path)) return "";
  }
  return path.string();
}

fs::path TempDir() {
  static std::once_flag registered;
  // The list is built before the exit handler is registered, so that it
  // still exists when the handler runs.
  std::call_once(registered, [] {
    TempDirs();
    std::atexit(RemoveTempDirs);
  });
  // The process id and a random number keep names apart between processes and between calls.
  std::random_device random;
  fs::path dir = fs::temp_directory_path() /
                 ("mivo-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
  fs::create_directories(dir);
  TempDirs().push_back(dir);
  return dir;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string GoldenPath(std::string_view relative) {
  return std::string(MIVO_GOLDEN_DIR) + "/" + std::string(relative);
}

std::string FirstDifference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  std::vector<std::string_view> want = Lines(expected);
  std::vector<std::string_view> got = Lines(actual);
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    std::string_view w = i < want.size() ? want[i] : "<end of text>";
    std::string_view g = i < got.size() ? got[i] : "<end of text>";
    if (w != g) {
      return "line " + std::to_string(i + 1) + "\n  expected: " + Visible(w) +
             "\n  actual:   " + Visible(g);
    }
  }
  // Reached when one text has a last line reading "<end of text>" where the other has ended.
  return "texts differ";
}

}  // namespace mivo::testing
