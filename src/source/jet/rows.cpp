/*
 * Walks the rows of one table and turns their columns into typed values. MoveNext finds the next
 * live row on the table's pages, copies it into row_ and has RowCracker locate its null mask and
 * column offsets; GetValue, ReadLongText and ReadLongBinary then decode columns from that copy.
 * Binary values are views into the row copy or a per-column buffer, so they last no longer than
 * the next row or the next read of that column. The targets of moved rows and long values are
 * marked across the whole scan, so damaged pointers cannot make the output repeat.
 */
#include "source/jet/rows.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "source/jet/data_page.h"
#include "source/jet/text.h"
#include "source/text_utf.h"

namespace mivo::source::jet {

namespace {

// Size that a value of this kind must have.
uint32_t ScalarSize(uint8_t raw_type) {
  // A result of 0 means no required size: FixedSize then uses the stored column length, and
  // DecodeValue skips its length check.
  switch (raw_type) {
    case kColByte:
      return 1;
    case kColInteger:
      return 2;
    case kColLong:
    case kColSingle:
    case kColComplex:
      return 4;
    case kColCurrency:
    case kColDouble:
    case kColDateTime:
    case kColBigInt:
      return 8;
    case kColGuid:
      return 16;
    case kColNumeric:
      return 17;
    default:
      return 0;
  }
}

// Bytes a fixed-length column takes in the row's fixed area: a Boolean lives
// in the null mask, other kinds by their size, the rest by the stored length.
uint32_t FixedSize(const ColumnLayout& column) {
  // Tested on its own because ScalarSize gives 0 for Boolean too, which would otherwise fall
  // through to the stored length.
  if (column.raw_type == kColBoolean) return 0;
  const uint32_t size = ScalarSize(column.raw_type);
  return size != 0 ? size : static_cast<uint32_t>(column.length);
}

// A calculated column wraps its value: 16 bytes, a 4-byte length, the value.
constexpr uint32_t kCalculatedHeader = 20;

// Date/Time Extended is stored as ASCII "DDDDDDDDDDDDDDDDDDD:TTTTTTTTTTTTTTTTTTT:P":
// days since 0001-01-01, the time of day in 100 ns units, the precision. It
// is handed over as text "YYYY-MM-DD HH:MM:SS.fffffff"; anything else as the
// stored characters.
bool FormatExtendedDate(const uint8_t* bytes, uint32_t length, std::u16string& out) {
  // Reads the day count and then the ticks, each ended by a colon. What follows the second colon
  // is not looked at.
  uint64_t parts[2] = {0, 0};
  uint32_t i = 0;
  for (int part = 0; part < 2; ++part) {
    const uint32_t start = i;
    while (i < length && bytes[i] >= '0' && bytes[i] <= '9') {
      // Nineteen digits always fit in 64 bits; a twentieth could overflow.
      if (i - start >= 19) return false;
      parts[part] = parts[part] * 10 + (bytes[i] - '0');
      ++i;
    }
    // Rejects an empty number as well as a missing colon.
    if (i == start || i >= length || bytes[i] != ':') return false;
    ++i;
  }
  const uint64_t days = parts[0];
  const uint64_t ticks = parts[1];
  if (days > 3652058 || ticks >= 864000000000ull) return false;  // up to 9999-12-31
  // Civil date from a day count (proleptic Gregorian), counted from 0000-03-01.
  const int64_t z = static_cast<int64_t>(days) + 306;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Day 0 gives z = 306 and
  // era 0; the steps below then yield year of era 0, day of year 306, month index 10 and day 1,
  // which is 0001-01-01.
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
  // era, 0 to 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the end of the year. From March on,
  // each five months have 153 days, and this formula and the next rest on that.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next civil year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Ticks of 450000000000 are 45000 seconds and print as 12:30:00.0000000.
  const uint64_t seconds = ticks / 10000000;
  const uint64_t fraction = ticks % 10000000;
  char text[40];
  const int n = std::snprintf(
      text, sizeof text, "%04lld-%02lld-%02lld %02llu:%02llu:%02llu.%07llu",
      static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
      static_cast<unsigned long long>(seconds / 3600),
      static_cast<unsigned long long>(seconds / 60 % 60),
      static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(fraction));
  // out is written here alone, so a caller that gets false still has its text unchanged.
  out.assign(text, text + n);
  return true;
}

}  // namespace

// Finds the parts of a row, working back from its end: the null mask comes last, before it the
// variable-column count, then the variable offsets. The fixed columns follow the column count at
// the front. Nothing is copied but the offsets, so the row bytes must outlive the use of
// ColumnBytes and MaskBit.
void RowCracker::Crack(JetFile& file, const TableLayout& layout, const uint8_t* row,
                       uint32_t length) {
  const Format& f = file.format();
  row_ = row;
  length_ = length;
  if (length < f.row_count_size) file.Damaged("a row of " + std::to_string(length) + " bytes");
  column_count_ = f.jet3 ? row[0] : Le16(row);
  // One bit per column, rounded up to whole bytes: 10 columns take 2. The count is the row's own,
  // which may differ from the table's.
  const uint32_t mask_length = (static_cast<uint32_t>(column_count_) + 7) / 8;
  if (mask_length + f.row_count_size > length) {
    file.Damaged("a row of " + std::to_string(length) + " bytes declares " +
                 std::to_string(column_count_) + " columns");
  }
  mask_ = row + length - mask_length;
  fixed_start_ = f.row_count_size;
  var_offsets_.clear();
  data_end_ = length - mask_length;
  // var_offsets_ is empty at this point, so ColumnBytes reports any variable column as absent.
  if (layout.variable_columns == 0) return;

  const uint32_t count_pos = length - mask_length - f.row_count_size;
  if (count_pos < f.row_count_size) file.Damaged("a row has no room for its variable-column count");
  if (!f.jet3) {
    const uint32_t var_count = Le16(row + count_pos);
    // One more offset than columns is stored, the last marking where the data ends. In a 60-byte
    // row with 10 columns the count sits at 56; with 3 variable columns the offsets are at 54, 52,
    // 50 and 48, and data_end_ becomes 48.
    if (2 * (var_count + 1) > count_pos - f.row_count_size) {
      file.Damaged("a row declares " + std::to_string(var_count) + " variable columns");
    }
    var_offsets_.resize(var_count + 1);
    for (uint32_t i = 0; i <= var_count; ++i) {
      var_offsets_[i] = Le16(row + count_pos - 2 - 2 * i);
    }
    data_end_ = count_pos - 2 * (var_count + 1);
  } else {
    // Jet 3 keeps 1-byte offsets plus a jump table: entry k names the first
    // variable column whose offset is at least 256 * (k + 1). The table size
    // follows the row length, so its last entry may be a dummy.
    const uint32_t var_count = row[count_pos];
    // A row of 600 bytes has 2 jump entries; one of up to 256 bytes has none.
    uint32_t jumps = (length - 1) / 256;
    if (jumps + var_count + 1 + f.row_count_size > count_pos) {
      file.Damaged("a row declares " + std::to_string(var_count) + " variable columns");
    }
    // The jump table sits directly before the count, and the offsets before that, running
    // backwards. This position uses the full table size and so must be worked out before the dummy
    // entry is dropped.
    const uint32_t first_offset_pos = count_pos - jumps - 1;
    // Take a 514-byte row with 10 columns, 3 of them variable: 2 jumps, count at 511, first offset
    // at 508. The data ends at 505, below 512, so no offset can need a second jump and that entry
    // is a dummy.
    if ((first_offset_pos - var_count) / 256 < jumps) --jumps;
    var_offsets_.resize(var_count + 1);
    uint32_t used = 0;
    // used is the number of 256-byte steps reached so far. It moves past each jump entry that
    // names column i, and it never goes back because offsets grow with the column.
    for (uint32_t i = 0; i <= var_count; ++i) {
      while (used < jumps && row[count_pos - 1 - used] == i) ++used;
      // A stored byte of 10 after one jump means offset 266.
      var_offsets_[i] = row[first_offset_pos - i] + 256 * used;
    }
    data_end_ = first_offset_pos - var_count;
  }
}

// Gives a column's bytes as a pointer into the row, or false when the row does not reach that
// column. The null mask is not consulted here; callers test MaskBit first.
bool RowCracker::ColumnBytes(JetFile& file, const ColumnLayout& column, const uint8_t*& bytes,
                             uint32_t& length) const {
  if (column.fixed) {
    const uint32_t size = FixedSize(column);
    const uint32_t start = fixed_start_ + static_cast<uint32_t>(column.fixed_offset);
    if (start + size > data_end_) {
      // Rows written before a fixed column was added end before it.
      return false;
    }
    bytes = row_ + start;
    length = size;
    return true;
  }
  const uint32_t index = static_cast<uint32_t>(column.var_index);
  // The end of a value is the next offset, so both must exist. Four offsets serve columns 0 to 2;
  // a higher index belongs to a row stored with fewer variable columns.
  if (index + 1 >= var_offsets_.size()) return false;
  const uint32_t start = var_offsets_[index];
  const uint32_t end = var_offsets_[index + 1];
  // Equal offsets are allowed and mean an empty value, which is not the same as an absent one.
  if (start > end || end > data_end_ || start < fixed_start_) {
    file.Damaged("column '" + ToUtf8(column.def.name) + "' lies outside its row");
  }
  bytes = row_ + start;
  length = end - start;
  return true;
}

// Converts the raw bytes of one value. Text is decoded into the caller's buffer, which has to live
// as long as the value is used; out is left untouched when the value is Null.
void DecodeValue(JetFile& file, const ColumnLayout& column, const uint8_t* bytes, uint32_t length,
                 std::u16string& text, Value& out) {
  uint8_t raw_type = column.raw_type;
  const uint32_t needed = ScalarSize(raw_type);
  // Checked up front so that the fixed-size cases below can read without tests of their own. A
  // longer value is accepted and its extra bytes ignored.
  if (needed != 0 && length < needed) {
    // An empty calculated result is Null; any other short value is damage.
    if (length == 0 && column.calculated) return;
    file.Damaged("a value of column type " + std::to_string(raw_type) + " has " +
                 std::to_string(length) + " bytes");
  }
  switch (raw_type) {
    case kColByte:
      out.kind = ValueKind::Byte;
      out.byte = bytes[0];
      return;
    case kColInteger:
      out.kind = ValueKind::Integer;
      out.integer = static_cast<int16_t>(Le16(bytes));
      return;
    case kColLong:
    case kColComplex:
      out.kind = ValueKind::Long;
      out.long_integer = static_cast<int32_t>(Le32(bytes));
      return;
    case kColCurrency:
      out.kind = ValueKind::Currency;
      out.currency = static_cast<int64_t>(Le64(bytes));
      return;
    case kColBigInt:
      out.kind = ValueKind::BigInt;
      out.big_int = static_cast<int64_t>(Le64(bytes));
      return;
    case kColSingle: {
      out.kind = ValueKind::Single;
      const uint32_t bits = Le32(bytes);
      // Copies the bit pattern; a cast would convert the integer's value instead.
      std::memcpy(&out.single, &bits, 4);
      return;
    }
    case kColDouble:
    case kColDateTime: {
      // A date stays the stored double and differs from a Double in its kind alone.
      out.kind = raw_type == kColDouble ? ValueKind::Double : ValueKind::Date;
      const uint64_t bits = Le64(bytes);
      std::memcpy(&out.dbl, &bits, 8);
      return;
    }
    case kColGuid:
      out.kind = ValueKind::Guid;
      // The first three parts are little-endian numbers, while the last 8 bytes are kept in stored
      // order.
      out.guid.data1 = Le32(bytes);
      out.guid.data2 = Le16(bytes + 4);
      out.guid.data3 = Le16(bytes + 6);
      std::memcpy(out.guid.data4, bytes + 8, 8);
      return;
    case kColNumeric: {
      // Sign byte, then a 128-bit magnitude as four little-endian 32-bit
      // words, most significant first. A decimal holds 96 bits at most.
      if (Le32(bytes + 1) != 0) file.Damaged("a decimal value exceeds 96 bits");
      out.kind = ValueKind::Decimal;
      out.decimal = DecimalValue{};
      out.decimal.negative = bytes[0] != 0;
      // The stored number carries no scale, so the column definition supplies it. Calculated
      // decimals differ: CalculatedValue reads the scale from the value itself.
      out.decimal.scale = column.def.scale;
      out.decimal.hi = Le32(bytes + 5);
      out.decimal.mid = Le32(bytes + 9);
      out.decimal.lo = Le32(bytes + 13);
      return;
    }
    case kColText:
    case kColMemo:
    case kColExtDateTime: {
      text.clear();
      if (raw_type == kColExtDateTime) {
        if (!FormatExtendedDate(bytes, length, text)) DecodeCodePage(1252, bytes, length, text);
      } else {
        DecodeText(file.format().jet3, file.code_page(), bytes, length, text);
      }
      out.kind = ValueKind::Text;
      out.text = text;
      return;
    }
    default:
      out.kind = ValueKind::Binary;
      // A view of the caller's bytes, not a copy.
      out.bytes = std::span<const uint8_t>(bytes, length);
      return;
  }
}

// Each column has its own text and byte buffer, so reading one column does not disturb a value
// already read from another in the same row.
JetRecordset::JetRecordset(JetFile& file, const TableLayout& layout)
    : file_(file),
      layout_(layout),
      pages_(file, layout.used_pages),
      text_(layout.columns.size()),
      bytes_(layout.columns.size()) {
  row_.reserve(file.page_size());
}

// Moves to the next row that is not deleted and returns false when the pages run out. Page and
// slot position are kept between calls, so each call resumes where the last one stopped.
bool JetRecordset::MoveNext() {
  on_row_ = false;
  const Format& f = file_.format();
  for (;;) {
    if (!have_page_) {
      uint32_t page_number = 0;
      if (!pages_.Next(page_number)) return false;
      const uint8_t* page = file_.Page(page_number);
      // A listed page that is not a data page of this table is passed over without an error.
      if (page[0] != kPageData || Le32(page + 4) != layout_.tdef_page) continue;
      page_number_ = page_number;
      row_count_ = DataPageRowCount(file_, page, page_number);
      next_slot_ = 0;
      have_page_ = true;
    }
    // Fetched again on each pass: long values read since the last row may have replaced the page
    // the old pointer referred to.
    const uint8_t* page = file_.Page(page_number_);
    while (next_slot_ < row_count_) {
      // Advanced before the tests, so a deleted row is not met again.
      const uint32_t slot = next_slot_++;
      const uint16_t flags = DataPageRowFlags(f, page, slot);
      if ((flags & kRowDeleted) != 0) continue;
      RowBytes bytes;
      if ((flags & kRowOverflow) != 0) {
        // A moved row has one pointer to it. More (damage) would hand out
        // the same row again, as often as pages have room for pointers.
        const RowSlot stub = DataPageRow(file_, page, page_number_, slot);
        // The stub holds a row byte and a 3-byte page. Bytes 05 2A 01 00 give 0x00012A05, row 5 of
        // page 298, the same form as a long value pointer.
        if (stub.end - stub.start >= 4) {
          const uint32_t target = Le24(page + stub.start + 1) << 8 | page[stub.start];
          if (!moved_rows_.Mark(target, file_.page_count())) {
            file_.Damaged("row " + std::to_string(target & 0xFF) + " of page " +
                          std::to_string(target >> 8) + " is the target of two moved-row pointers");
          }
        }
        bytes = ReadRowAt(file_, page_number_, slot, true);
      } else {
        const RowSlot where = DataPageRow(file_, page, page_number_, slot);
        bytes = RowBytes{page + where.start, where.end - where.start};
      }
      // Claims count per row, so the list starts empty here, while long_values_ goes on marking
      // for the whole scan.
      row_long_values_.clear();
      // The row is copied because a page pointer is valid just until the next Page call, and
      // reading a long value makes such calls. The cracker is then pointed at the copy, never at
      // the page.
      row_.assign(bytes.data, bytes.data + bytes.length);
      cracker_.Crack(file_, layout_, row_.data(), static_cast<uint32_t>(row_.size()));
      on_row_ = true;
      return true;
    }
    // The page is used up; the outer loop now asks for the next one.
    have_page_ = false;
  }
}

int JetRecordset::FieldType(int position) const {
  CheckPosition(position);
  return layout_.columns[static_cast<size_t>(position)].def.type;
}

void JetRecordset::CheckPosition(int position) const {
  if (position < 0 || static_cast<size_t>(position) >= layout_.columns.size()) {
    throw SourceError("'" + file_.path() + "': field position " + std::to_string(position) +
                      " does not exist");
  }
}

// A long value on long value pages belongs to one field of one row. Rows
// pointing at one value (damage) would each hand it out again, the output
// growing with rows times the value's length.
void JetRecordset::ClaimLongValue(const LongValueRef& ref) {
  // Inline bytes belong to the row itself, and an empty value reads no page, so neither can be
  // shared.
  if (ref.kind == LongValueRef::Kind::Inline || ref.length == 0) return;
  // One row may read a value more than once, for instance GetValue to learn its length and then
  // ReadLongText for the content. That must not count as a second owner.
  for (uint32_t claimed : row_long_values_) {
    if (claimed == ref.pointer) return;  // read again for the same row
  }
  if (!long_values_.Mark(ref.pointer, file_.page_count())) {
    file_.Damaged("the long value at row " + std::to_string(ref.pointer & 0xFF) + " of page " +
                  std::to_string(ref.pointer >> 8) + " belongs to two rows");
  }
  row_long_values_.push_back(ref.pointer);
}

// Gets the reference of a long value so that it can be streamed, and claims it for this row. It
// returns false without a row, for Null and for calculated columns, whose wrapper must be removed
// first; callers then fall back to GetValue. The position must already be checked.
bool JetRecordset::LongRef(int position, LongValueRef& ref) {
  const ColumnLayout& column = layout_.columns[static_cast<size_t>(position)];
  if (!on_row_ || column.calculated || !cracker_.MaskBit(column.number)) return false;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!cracker_.ColumnBytes(file_, column, bytes, length)) return false;
  ref = ParseLongValue(file_, bytes, length);
  ClaimLongValue(ref);
  return true;
}

