// Hand-made hostile files: fixtures with one structure of the format broken
// on purpose (loops in page chains, absurd counts, lengths of 0, pointers to
// the wrong kind of page). Each must end in one SourceError naming the file
// and the damage; sweeps over every page must end cleanly either way.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/read_everything.h"
#include "support/test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

// A fixture's bytes with the offsets of the structures the mutants break.
// Jet 3 files have 2 KB pages and their own header offsets.
struct Image {
  explicit Image(const std::string& relative) : bytes(ReadFile(Fixture(relative))) {
    jet3 = bytes.at(0x14) == 0;
    page_size = jet3 ? 2048 : 4096;
  }

  std::string bytes;
  bool jet3 = false;
  size_t page_size = 4096;

  size_t pages() const { return bytes.size() / page_size; }
  size_t at(size_t page, size_t offset) const { return page * page_size + offset; }
  uint8_t type(size_t page) const { return static_cast<uint8_t>(bytes[at(page, 0)]); }
  uint16_t Le16(size_t offset) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                                 (static_cast<uint8_t>(bytes[offset + 1]) << 8));
  }
  uint32_t Le32(size_t offset) const {
    return Le16(offset) | static_cast<uint32_t>(Le16(offset + 2)) << 16;
  }
  void Put16(size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value);
    bytes[offset + 1] = static_cast<char>(value >> 8);
  }
  void Put32(size_t offset, uint32_t value) {
    Put16(offset, static_cast<uint16_t>(value));
    Put16(offset + 2, static_cast<uint16_t>(value >> 16));
  }

  // Data pages: the row count, then a table of 2-byte row offsets (high bits
  // are flags); row r ends where row r - 1 starts, row 0 at the page end.
  size_t row_count_at() const { return jet3 ? 0x08 : 0x0C; }
  size_t row_entry_at(size_t page, size_t row) const {
    return at(page, row_count_at() + 2 + 2 * row);
  }
  size_t row_count(size_t page) const { return Le16(at(page, row_count_at())); }
  size_t row_start(size_t page, size_t row) const { return Le16(row_entry_at(page, row)) & 0x1FFF; }
  size_t row_end(size_t page, size_t row) const {
    return row == 0 ? page_size : row_start(page, row - 1);
  }
  bool is_long_value_page(size_t page) const {
    return type(page) == 0x01 && bytes.compare(at(page, 4), 4, "LVAL") == 0;
  }

  // Table definition header fields (the catalogue's is on page 2).
  size_t column_count_at() const { return jet3 ? 25 : 45; }
  size_t real_index_count_at() const { return jet3 ? 31 : 51; }
  size_t usage_map_pointer_at() const { return jet3 ? 35 : 55; }
  size_t index_next_page_at() const { return jet3 ? 12 : 16; }

  // The catalogue's usage map row: its page and row number.
  size_t map_page() const { return Le32(at(2, usage_map_pointer_at())) >> 8; }
  size_t map_row() const { return Le32(at(2, usage_map_pointer_at())) & 0xFF; }

  // Offset of every long value row whose first 4 bytes point at another row
  // of a long value page: the rows of multi-row chains.
  std::vector<size_t> ChainLinks() const {
    std::vector<size_t> links;
    for (size_t page = 1; page < pages(); ++page) {
      if (!is_long_value_page(page)) continue;
      for (size_t row = 0; row < row_count(page); ++row) {
        if ((Le16(row_entry_at(page, row)) & 0xC000) != 0) continue;
        size_t start = row_start(page, row);
        if (start + 4 > page_size) continue;
        uint32_t next = Le32(at(page, start));
        size_t next_page = next >> 8;
        if (next_page == 0 || next_page >= pages() || !is_long_value_page(next_page)) continue;
        if ((next & 0xFF) >= row_count(next_page)) continue;
        links.push_back(at(page, start));
      }
    }
    return links;
  }
};

