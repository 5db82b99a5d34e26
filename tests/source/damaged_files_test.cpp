// Damaged and wrong inputs, made from fixtures in a temporary directory:
// each must end in one clean SourceError with the expected reason, or read
// correctly. The suite also runs under ASan and UBSan.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "source/database.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

// Reads what a conversion reads: every table definition, and every value of
// every user table, long values piece by piece. Returns "" when all of it
// reads, else the SourceError's description.
std::string ReadEverything(const std::string& path, const source::OpenOptions& options) {
  try {
    std::unique_ptr<source::Database> database = source::OpenJetDatabase(path, options);
    for (int t = 0; t < database->TableCount(); ++t) {
      const source::TableDef& def = database->Table(t);
      if (def.system || def.linked) continue;
      std::unique_ptr<source::Recordset> records = database->OpenRecordset(def.name);
      while (records->MoveNext()) {
        for (int f = 0; f < records->FieldCount(); ++f) {
          source::Value value = records->GetValue(f);
          if (!value.chunked) continue;
          if (value.kind == source::ValueKind::Text) {
            records->ReadLongText(f, [](std::u16string_view) {});
          } else {
            records->ReadLongBinary(f, [](std::span<const uint8_t>) {});
          }
        }
      }
    }
    return "";
  } catch (const source::SourceError& error) {
    return error.what();
  }
}

size_t PageSize(const std::string& file) {
  // Byte 0x14 of the header page holds the version: 0 is Jet3 (2 KB pages).
  return file.size() > 0x14 && file[0x14] == 0 ? 2048 : 4096;
}

uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Makes the first moved row of the file point at its own slot. A data page
// (type 0x01) lists its rows after the row count (0x0C in Jet4); an entry
// with 0x4000 set holds a pointer (row number, 3-byte page) to the real row.
void MakeOverflowLoop(std::string& file) {
  size_t page_size = PageSize(file);
  size_t count_at = page_size == 2048 ? 0x08 : 0x0C;
  for (size_t page = 1; page < file.size() / page_size; ++page) {
    size_t base = page * page_size;
    if (file[base] != 0x01) continue;
    uint16_t rows = Le16(file, base + count_at);
    for (uint16_t slot = 0; slot < rows && count_at + 2 + 2 * slot + 2 <= page_size; ++slot) {
      uint16_t entry = Le16(file, base + count_at + 2 + 2 * slot);
      if ((entry & 0xC000) != 0x4000) continue;
      PutLe32(file, base + (entry & 0x1FFF), slot | static_cast<uint32_t>(page) << 8);
      return;
    }
  }
  FAIL() << "no moved row in the fixture";
}

// Makes the first long-value chain of the file point back at its own row. A
// long-value page is a data page with "LVAL" at offset 4; each row of a chain
// starts with a pointer (row number, 3-byte page) to the next row.
void MakeLongValueLoop(std::string& file) {
  size_t page_size = PageSize(file);
  size_t count_at = page_size == 2048 ? 0x08 : 0x0C;
  size_t pages = file.size() / page_size;
  auto is_long_value_page = [&](size_t page) {
    return page > 0 && page < pages && file[page * page_size] == 0x01 &&
           file.compare(page * page_size + 4, 4, "LVAL") == 0;
  };
  for (size_t page = 1; page < pages; ++page) {
    if (!is_long_value_page(page)) continue;
    size_t base = page * page_size;
    uint16_t rows = Le16(file, base + count_at);
    for (uint16_t slot = 0; slot < rows && count_at + 2 + 2 * slot + 2 <= page_size; ++slot) {
      uint16_t entry = Le16(file, base + count_at + 2 + 2 * slot);
      if ((entry & 0xC000) != 0) continue;
      size_t row = base + (entry & 0x1FFF);
      uint32_t next_page = static_cast<uint32_t>(Le16(file, row + 1)) |
                           static_cast<uint32_t>(static_cast<uint8_t>(file[row + 3])) << 16;
      if (!is_long_value_page(next_page)) continue;
      PutLe32(file, row, slot | static_cast<uint32_t>(page) << 8);
      return;
    }
  }
  FAIL() << "no long-value chain in the fixture";
}