// A calculated column keeps its value wrapped: 16 bytes, a 4-byte length,
// the value, 3 more bytes. Memo results keep the wrapper inside the long
// value; Decimal results are stored with their own scale.
Value JetRecordset::CalculatedValue(size_t index, const uint8_t* bytes, uint32_t length) {
  const ColumnLayout& column = layout_.columns[index];
  Value value;
  if (column.raw_type == kColMemo || column.raw_type == kColOle) {
    const LongValueRef ref = ParseLongValue(file_, bytes, length);
    ClaimLongValue(ref);
    // The wrapper may be spread over several pieces, so the whole value is gathered before it is
    // opened.
    std::vector<uint8_t>& buffer = bytes_[index];
    buffer.clear();
    ForEachLongValuePiece(file_, ref, [&](const uint8_t* piece, size_t piece_length) {
      buffer.insert(buffer.end(), piece, piece + piece_length);
    });
    // From here on bytes refers to the buffer rather than the row, so an OLE result remains
    // readable after later page reads.
    bytes = buffer.data();
    length = static_cast<uint32_t>(buffer.size());
  }
  // Too short to hold a wrapper: the value stays Null.
  if (length < kCalculatedHeader) return value;
  const uint32_t inner = Le32(bytes + 16);
  // Bytes beyond the inner length are ignored. A stored length of 39 with an inner length of 16 is
  // the 20-byte header, the value and 3 trailing bytes.
  if (inner > length - kCalculatedHeader) file_.Damaged("a calculated value is cut short");
  bytes += kCalculatedHeader;
  length = inner;
  switch (column.raw_type) {
    case kColBoolean:
      if (length < 1) return value;
      value.kind = ValueKind::Boolean;
      value.boolean = bytes[0] != 0;
      return value;
    case kColNumeric: {
      // The Windows DECIMAL layout: 2 reserved bytes, scale, sign (0x80),
      // high 32 bits, then the low 64 bits.
      if (length < 16) file_.Damaged("a calculated decimal value is cut short");
      if (bytes[2] > 28)
        file_.Damaged("a calculated decimal value has scale " + std::to_string(bytes[2]));
      value.kind = ValueKind::Decimal;
      value.decimal = DecimalValue{};
      value.decimal.scale = bytes[2];
      value.decimal.negative = (bytes[3] & 0x80) != 0;
      value.decimal.hi = Le32(bytes + 4);
      // The low 64 bits are little-endian as a whole, so the lowest word comes before the middle
      // one, the reverse of the order in a plain Numeric column.
      value.decimal.lo = Le32(bytes + 8);
      value.decimal.mid = Le32(bytes + 12);
      return value;
    }
    case kColMemo: {
      std::u16string& text = text_[index];
      text.clear();
      DecodeText(file_.format().jet3, file_.code_page(), bytes, length, text);
      value.kind = ValueKind::Text;
      value.text = text;
      return value;
    }
    case kColOle: {
      value.kind = ValueKind::Binary;
      value.bytes = std::span<const uint8_t>(bytes, length);
      return value;
    }
    default:
      // The remaining types are stored inside the wrapper as in an ordinary column, so the same
      // decoder and length check apply.
      DecodeValue(file_, column, bytes, length, text_[index], value);
      return value;
  }
}