struct Case {
  const char* name;
  const char* fixture;
  std::function<void(Image&)> mutate;
  // Expected fragment of the reason.
  const char* fragment;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void ForEachDataPage(Image& image, const std::function<void(size_t)>& visit) {
  for (size_t page = 1; page < image.pages(); ++page) {
    if (image.type(page) == 0x01 && !image.is_long_value_page(page)) visit(page);
  }
}

const Case kCases[] = {
    {"table_definition_chain_loop", "generated/customer.mdb",
     [](Image& m) { m.Put32(m.at(2, 4), 2); }, "page chain loop"},
    {"table_definition_chain_loop_jet3", "public/testV1997.mdb",
     [](Image& m) { m.Put32(m.at(2, 4), 2); }, "page chain loop"},
    {"table_definition_chain_to_data_page", "generated/customer.mdb",
     [](Image& m) { m.Put32(m.at(2, 4), static_cast<uint32_t>(m.map_page())); },
     "is not a table definition page"},
    {"column_count_absurd", "generated/customer.mdb",
     [](Image& m) { m.Put16(m.at(2, m.column_count_at()), 0xFFFF); },
     "impossible column or index counts"},
    {"index_count_absurd", "public/testV1997.mdb",
     [](Image& m) { m.Put32(m.at(2, m.real_index_count_at()), 0x7FFFFFFF); },
     "impossible column or index counts"},
    {"column_name_overlong", "generated/customer.mdb",
     [](Image& m) {
       // Jet 4: the names follow the 12-byte index records and 25-byte column entries.
       size_t names = 63 + 12 * m.Le32(m.at(2, m.real_index_count_at())) +
                      25 * m.Le16(m.at(2, m.column_count_at()));
       m.Put16(m.at(2, names), 0xFFF0);
     },
     "is cut short"},
    {"data_page_row_count_absurd", "generated/customer.mdb",
     [](Image& m) {
       ForEachDataPage(m, [&](size_t p) { m.Put16(m.at(p, m.row_count_at()), 0xFFFF); });
     },
     "declares 65535 rows"},
    {"row_offsets_outside_page_jet3", "public/testV1997.mdb",
     [](Image& m) {
       ForEachDataPage(m, [&](size_t p) {
         for (size_t r = 0; r < m.row_count(p); ++r) {
           size_t entry = m.row_entry_at(p, r);
           m.Put16(entry, static_cast<uint16_t>((m.Le16(entry) & 0xC000) | 0x1FFF));
         }
       });
     },
     "lies outside its page"},
    {"usage_map_of_length_zero", "generated/customer.mdb",
     [](Image& m) {
       m.Put16(m.row_entry_at(m.map_page(), m.map_row()),
               static_cast<uint16_t>(m.row_end(m.map_page(), m.map_row())));
     },
     "is empty"},
    {"usage_map_cut_short", "public/testV1997.mdb",
     [](Image& m) {
       m.Put16(m.row_entry_at(m.map_page(), m.map_row()),
               static_cast<uint16_t>(m.row_end(m.map_page(), m.map_row()) - 3));
       m.bytes[m.at(m.map_page(), m.row_end(m.map_page(), m.map_row()) - 3)] = 0;
     },
     "is cut short"},
    {"usage_map_unknown_type", "generated/customer.mdb",
     [](Image& m) { m.bytes[m.at(m.map_page(), m.row_start(m.map_page(), m.map_row()))] = 7; },
     "has unknown type 7"},
    {"long_value_chain_loop", "public/longtext.accdb",
     [](Image& m) {
       for (size_t link : m.ChainLinks()) {
         size_t page = link / m.page_size;
         for (size_t row = 0; row < m.row_count(page); ++row) {
           if (m.at(page, m.row_start(page, row)) == link) {
             m.Put32(link, static_cast<uint32_t>(page << 8 | row));
           }
         }
       }
     },
     "long value chain loops"},
    {"long_value_chain_cut", "public/longtext.accdb",
     [](Image& m) {
       for (size_t link : m.ChainLinks()) m.Put32(link, 0);
     },
     "long value chain ends"},
    {"long_value_chain_to_catalogue", "public/testV1997.mdb",
     [](Image& m) {
       for (size_t link : m.ChainLinks()) m.Put32(link, 2 << 8);
     },
     "is not a long value page"},
    {"index_leaf_loop", "generated/customer.mdb",
     [](Image& m) {
       for (size_t p = 1; p < m.pages(); ++p) {
         if (m.type(p) == 0x04) m.Put32(m.at(p, m.index_next_page_at()), static_cast<uint32_t>(p));
       }
     },
     "index pages loop"},
    {"index_pages_zeroed_jet3", "public/testV1997.mdb",
     [](Image& m) {
       for (size_t p = 1; p < m.pages(); ++p) {
         if (m.type(p) == 0x03 || m.type(p) == 0x04) {
           m.bytes.replace(m.at(p, 0), m.page_size, m.page_size, '\0');
         }
       }
     },
     "is not an index page"},
    {"property_blob_signature", "generated/props.mdb",
     [](Image& m) {
       for (const char* magic : {"MR2", "KKD"}) {
         for (size_t at = m.bytes.find(magic, 0, 4); at != std::string::npos;
              at = m.bytes.find(magic, at + 4, 4)) {
           m.bytes[at] = 'X';
         }
       }
     },
     "no KKD/MR2 signature"},
    {"property_block_length_absurd", "generated/props.mdb",
     [](Image& m) {
       for (size_t at = m.bytes.find("MR2", 0, 4); at != std::string::npos;
            at = m.bytes.find("MR2", at + 4, 4)) {
         if (at + 8 <= m.bytes.size()) m.Put32(at + 4, 0xFFFFFF00);
       }
     },
     "a property block has length"},
};

class HostileFileTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFileTest, OneErrorNamingTheFileAndTheDamage) {
  const Case& c = GetParam();
  Image image(c.fixture);
  const std::string original = image.bytes;
  c.mutate(image);
  ASSERT_NE(image.bytes, original) << "the mutation changed nothing";
  fs::path path = TempDir() / "input.mdb";
  WriteFile(path, image.bytes);
  std::string error = ReadEverything(path.string());
  ASSERT_NE(error, "") << "read without an error";
  EXPECT_EQ(error.rfind("'" + path.string() + "'", 0), 0u) << error;
  EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Mutants, HostileFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Damage at every page of a small file, three ways: cut there, zeroed,
// filled with 0xFF. Each read ends, correctly or in one error that names the
// file and says whether it is truncated or damaged.
TEST(HostileFileSweep, EveryPageCutZeroedOrFilled) {
  for (const char* fixture : {"generated/customer.mdb", "public/testV1997.mdb"}) {
    const Image image(fixture);
    fs::path path = TempDir() / "input.mdb";
    for (size_t page = 0; page < image.pages(); ++page) {
      for (int how = 0; how < 3; ++how) {
        std::string bytes = image.bytes;
        if (how == 0) {
          bytes.resize(page * image.page_size);
        } else {
          bytes.replace(page * image.page_size, image.page_size, image.page_size,
                        how == 1 ? '\0' : '\xFF');
        }
        WriteFile(path, bytes);
        std::string error = ReadEverything(path.string());
        SCOPED_TRACE(std::string(fixture) + " page " + std::to_string(page) + " way " +
                     std::to_string(how));
        if (how == 0 && page < 3) {
          EXPECT_NE(error, "");
        }
        if (error.empty()) continue;
        EXPECT_EQ(error.rfind("'" + path.string() + "'", 0), 0u) << error;
        const bool explained = error.find("is truncated") != std::string::npos ||
                               error.find("is damaged") != std::string::npos ||
                               error.find("is empty") != std::string::npos ||
                               error.find("is not an Access database") != std::string::npos;
        EXPECT_TRUE(explained) << error;
      }
    }
  }
}

}  // namespace
}  // namespace mivo::testing
