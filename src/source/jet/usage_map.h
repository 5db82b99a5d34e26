#pragma once

#include <cstdint>
#include <vector>

#include "source/jet/jet_file.h"

namespace mivo::source::jet {

// Walks the pages a usage map marks, in ascending page order. A map is a row
// on a data page: type 0 holds a start page and a bitmap; type 1 holds page
// numbers of bitmap pages (type 0x05), each covering (page size - 4) * 8
// pages.
class UsageMapCursor {
 public:
  // `pointer` is the map's row pointer: row number in the low byte, page above.
  UsageMapCursor(JetFile& file, uint32_t pointer);

  // The next marked page; false at the end.
  bool Next(uint32_t& page_number);

 private:
  bool LoadBitmapPage();

  JetFile& file_;
  uint8_t type_ = 0;
  std::vector<uint8_t> map_;        // the map row after its type byte
  std::vector<uint8_t> bitmap_;     // bits of the current range
  uint32_t bitmap_first_page_ = 0;  // page of bit 0
  uint32_t bit_ = 0;                // next bit to look at
  size_t next_map_entry_ = 0;       // type 1: next bitmap page pointer
};

}  // namespace mivo::source::jet
