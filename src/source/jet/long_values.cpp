/*
 * Finds and delivers Memo and OLE values, which may sit in the row or on separate pages.
 * ParseLongValue turns the field from the row into a LongValueRef without reading any page;
 * ReadLongValue then follows that reference and passes the bytes to a sink in order. Pieces on
 * pages point into memory owned by JetFile, so a sink must use or copy them before another page is
 * read.
 */
#include "source/jet/long_values.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "source/jet/data_page.h"

namespace mivo::source::jet {

namespace {

constexpr uint32_t kInlineFlag = 0x80000000u;
constexpr uint32_t kSingleRowFlag = 0x40000000u;
constexpr uint32_t kLengthMask = 0x3FFFFFFFu;

std::string PointerText(uint32_t pointer) {
  return "row " + std::to_string(pointer & 0xFF) + " of page " + std::to_string(pointer >> 8);
}

// Splits the pointer into page and row: 0x00012A05 is row 5 of page 298. The LVAL tag sits in
// bytes 4 to 7, where a table's data pages hold the number of their definition page, so a pointer
// into ordinary rows is caught here.
RowBytes LongValueRow(JetFile& file, uint32_t pointer) {
  const uint32_t page_number = pointer >> 8;
  if (page_number == 0) file.Damaged("a long value points to page 0");
  const uint8_t* page = file.Page(page_number);
  if (page[0] != kPageData || std::memcmp(page + 4, "LVAL", 4) != 0) {
    file.Damaged("page " + std::to_string(page_number) + " is not a long value page");
  }
  const RowSlot slot = DataPageRow(file, page, page_number, pointer & 0xFF);
  return RowBytes{page + slot.start, slot.end - slot.start};
}

}  // namespace

LongValueRef ParseLongValue(JetFile& file, const uint8_t* field, size_t field_length) {
  if (field_length < kLongValueFieldSize) {
    file.Damaged("a long value field has " + std::to_string(field_length) + " bytes");
  }
  const uint32_t head = Le32(field);
  LongValueRef ref;
  ref.length = head & kLengthMask;
  ref.pointer = Le32(field + 4);
  // If both flag bits are set, inline wins.
  if ((head & kInlineFlag) != 0) {
    ref.kind = LongValueRef::Kind::Inline;
    // The size check above keeps this subtraction from wrapping. A 20-byte field has room for 8
    // inline bytes; a length of 9 is damage.
    if (ref.length > field_length - kLongValueFieldSize) {
      file.Damaged("an inline long value of " + std::to_string(ref.length) +
                   " bytes does not fit its row");
    }
    ref.inline_bytes = field + kLongValueFieldSize;
  } else if ((head & kSingleRowFlag) != 0) {
    ref.kind = LongValueRef::Kind::SingleRow;
  } else {
    ref.kind = LongValueRef::Kind::Chain;
  }
  return ref;
}

void ReadLongValue(JetFile& file, const LongValueRef& ref, PieceSink sink, void* context) {
  switch (ref.kind) {
    case LongValueRef::Kind::Inline:
      if (ref.length > 0) sink(context, ref.inline_bytes, ref.length);
      return;
    case LongValueRef::Kind::SingleRow: {
      if (ref.length == 0) return;
      const RowBytes row = LongValueRow(file, ref.pointer);
      // A longer row is accepted and its surplus left out.
      if (row.length < ref.length) {
        file.Damaged("long value at " + PointerText(ref.pointer) + " is shorter than its length " +
                     std::to_string(ref.length));
      }
      sink(context, row.data, ref.length);
      return;
    }
    case LongValueRef::Kind::Chain: {
      uint32_t remaining = ref.length;
      uint32_t pointer = ref.pointer;
      // Each accepted piece takes at least one byte, so a loop would end by itself, but with
      // repeated bytes in the value. Remembering the pointers turns that into an error.
      std::unordered_set<uint32_t> visited;
      while (remaining > 0) {
        if ((pointer >> 8) == 0) {
          file.Damaged("long value chain ends " + std::to_string(remaining) +
                       " bytes before its length " + std::to_string(ref.length));
        }
        if (!visited.insert(pointer).second) {
          file.Damaged("long value chain loops at " + PointerText(pointer));
        }
        const RowBytes row = LongValueRow(file, pointer);
        // The first 4 bytes link to the next piece. A row holding no more than that would leave
        // remaining unchanged.
        if (row.length <= 4) {
          file.Damaged("long value chain has an empty piece at " + PointerText(pointer));
        }
        // Read before the sink runs, because a sink that asks for another page may invalidate
        // row.data.
        const uint32_t next = Le32(row.data);
        // With 10 bytes remaining and a row of 100, 10 are taken; the rest of the row and its link
        // are ignored.
        const uint32_t take = std::min<uint32_t>(remaining, row.length - 4);
        sink(context, row.data + 4, take);
        remaining -= take;
        pointer = next;
      }
      return;
    }
  }
}

}  // namespace mivo::source::jet
