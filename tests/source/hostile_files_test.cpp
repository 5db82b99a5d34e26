// Hand-made hostile files: fixtures with one structure of the format broken
// on purpose (loops in page chains, absurd counts, lengths of 0, pointers to
// the wrong kind of page). Each must end in one SourceError naming the file
// and the damage; sweeps over every page must end cleanly either way.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/run.h"
#include "source/text_utf.h"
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

  std::string Row(size_t page, size_t row) const {
    return bytes.substr(at(page, row_start(page, row)), row_end(page, row) - row_start(page, row));
  }

  // Appends a data page of the catalogue holding `rows`, each row's offset
  // entry with `flags`, and marks the page in the catalogue's usage map (a
  // type 0 map: the map's first page, then a bitmap).
  void AppendCataloguePage(const std::vector<std::string>& rows, uint16_t flags) {
    const size_t number = pages();
    bytes.append(page_size, '\0');
    bytes[at(number, 0)] = 0x01;
    bytes[at(number, 1)] = 0x01;
    Put32(at(number, 4), 2);
    Put16(at(number, row_count_at()), static_cast<uint16_t>(rows.size()));
    size_t end = page_size;
    for (size_t r = 0; r < rows.size(); ++r) {
      end -= rows[r].size();
      bytes.replace(at(number, end), rows[r].size(), rows[r]);
      Put16(row_entry_at(number, r), static_cast<uint16_t>(end | flags));
    }
    const size_t map = at(map_page(), row_start(map_page(), map_row()));
    const size_t bit = number - Le32(map + 1);
    ASSERT_EQ(bytes[map], 0) << "not a type 0 usage map";
    ASSERT_LT(map + 5 + bit / 8, at(map_page(), row_end(map_page(), map_row())));
    bytes[map + 5 + bit / 8] = static_cast<char>(bytes[map + 5 + bit / 8] | (1 << (bit % 8)));
  }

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
    {"moved_rows_sharing_one_row", "generated/props.mdb",
     [](Image& m) {
       // 600 pointers (row number, 3-byte page) at row 0 of the map's page.
       const uint32_t target = static_cast<uint32_t>(m.map_page());
       std::string pointer = {0, static_cast<char>(target), static_cast<char>(target >> 8),
                              static_cast<char>(target >> 16)};
       m.AppendCataloguePage(std::vector<std::string>(600, pointer), 0x4000);
     },
     "is the target of two moved-row pointers"},
    {"catalogue_rows_sharing_one_property_blob", "public/testV1997.mdb",
     [](Image& m) {
       // Row 19 of page 18 is a table's catalogue row; its 9,818-byte
       // property blob lies on long value pages. 58 copies of the row.
       for (int page = 0; page < 2; ++page) {
         m.AppendCataloguePage(std::vector<std::string>(29, m.Row(18, 19)), 0);
       }
     },
     "belongs to two rows"},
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

// Sources that are no files: a device, and a pipe, whose opening alone
// would wait for a writer forever.
TEST(HostileSpecialFiles, DevicesAndPipesAreRefused) {
  fs::path pipe = TempDir() / "pipe.mdb";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/null"), pipe.string()}) {
    std::string error = ReadEverything(path);
    EXPECT_EQ(error, "'" + path + "' is not an Access database");
  }
}

// Rewrites the definition of customer.mdb's table (page 24) into one that
// declares `columns` Long columns named c0, c1, ... and `indexes` logical
// indexes on one physical index over column 0, the whole definition
// continued over pages appended to the file.
void MakeWideTable(Image& m, uint32_t columns, uint32_t indexes, bool primary) {
  constexpr size_t kTablePage = 24;
  std::string body = m.bytes.substr(m.at(kTablePage, 0), 63);
  auto put16 = [&](size_t at, uint16_t v) {
    body[at] = static_cast<char>(v);
    body[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
  };
  put16(41, static_cast<uint16_t>(columns));  // highest column number
  put16(43, 0);                               // no variable columns
  put16(45, static_cast<uint16_t>(columns));
  put32(47, indexes);
  put32(51, 1);
  body.append(12, '\0');  // the physical index's row count
  for (uint32_t i = 0; i < columns; ++i) {
    std::string entry(25, '\0');
    entry[0] = 0x04;  // Long
    entry[5] = static_cast<char>(i);
    entry[6] = static_cast<char>(i >> 8);
    entry[15] = 0x01;  // fixed
    body += entry;
  }
  for (uint32_t i = 0; i < columns; ++i) {
    std::string name = "c" + std::to_string(i);
    body.push_back(static_cast<char>(2 * name.size()));
    body.push_back('\0');
    for (char c : name) body += std::string{c, '\0'};
  }
  std::string physical(52, '\0');
  for (int k = 1; k < 10; ++k) physical.replace(4 + 3 * k, 2, "\xFF\xFF");
  body += physical;
  for (uint32_t i = 0; i < indexes; ++i) {
    std::string logical(28, '\0');
    logical[4 + 19] = primary ? 1 : 0;
    body += logical;
  }
  for (uint32_t i = 0; i < indexes; ++i) body.append(2, '\0');  // empty names

  // The first page holds page_size bytes of the definition, every further
  // page an 8-byte header and the next page_size - 8.
  size_t taken = std::min(body.size(), m.page_size);
  std::string first = body.substr(0, taken);
  first.resize(m.page_size, '\0');
  m.bytes.replace(m.at(kTablePage, 0), m.page_size, first);
  size_t page_of_chunk = kTablePage;
  while (taken < body.size()) {
    const size_t next = m.pages();
    m.Put32(m.at(page_of_chunk, 4), static_cast<uint32_t>(next));
    std::string page(8, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    page[2] = 'V';
    page[3] = 'C';
    size_t length = std::min(body.size() - taken, m.page_size - 8);
    page += body.substr(taken, length);
    page.resize(m.page_size, '\0');
    m.bytes += page;
    taken += length;
    page_of_chunk = next;
  }
  m.Put32(m.at(page_of_chunk, 4), 0);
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

// Tens of thousands of columns and indexes in one definition: the reader
// and every destination handle them in time proportional to their number
// (the searches per index and per field were once quadratic and ran for
// minutes).
TEST(HostileFileWide, ThousandsOfColumnsAndIndexesConvert) {
  for (bool primary : {false, true}) {
    Image image("generated/customer.mdb");
    MakeWideTable(image, 20000, 30000, primary);
    fs::path path = TempDir() / "wide.mdb";
    WriteFile(path, image.bytes);
    EXPECT_EQ(ReadEverything(path.string()), "");
    for (int destination = 0; destination < engine::kDestinationCount; ++destination) {
      SCOPED_TRACE(std::to_string(destination) + (primary ? " primary" : " plain"));
      engine::ControlValues controls;
      controls.txtDB_NAME = FromUtf8(path.string());
      controls.cboDestinationDB = destination;
      controls.txtPreIn = u"i_";
      controls.cboWarning = u"False";
      engine::RunOptions options;
      options.open_script = [](const std::string& name) {
        return std::make_unique<DiscardingSink>(name);
      };
      engine::RunObserver observer;
      EXPECT_EQ(engine::RunExport(controls, options, observer), engine::RunOutcome::Completed);
    }
  }
}

}  // namespace
}  // namespace mivo::testing
