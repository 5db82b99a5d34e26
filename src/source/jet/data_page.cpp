/*
 * Locates rows through the offset table at the front of a data page. Rows fill the page from its
 * end downwards, so a row ends where the one before it starts. ReadRowAt relies on DataPageRow,
 * which relies on DataPageRowCount, so the bounds are checked before row bytes are used.
 */
#include "source/jet/data_page.h"

#include <string>

namespace mivo::source::jet {

namespace {

// Overflow rows are moved once in practice; a longer chain is damage.
constexpr int kMaxOverflowHops = 8;

}  // namespace

uint32_t DataPageRowCount(JetFile& file, const uint8_t* page, uint32_t page_number) {
  const Format& f = file.format();
  const uint32_t rows = Le16(page + f.data_row_count);
  if (f.data_row_table + 2 * rows > f.page_size) {
    file.Damaged("data page " + std::to_string(page_number) + " declares " + std::to_string(rows) +
                 " rows");
  }
  return rows;
}

RowSlot DataPageRow(JetFile& file, const uint8_t* page, uint32_t page_number, uint32_t row) {
  const Format& f = file.format();
  const uint32_t rows = DataPageRowCount(file, page, page_number);
  if (row >= rows) {
    file.Damaged("row " + std::to_string(row) + " of page " + std::to_string(page_number) +
                 " does not exist");
  }
  const uint16_t entry = Le16(page + f.data_row_table + 2 * row);
  RowSlot slot;
  slot.flags = entry & (kRowDeleted | kRowOverflow);
  slot.start = entry & kRowOffsetMask;
  // On a 4096-byte page with offsets 4000 and 3900, row 0 covers 4000 to 4095 and row 1 covers
  // 3900 to 3999.
  slot.end =
      row == 0 ? f.page_size : (Le16(page + f.data_row_table + 2 * (row - 1)) & kRowOffsetMask);
  // A row may be empty, but it must not reach into the offset table.
  if (slot.start < f.data_row_table + 2 * rows || slot.start > slot.end || slot.end > f.page_size) {
    file.Damaged("row " + std::to_string(row) + " of page " + std::to_string(page_number) +
                 " lies outside its page");
  }
  return slot;
}

RowBytes ReadRowAt(JetFile& file, uint32_t page_number, uint32_t row, bool follow_overflow) {
  // Hop 0 reads the row asked for, so up to eight pointers are followed.
  for (int hop = 0; hop <= kMaxOverflowHops; ++hop) {
    const uint8_t* page = file.Page(page_number);
    if (page[0] != kPageData) {
      file.Damaged("page " + std::to_string(page_number) + " is not a data page");
    }
    const RowSlot slot = DataPageRow(file, page, page_number, row);
    if (follow_overflow && (slot.flags & kRowOverflow) != 0) {
      if (slot.end - slot.start < 4) {
        file.Damaged("overflow pointer of row " + std::to_string(row) + " on page " +
                     std::to_string(page_number) + " is cut short");
      }
      // The pointer is one byte of row and three little-endian bytes of page: 03 05 00 00 leads to
      // row 3 of page 5.
      row = page[slot.start];
      page_number = Le24(page + slot.start + 1);
      continue;
    }
    return RowBytes{page + slot.start, slot.end - slot.start};
  }
  file.Damaged("overflow rows form a chain longer than " + std::to_string(kMaxOverflowHops) +
               " (page " + std::to_string(page_number) + ")");
}

}  // namespace mivo::source::jet
