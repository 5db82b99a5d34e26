#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "source/database.h"
#include "source/jet/jet_file.h"
#include "source/jet/long_values.h"
#include "source/jet/tdef.h"
#include "source/jet/usage_map.h"

namespace mivo::source::jet {

// Long values up to this many bytes are handed over whole; longer ones are
// chunked and read with ReadLongText / ReadLongBinary.
constexpr uint32_t kWholeLongValueBytes = 64 * 1024;

// The parsed layout of one row: where its columns' bytes are.
class RowCracker {
 public:
  // Parses `row` (a copy owned by the caller); throws when it is malformed.
  void Crack(JetFile& file, const TableLayout& layout, const uint8_t* row, uint32_t length);

  // Whether the column's null-mask bit is set (false when the row predates
  // the column).
  bool MaskBit(int column_number) const {
    if (column_number < 0 || column_number >= column_count_) return false;
    return (mask_[column_number / 8] & (1u << (column_number % 8))) != 0;
  }
  // The bytes of a non-Null column, or false when it has none in this row.
  bool ColumnBytes(JetFile& file, const ColumnLayout& column, const uint8_t*& bytes,
                   uint32_t& length) const;

 private:
  const uint8_t* row_ = nullptr;
  uint32_t length_ = 0;
  int column_count_ = 0;
  const uint8_t* mask_ = nullptr;
  uint32_t fixed_start_ = 0;
  uint32_t data_end_ = 0;              // end of the fixed/variable data area
  std::vector<uint32_t> var_offsets_;  // var_count + 1 entries
};

// Decodes a fixed-size or variable non-long value of `column` into `out`;
// text goes to `text`, whose storage `out.text` then views.
void DecodeValue(JetFile& file, const ColumnLayout& column, const uint8_t* bytes, uint32_t length,
                 std::u16string& text, Value& out);

// One bit per (page, row) pair of a file, for rows that may be reached once
// only; sized by the file (32 bytes a page) when first used, never by the
// number of rows.
class RowBitmap {
 public:
  // Marks the row of `pointer` (row in the low byte, page above); false when
  // it was marked already. Pages past the end are not marked (reading them
  // fails anyway).
  bool Mark(uint32_t pointer, uint32_t page_count) {
    if ((pointer >> 8) >= page_count) return true;
    if (bits_.empty()) bits_.resize(static_cast<size_t>(page_count) * 256);
    if (bits_[pointer]) return false;
    bits_[pointer] = true;
    return true;
  }

 private:
  std::vector<bool> bits_;
};

// A forward scan over the rows of one table, in page-usage and slot order.
class JetRecordset : public Recordset {
 public:
  JetRecordset(JetFile& file, const TableLayout& layout);

  bool MoveNext() override;
  int FieldCount() const override { return static_cast<int>(layout_.columns.size()); }
  int FieldType(int position) const override;
  Value GetValue(int position) override;
  void ReadLongText(int position, const std::function<void(std::u16string_view)>& piece) override;
  void ReadLongBinary(int position,
                      const std::function<void(std::span<const uint8_t>)>& piece) override;

  // Where the current row's slot is (its original slot for a moved row).
  uint32_t current_page() const { return page_number_; }
  uint32_t current_slot() const { return next_slot_ - 1; }

 private:
  void CheckPosition(int position) const;
  bool LongRef(int position, LongValueRef& ref);
  void ClaimLongValue(const LongValueRef& ref);
  Value CalculatedValue(size_t index, const uint8_t* bytes, uint32_t length);

  JetFile& file_;
  const TableLayout& layout_;
  UsageMapCursor pages_;
  bool have_page_ = false;
  uint32_t page_number_ = 0;
  uint32_t row_count_ = 0;
  uint32_t next_slot_ = 0;
  bool on_row_ = false;
  std::vector<uint8_t> row_;
  RowBitmap moved_rows_;                    // targets of the pointers seen
  RowBitmap long_values_;                   // first rows of the long values seen
  std::vector<uint32_t> row_long_values_;   // of those, the current row's
  RowCracker cracker_;
  std::vector<std::u16string> text_;         // per field
  std::vector<std::vector<uint8_t>> bytes_;  // per field
};

}  // namespace mivo::source::jet
