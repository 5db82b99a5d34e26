/*
 * Lists the page numbers whose bits are set in a Jet usage map. The constructor reads the map row
 * and, for type 0, fills the only bitmap there is. For type 1 the bitmap starts empty, and Next
 * has LoadBitmapPage refill it whenever its bits run out.
 */
#include "source/jet/usage_map.h"

#include <string>

#include "source/jet/data_page.h"

namespace mivo::source::jet {

UsageMapCursor::UsageMapCursor(JetFile& file, uint32_t pointer) : file_(file) {
  // Pointer 0x00000A03 means row 3 of page 10.
  const uint32_t row = pointer & 0xFF;
  const uint32_t page_number = pointer >> 8;
  const RowBytes bytes = ReadRowAt(file, page_number, row, false);
  if (bytes.length < 1)
    file.Damaged("usage map on page " + std::to_string(page_number) + " is empty");
  type_ = bytes.data[0];
  map_.assign(bytes.data + 1, bytes.data + bytes.length);
  if (type_ == 0) {
    if (map_.size() < 4) {
      file.Damaged("usage map on page " + std::to_string(page_number) + " is cut short");
    }
    bitmap_first_page_ = Le32(map_.data());
    bitmap_.assign(map_.begin() + 4, map_.end());
  } else if (type_ != 1) {
    file.Damaged("usage map on page " + std::to_string(page_number) + " has unknown type " +
                 std::to_string(type_));
  }
}

bool UsageMapCursor::LoadBitmapPage() {
  const uint32_t bits_per_page = (file_.page_size() - 4) * 8;
  while (next_map_entry_ + 4 <= map_.size()) {
    // The entry's position fixes the range it covers, so a zero entry still uses up its range:
    // with 4096-byte pages, entry 1 starts at page 32736 even if entry 0 is zero.
    const size_t index = next_map_entry_ / 4;
    const uint32_t map_page = Le32(map_.data() + next_map_entry_);
    next_map_entry_ += 4;
    if (map_page == 0) continue;
    const uint8_t* page = file_.Page(map_page);
    if (page[0] != kPageUsageMap) {
      file_.Damaged("page " + std::to_string(map_page) + " is not a usage bitmap page");
    }
    bitmap_.assign(page + 4, page + file_.page_size());
    bitmap_first_page_ = static_cast<uint32_t>(index) * bits_per_page;
    bit_ = 0;
    return true;
  }
  return false;
}

bool UsageMapCursor::Next(uint32_t& page_number) {
  for (;;) {
    const uint32_t bit_count = static_cast<uint32_t>(bitmap_.size()) * 8;
    while (bit_ < bit_count) {
      const uint8_t byte = bitmap_[bit_ / 8];
      if (byte == 0) {
        bit_ = (bit_ / 8 + 1) * 8;
        continue;
      }
      const uint32_t bit = bit_++;
      if ((byte & (1u << (bit % 8))) != 0) {
        // Bits count from the lowest of each byte: bit 10 is mask 0x04 of byte 1.
        page_number = bitmap_first_page_ + bit;
        return true;
      }
    }
    if (type_ == 0 || !LoadBitmapPage()) return false;
  }
}

}  // namespace mivo::source::jet