Value JetRecordset::GetValue(int position) {
  CheckPosition(position);
  Value value;
  if (!on_row_) return value;
  const size_t index = static_cast<size_t>(position);
  const ColumnLayout& column = layout_.columns[index];
  const bool present = cracker_.MaskBit(column.number);
  // The mask bit is the value itself here, so a plain Boolean is never Null. A calculated one has
  // real bytes and goes through CalculatedValue.
  if (column.raw_type == kColBoolean && !column.calculated) {
    value.kind = ValueKind::Boolean;
    value.boolean = present;
    return value;
  }
  if (!present) return value;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // A column that the row does not reach reads as Null, like one whose mask bit is clear.
  if (!cracker_.ColumnBytes(file_, column, bytes, length)) return value;

  if (column.calculated) return CalculatedValue(index, bytes, length);

  if (column.raw_type == kColMemo || column.raw_type == kColOle) {
    const LongValueRef ref = ParseLongValue(file_, bytes, length);
    ClaimLongValue(ref);
    // Above this size just the kind and length are returned, with chunked set; the content is then
    // fetched through ReadLongText or ReadLongBinary.
    if (ref.length > kWholeLongValueBytes) {
      value.kind = column.raw_type == kColMemo ? ValueKind::Text : ValueKind::Binary;
      value.chunked = true;
      // These report the stored byte count as it is. Later Memo text can be compressed, so its
      // byte count does not tell the number of code units.
      if (column.raw_type == kColOle || file_.format().jet3) {
        value.long_length = ref.length;
      } else {
        // Count the code units; compressed text needs a decoding pass.
        uint64_t units = 0;
        TextDecoder decoder(false, file_.code_page());
        // Cleared for each piece, so counting a huge text never holds more than one decoded piece
        // in memory.
        std::u16string& scratch = text_[index];
        ForEachLongValuePiece(file_, ref, [&](const uint8_t* piece, size_t piece_length) {
          scratch.clear();
          decoder.Feed(piece, piece_length, scratch);
          units += scratch.size();
        });
        scratch.clear();
        // Finish can still add units, which count too. ReadLongText feeds the same pieces in the
        // same way, so its output matches this total.
        decoder.Finish(scratch);
        value.long_length = units + scratch.size();
      }
      return value;
    }
    if (column.raw_type == kColOle) {
      std::vector<uint8_t>& buffer = bytes_[index];
      buffer.clear();
      ForEachLongValuePiece(file_, ref, [&](const uint8_t* piece, size_t piece_length) {
        buffer.insert(buffer.end(), piece, piece + piece_length);
      });
      value.kind = ValueKind::Binary;
      // The span is made after the last insert, since growing the buffer may move it.
      value.bytes = std::span<const uint8_t>(buffer.data(), buffer.size());
      return value;
    }
    std::u16string& text = text_[index];
    text.clear();
    // One decoder serves all pieces, because a piece can end in the middle of a character.
    TextDecoder decoder(file_.format().jet3, file_.code_page());
    ForEachLongValuePiece(file_, ref, [&](const uint8_t* piece, size_t piece_length) {
      decoder.Feed(piece, piece_length, text);
    });
    decoder.Finish(text);
    value.kind = ValueKind::Text;
    value.text = text;
    return value;
  }
  DecodeValue(file_, column, bytes, length, text_[index], value);
  return value;
}

