#pragma once

#include <cstdint>

#include "source/jet/jet_file.h"

namespace mivo::source::jet {

// One entry of a data page's row-offset table.
struct RowSlot {
  uint32_t start = 0;  // first byte of the row in the page
  uint32_t end = 0;    // one past its last byte
  uint16_t flags = 0;  // kRowDeleted / kRowOverflow
};

// The number of rows a data page declares, checked against the page size.
uint32_t DataPageRowCount(JetFile& file, const uint8_t* page, uint32_t page_number);

// The flags of row `row` (its index below the page's row count).
inline uint16_t DataPageRowFlags(const Format& f, const uint8_t* page, uint32_t row) {
  return Le16(page + f.data_row_table + 2 * row) & (kRowDeleted | kRowOverflow);
}

// The bounds of row `row` on a data page; throws when they do not fit the page.
RowSlot DataPageRow(JetFile& file, const uint8_t* page, uint32_t page_number, uint32_t row);

// The bytes of the row at (page, row), following overflow pointers; the
// pointer stays valid until the next JetFile::Page call.
struct RowBytes {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};
RowBytes ReadRowAt(JetFile& file, uint32_t page_number, uint32_t row, bool follow_overflow);

}  // namespace mivo::source::jet
