#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/database.h"
#include "source/jet/jet_file.h"

namespace mivo::source::jet {

// Field.Type of a column kind without a classic type code: this base plus
// the stored type code.
constexpr int kUnsupportedTypeBase = 1000;

// Stored column type codes.
enum ColumnType : uint8_t {
  kColBoolean = 0x01,
  kColByte = 0x02,
  kColInteger = 0x03,
  kColLong = 0x04,
  kColCurrency = 0x05,
  kColSingle = 0x06,
  kColDouble = 0x07,
  kColDateTime = 0x08,
  kColBinary = 0x09,
  kColText = 0x0A,
  kColOle = 0x0B,
  kColMemo = 0x0C,
  kColUnknown0D = 0x0D,
  kColGuid = 0x0F,
  kColNumeric = 0x10,
  kColUnknown11 = 0x11,
  kColComplex = 0x12,
  kColBigInt = 0x13,
  kColExtDateTime = 0x14,
};

// One column entry of a table definition, with what the row decoder needs.
struct ColumnLayout {
  FieldDef def;
  uint8_t raw_type = 0;
  int number = 0;        // selects the null-mask bit
  int var_index = 0;     // entry in the row's variable-offset table
  int fixed_offset = 0;  // from the start of the fixed data
  int length = 0;        // stored length in bytes
  uint8_t flags = 0;
  uint8_t ext_flags = 0;
  bool fixed = false;
  bool calculated = false;
  uint8_t precision = 0;  // Decimal
  uint8_t scale = 0;
  uint16_t code_page = 0;  // Jet 3 column code page
  uint32_t complex_id = 0;
};

struct PhysicalIndex {
  struct Key {
    int column_number;
    bool descending;
  };
  std::vector<Key> keys;
  uint32_t root_page = 0;
  uint8_t flags = 0;
};

struct LogicalIndex {
  std::u16string name;
  uint32_t index_number = 0;
  uint32_t data_number = 0;
  uint8_t type = 0;  // 1 primary key, 2 foreign key
};

// A table definition as stored on its TDEF page(s).
struct TableLayout {
  uint32_t tdef_page = 0;
  uint32_t stored_row_count = 0;
  int max_columns = 0;
  int variable_columns = 0;
  uint32_t used_pages = 0;            // usage map row pointer
  std::vector<ColumnLayout> columns;  // TDEF entry (design) order
  std::vector<PhysicalIndex> physical_indexes;
  std::vector<LogicalIndex> logical_indexes;
};

// Gives the column a stored type and the Field.Type / Size that go with it.
void SetColumnType(const Format& format, ColumnLayout& column, uint8_t raw_type);

// Reads and checks the table definition starting at `tdef_page`.
TableLayout ReadTableLayout(JetFile& file, uint32_t tdef_page);

// The indexes of a table in logical-entry order, fields by name.
std::vector<IndexDef> BuildIndexes(const TableLayout& layout);

}  // namespace mivo::source::jet