// Streams a Memo value in decoded pieces, so its size does not matter for memory. Other columns,
// calculated Memos and Null take the GetValue path, where text arrives in a single call and
// anything else in none.
void JetRecordset::ReadLongText(int position,
                                const std::function<void(std::u16string_view)>& piece) {
  CheckPosition(position);
  const ColumnLayout& column = layout_.columns[static_cast<size_t>(position)];
  LongValueRef ref;
  if (column.raw_type != kColMemo || !LongRef(position, ref)) {
    const Value value = GetValue(position);
    if (value.kind == ValueKind::Text && !value.text.empty()) piece(value.text);
    return;
  }
  std::u16string& buffer = text_[static_cast<size_t>(position)];
  TextDecoder decoder(file_.format().jet3, file_.code_page());
  ForEachLongValuePiece(file_, ref, [&](const uint8_t* bytes, size_t length) {
    // The buffer is reused for each piece, so the callback has to finish with its text before it
    // returns.
    buffer.clear();
    decoder.Feed(bytes, length, buffer);
    if (!buffer.empty()) piece(buffer);
  });
  buffer.clear();
  // Must follow the last piece: it hands over whatever the decoder still holds.
  decoder.Finish(buffer);
  if (!buffer.empty()) piece(buffer);
}

// The binary counterpart of ReadLongText, for OLE columns. Calculated OLE values and plain binary
// columns arrive in one call through GetValue; Null and empty values cause no call.
void JetRecordset::ReadLongBinary(int position,
                                  const std::function<void(std::span<const uint8_t>)>& piece) {
  CheckPosition(position);
  const ColumnLayout& column = layout_.columns[static_cast<size_t>(position)];
  LongValueRef ref;
  if (column.raw_type != kColOle || !LongRef(position, ref)) {
    const Value value = GetValue(position);
    if (value.kind == ValueKind::Binary && !value.bytes.empty()) piece(value.bytes);
    return;
  }
  std::vector<uint8_t>& buffer = bytes_[static_cast<size_t>(position)];
  ForEachLongValuePiece(file_, ref, [&](const uint8_t* bytes, size_t length) {
    // The page bytes are only valid until the next page read: copy them.
    buffer.assign(bytes, bytes + length);
    // Since this refers to the copy, the callback may itself cause page reads, but the bytes are
    // overwritten by the next piece.
    piece(std::span<const uint8_t>(buffer.data(), buffer.size()));
  });
}

}  // namespace mivo::source::jet