// Points every index leaf page (type 0x04) at itself as its next leaf; the
// next-leaf pointer is at offset 16 (Jet3: 12). The catalogue's name index is
// walked leaf by leaf to get the table order.
void MakeIndexLeafLoop(std::string& file) {
  size_t page_size = PageSize(file);
  size_t next_at = page_size == 2048 ? 12 : 16;
  bool changed = false;
  for (size_t page = 1; page < file.size() / page_size; ++page) {
    if (file[page * page_size] != 0x04) continue;
    PutLe32(file, page * page_size + next_at, static_cast<uint32_t>(page));
    changed = true;
  }
  if (!changed) FAIL() << "no index leaf page in the fixture";
}

enum class Make {
  Nothing,  // no file at the path
  Directory,
  Empty,
  Text,
  Copy,               // the fixture unchanged
  TruncateAtPage,     // the first 8 pages
  TruncateMidPage,    // 8.5 pages
  ZeroCataloguePage,  // page 2 holds the catalogue's table definition
  PageBeyondFile,     // the catalogue definition continues on a page past the end
  OverflowLoop,
  LongValueLoop,
  DefinitionLoop,  // the catalogue definition continues on itself
  IndexLeafLoop,
};

struct Case {
  const char* name;
  const char* fixture;
  Make make;
  const char* password;
  const char* fragment;  // of the expected error; "" when the file reads correctly
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string MakeInput(const Case& c, const fs::path& dir) {
  // A neutral name, so that the file's name in an error cannot pass for the reason.
  fs::path path = dir / (std::string("input") + fs::path(c.fixture).extension().string());
  std::string bytes = c.fixture[0] != 0 ? ReadFile(Fixture(c.fixture)) : std::string();
  size_t page_size = PageSize(bytes);
  switch (c.make) {
    case Make::Nothing:
      return path.string();
    case Make::Directory:
      fs::create_directory(path);
      return path.string();
    case Make::Empty:
      bytes.clear();
      break;
    case Make::Text:
      bytes = "CustName,City\r\nSmith,London\r\nJones,Paris\r\n";
      break;
    case Make::Copy:
      break;
    case Make::TruncateAtPage:
      bytes.resize(8 * page_size);
      break;
    case Make::TruncateMidPage:
      bytes.resize(8 * page_size + page_size / 2);
      break;
    case Make::ZeroCataloguePage:
      bytes.replace(2 * page_size, page_size, page_size, '\0');
      break;
    case Make::PageBeyondFile:
      PutLe32(bytes, 2 * page_size + 4, 0x00FFFFF0);
      break;
    case Make::OverflowLoop:
      MakeOverflowLoop(bytes);
      break;
    case Make::LongValueLoop:
      MakeLongValueLoop(bytes);
      break;
    case Make::DefinitionLoop:
      PutLe32(bytes, 2 * page_size + 4, 2);
      break;
    case Make::IndexLeafLoop:
      MakeIndexLeafLoop(bytes);
      break;
  }
  WriteFile(path, bytes);
  return path.string();
}

const Case kCases[] = {
    {"missing", "", Make::Nothing, "", "does not exist"},
    {"directory", "", Make::Directory, "", "is a directory"},
    {"empty", "", Make::Empty, "", "is empty"},
    {"text_file", "", Make::Text, "", "is not an Access database"},
    {"truncated_at_page_jet3", "public/nwind.mdb", Make::TruncateAtPage, "", "is truncated (page "},
    {"truncated_at_page_jet4", "public/testV2000.mdb", Make::TruncateAtPage, "",
     "is truncated (page "},
    {"truncated_mid_page", "public/testV2000.mdb", Make::TruncateMidPage, "", "is truncated"},
    {"zeroed_catalogue_jet3", "public/nwind.mdb", Make::ZeroCataloguePage, "", "is damaged"},
    {"zeroed_catalogue_ace", "public/testV2010.accdb", Make::ZeroCataloguePage, "", "is damaged"},
    {"page_beyond_file", "public/testV2000.mdb", Make::PageBeyondFile, "", "is damaged"},
    {"overflow_loop_jet4", "generated/deleted.mdb", Make::OverflowLoop, "", "is damaged"},
    {"overflow_loop_jet3", "public/nwind.mdb", Make::OverflowLoop, "", "is damaged"},
    {"long_value_loop_jet4", "generated/types.mdb", Make::LongValueLoop, "", "is damaged"},
    {"long_value_loop_jet3", "public/nwind.mdb", Make::LongValueLoop, "", "is damaged"},
    {"definition_loop", "public/testV2000.mdb", Make::DefinitionLoop, "", "is damaged"},
    {"index_leaf_loop_jet4", "generated/keys.mdb", Make::IndexLeafLoop, "", "is damaged"},
    {"index_leaf_loop_jet3", "public/testV1997.mdb", Make::IndexLeafLoop, "", "is damaged"},
    {"office_encrypted", "public/office-agile-4.2.accdb", Make::Copy, "",
     "is encrypted with a password; mivo cannot read encrypted .accdb files"},
    {"password_none_2000", "public/V2000_with-password.mdb", Make::Copy, "", "password"},
    {"password_wrong_2000", "public/V2000_with-password.mdb", Make::Copy, "Pa55word", "password"},
    {"password_right_2000", "public/V2000_with-password.mdb", Make::Copy, "password", ""},
    {"password_none_2003", "public/V2003_with-password.mdb", Make::Copy, "", "password"},
    {"password_wrong_2003", "public/V2003_with-password.mdb", Make::Copy, "passwore", "password"},
    {"password_right_2003", "public/V2003_with-password.mdb", Make::Copy, "password", ""},
    {"password_given_to_plain_file", "public/testV2000.mdb", Make::Copy, "password", ""},
};

class DamagedFileTest : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedFileTest, CleanErrorOrCorrectRead) {
  const Case& c = GetParam();
  std::string path = MakeInput(c, TempDir());
  source::OpenOptions options;
  options.password = c.password;
  std::string error = ReadEverything(path, options);
  if (c.fragment[0] == 0) {
    EXPECT_EQ(error, "");
    return;
  }
  ASSERT_NE(error, "") << "read without an error";
  size_t named_at = error.find(path);
  EXPECT_NE(named_at, std::string::npos) << "the file is not named: " << error;
  std::string reason = error;
  if (named_at != std::string::npos) reason.erase(named_at, path.size());
  EXPECT_NE(reason.find(c.fragment), std::string::npos) << "unexpected reason: " << error;
  if (c.password[0] != 0) {
    EXPECT_EQ(error.find(c.password), std::string::npos) << "the password is shown: " << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DamagedFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Systematic damage over whole small files, one change per input: every page
// zeroed in turn, the file cut at every page boundary, and boundary values
// written over every row-offset entry of every data page. Each input must
// read or end in a SourceError that names the file; a crash, a hang or
// another exception fails the test.
class SweptDamage : public ::testing::TestWithParam<const char*> {
 protected:
  void Expect(const std::string& bytes, const std::string& what) {
    WriteFile(path_, bytes);
    std::string error;
    try {
      error = ReadEverything(path_.string(), {});
    } catch (const std::exception& other) {
      ADD_FAILURE() << what << ": not a SourceError: " << other.what();
      return;
    }
    if (!error.empty() && error.find(path_.string()) == std::string::npos) {
      ADD_FAILURE() << what << ": the file is not named: " << error;
    }
  }

  std::string original_ = ReadFile(Fixture(GetParam()));
  size_t page_size_ = PageSize(original_);
  size_t pages_ = original_.size() / page_size_;
  fs::path path_ = TempDir() / ("input" + fs::path(GetParam()).extension().string());
};

TEST_P(SweptDamage, EveryPageZeroed) {
  for (size_t page = 1; page < pages_; ++page) {
    std::string bytes = original_;
    bytes.replace(page * page_size_, page_size_, page_size_, '\0');
    Expect(bytes, "page " + std::to_string(page) + " zeroed");
  }
}

TEST_P(SweptDamage, CutAtEveryPage) {
  for (size_t page = 1; page < pages_; ++page) {
    Expect(original_.substr(0, page * page_size_), "cut after " + std::to_string(page) + " pages");
  }
}

TEST_P(SweptDamage, RowOffsetBoundaryValues) {
  size_t count_at = page_size_ == 2048 ? 0x08 : 0x0C;
  for (size_t page = 1; page < pages_; ++page) {
    size_t base = page * page_size_;
    if (original_[base] != 0x01) continue;
    uint16_t rows = Le16(original_, base + count_at);
    for (uint16_t slot = 0; slot < rows && count_at + 2 + 2 * slot + 2 <= page_size_; ++slot) {
      for (uint16_t value : {0x0000, 0x0001, 0x1FFF, 0x4000, 0x7FFF, 0xFFFF}) {
        std::string bytes = original_;
        size_t at = base + count_at + 2 + 2 * slot;
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
        Expect(bytes, "page " + std::to_string(page) + " slot " + std::to_string(slot) + " = " +
                          std::to_string(value));
      }
    }
  }
}

// The counts, lengths and page numbers of a table definition's header (the
// first 64 bytes of a type-0x02 page), each set to 0xFF and to 0x00 in turn.
TEST_P(SweptDamage, TableDefinitionHeaderBytes) {
  for (size_t page = 1; page < pages_; ++page) {
    size_t base = page * page_size_;
    if (original_[base] != 0x02) continue;
    for (size_t offset = 1; offset < 64; ++offset) {
      for (char value : {'\xFF', '\0'}) {
        std::string bytes = original_;
        bytes[base + offset] = value;
        Expect(bytes, "page " + std::to_string(page) + " byte " + std::to_string(offset) + " = " +
                          std::to_string(static_cast<uint8_t>(value)));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SweptDamage,
                         ::testing::Values("generated/keys.mdb", "public/testV1997.mdb",
                                           "public/delColTestV2010.accdb"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != 0; ++c) {
                             name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c
                                                                                         : '_');
                           }
                           return name;
                         });

// Reading leaves the file as it was and creates nothing next to it (no lock
// file); a read-only file is readable.
TEST(ReadOnlySource, FileBytesAndTimeUnchanged) {
  for (const char* fixture : {"generated/types.mdb", "generated/types_2010.accdb"}) {
    fs::path dir = TempDir();
    fs::path path = dir / fs::path(fixture).filename();
    fs::copy_file(Fixture(fixture), path);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string before = ReadFile(path);
    fs::file_time_type time_before = fs::last_write_time(path);
    struct stat stat_before {};
    ASSERT_EQ(stat(path.c_str(), &stat_before), 0);

    EXPECT_EQ(ReadEverything(path.string(), {}), "") << fixture;

    EXPECT_TRUE(ReadFile(path) == before) << fixture << ": the bytes changed";
    EXPECT_EQ(fs::last_write_time(path), time_before) << fixture;
    struct stat stat_after {};
    ASSERT_EQ(stat(path.c_str(), &stat_after), 0);
    EXPECT_EQ(stat_after.st_mode, stat_before.st_mode) << fixture;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{path.filename().string()}) << fixture;
  }
}

}  // namespace
}  // namespace mivo::testing
