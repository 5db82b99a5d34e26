/*
 * Turns a table's definition pages into a TableLayout and derives the index list from it.
 * ReadTableLayout first joins the page chain into one byte buffer, then walks it with a
 * bounds-checked cursor: header counts, column entries, column names, physical indexes, logical
 * indexes, index names. Nothing in the buffer says where a section starts, so each one must be
 * consumed in full, in that order, for the next to be read correctly. BuildIndexes works later
 * from the finished layout alone and does not touch the file.
 */
#include "source/jet/tdef.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "source/jet/text.h"

namespace mivo::source::jet {

namespace {

// A table definition spans a few pages; more than this is damage.
constexpr uint32_t kMaxTableDefPages = 1024;
// Each physical index entry has room for ten key columns, used or not.
constexpr int kIndexKeySlots = 10;

// Column entry flags.
constexpr uint8_t kFlagFixed = 0x01;
// The two auto flags and the hyperlink flag count only together with the matching raw type;
// ReadTableLayout tests both.
constexpr uint8_t kFlagAutoLong = 0x04;
constexpr uint8_t kFlagAutoGuid = 0x40;
constexpr uint8_t kFlagHyperlink = 0x80;
// Covers two bits; either one being set marks the column as calculated.
constexpr uint8_t kExtFlagCalculated = 0xC0;

// Cursor over the concatenated TDEF bytes; every read is bounds-checked.
class Reader {
 public:
  // Keeps references to the file and the buffer, so both must outlive the reader. The page number
  // serves only for error messages.
  Reader(JetFile& file, const std::vector<uint8_t>& bytes, uint32_t tdef_page)
      : file_(file), bytes_(bytes), tdef_page_(tdef_page) {}

  // The first test keeps the subtraction in the second from wrapping below zero, and comparing
  // this way avoids an overflow in position_ + count.
  void Need(size_t count) {
    if (count > bytes_.size() || position_ > bytes_.size() - count) {
      file_.Damaged("the table definition on page " + std::to_string(tdef_page_) + " is cut short");
    }
  }
  const uint8_t* Take(size_t count) {
    Need(count);
    const uint8_t* p = bytes_.data() + position_;
    position_ += count;
    return p;
  }
  size_t position() const { return position_; }
  // Positions count from the start of the buffer. Resetting to 0 first makes Need check the target
  // itself rather than the target plus the old position; landing exactly at the end is allowed.
  void Seek(size_t position) {
    position_ = 0;
    Need(position);
    position_ = position;
  }

  // Reads a length-prefixed name and leaves the cursor just behind it. The prefix is one or two
  // bytes wide depending on the format and counts bytes, not characters.
  std::u16string Name() {
    const Format& f = file_.format();
    size_t length = f.name_length_size == 1 ? *Take(1) : Le16(Take(2));
    const uint8_t* p = Take(length);
    std::u16string name;
    if (f.jet3) {
      DecodeCodePage(file_.code_page(), p, length, name);
    } else {
      DecodeText(false, file_.code_page(), p, length, name);
    }
    return name;
  }

 private:
  JetFile& file_;
  const std::vector<uint8_t>& bytes_;
  uint32_t tdef_page_;
  size_t position_ = 0;
};

// Follows the chain from page to page until a next-page number of 0. A repeated page, or a chain
// still going after kMaxTableDefPages pages, is reported as damage, which bounds both the loop and
// the buffer.
std::vector<uint8_t> ReadTableDefBytes(JetFile& file, uint32_t tdef_page) {
  std::vector<uint8_t> bytes;
  std::unordered_set<uint32_t> visited;
  uint32_t page_number = tdef_page;
  for (uint32_t count = 0; page_number != 0; ++count) {
    if (count == kMaxTableDefPages || !visited.insert(page_number).second) {
      file.Damaged("the table definition on page " + std::to_string(tdef_page) +
                   " does not end (page chain loop)");
    }
    const uint8_t* page = file.Page(page_number);
    if (page[0] != kPageTableDef) {
      file.Damaged("page " + std::to_string(page_number) + " is not a table definition page");
    }
    // The first page keeps its 8 leading bytes so that header offsets counted from the page start
    // also hold in the buffer. Later pages drop theirs so entries that cross a page boundary
    // become contiguous: with 4096-byte pages, the second adds 4088 bytes at offset 4096.
    const size_t skip = count == 0 ? 0 : 8;
    bytes.insert(bytes.end(), page + skip, page + file.page_size());
    page_number = Le32(page + 4);
  }
  return bytes;
}

int DaoTypeFor(uint8_t raw_type) {
  switch (raw_type) {
    case kColBoolean:
      return dbBoolean;
    case kColByte:
      return dbByte;
    case kColInteger:
      return dbInteger;
    case kColLong:
      return dbLong;
    case kColCurrency:
      return dbCurrency;
    case kColSingle:
      return dbSingle;
    case kColDouble:
      return dbDouble;
    case kColDateTime:
      return dbDate;
    case kColBinary:
      return dbBinary;
    case kColText:
      return dbText;
    case kColOle:
      return dbLongBinary;
    case kColMemo:
      return dbMemo;
    case kColGuid:
      return dbGUID;
    case kColNumeric:
      return dbDecimal;
    case kColBigInt:
      return dbBigInt;
    default:
      // Adding the raw type to the base keeps different unknown types distinguishable.
      return kUnsupportedTypeBase + raw_type;
  }
}

int32_t FieldSize(const Format& f, uint8_t raw_type, int length) {
  switch (raw_type) {
    case kColBoolean:
    case kColByte:
      return 1;
    case kColInteger:
      return 2;
    case kColLong:
    case kColSingle:
      return 4;
    case kColCurrency:
    case kColDouble:
    case kColDateTime:
    case kColBigInt:
      return 8;
    case kColGuid:
    case kColNumeric:
      return 16;
    case kColText:
      // The stored length is in bytes while the field size is in characters: 100 bytes are 100
      // characters in Jet 3 but 50 in later formats, which use two bytes per character.
      return f.jet3 ? length : length / 2;
    case kColOle:
    case kColMemo:
      return 0;
    default:
      return length;
  }
}

}  // namespace

// The column's calculated, length, precision and scale members must be filled in before this call.
// column.length itself stays as stored; for example, a calculated text column of 123 bytes gets
// 123 - 23 = 100 bytes, so a size of 50 characters outside Jet 3.
void SetColumnType(const Format& format, ColumnLayout& column, uint8_t raw_type) {
  column.raw_type = raw_type;
  column.def.type = DaoTypeFor(raw_type);
  // A calculated column's stored length includes its 23-byte value wrapper.
  const int length = column.calculated && column.length >= 23 ? column.length - 23 : column.length;
  column.def.size = FieldSize(format, raw_type, length);
  if (raw_type == kColNumeric) {
    // A calculated Decimal takes the full precision; each value has its scale.
    column.def.precision = column.calculated && column.precision == 0 ? 28 : column.precision;
    column.def.scale = column.scale;
  }
}

TableLayout ReadTableLayout(JetFile& file, uint32_t tdef_page) {
  const Format& f = file.format();
  const std::vector<uint8_t> bytes = ReadTableDefBytes(file, tdef_page);
  Reader in(file, bytes, tdef_page);
  TableLayout layout;
  layout.tdef_page = tdef_page;

  // The header fields below are read straight from the buffer, not through the cursor, so this one
  // check has to cover them all.
  in.Need(f.tdef_header_end);
  const uint8_t* head = bytes.data();
  layout.stored_row_count = Le32(head + f.tdef_row_count);
  layout.max_columns = Le16(head + f.tdef_num_var_cols - 2);
  layout.variable_columns = Le16(head + f.tdef_num_var_cols);
  const uint32_t column_count = Le16(head + f.tdef_num_cols);
  const uint32_t logical_count = Le32(head + f.tdef_num_idx);
  const uint32_t physical_count = Le32(head + f.tdef_num_real_idx);
  layout.used_pages = Le32(head + f.tdef_used_pages);
  // Counts are bounded by what the definition can hold.
  if (physical_count > bytes.size() / f.physical_index_size ||
      logical_count > bytes.size() / f.logical_index_size ||
      column_count > bytes.size() / f.column_entry_size) {
    file.Damaged("the table definition on page " + std::to_string(tdef_page) +
                 " declares impossible column or index counts");
  }

  // The count checks above come first because this product and the resizes below depend on the
  // stored counts.
  in.Seek(f.tdef_header_end + physical_count * f.real_idx_info_size);
  layout.columns.resize(column_count);
  for (ColumnLayout& column : layout.columns) {
    const uint8_t* e = in.Take(f.column_entry_size);
    column.raw_type = e[f.col_type];
    column.number = Le16(e + f.col_number);
    column.var_index = Le16(e + f.col_var_index);
    column.fixed_offset = Le16(e + f.col_fixed_offset);
    column.length = Le16(e + f.col_length);
    column.flags = e[f.col_flags];
    column.ext_flags = f.jet3 ? 0 : e[f.col_ext_flags];
    column.fixed = (column.flags & kFlagFixed) != 0;
    column.precision = e[f.col_precision];
    column.scale = e[f.col_scale];
    // Jet 3 entries have no extended flags, and earlier versions than 3 do not treat these bits as
    // a calculated marker.
    column.calculated = !f.jet3 && f.version >= 3 && (column.ext_flags & kExtFlagCalculated) != 0;
    if (f.jet3) column.code_page = Le16(e + f.col_code_page);
    column.complex_id = Le32(e + f.col_complex_id);

    FieldDef& def = column.def;
    def.column_number = column.number;
    def.fixed_length = column.fixed;
    if (column.raw_type == kColNumeric && (column.precision > 28 || column.scale > 28)) {
      file.Damaged("a Decimal column of the table definition on page " + std::to_string(tdef_page) +
                   " declares precision " + std::to_string(column.precision) + " and scale " +
                   std::to_string(column.scale));
    }
    // Has to follow the assignments above, since size and precision are derived from them.
    SetColumnType(f, column, column.raw_type);
    def.attributes = column.fixed ? 1 : 2;  // dbFixedField / dbVariableField
    if (column.raw_type == kColMemo && (column.flags & kFlagHyperlink) != 0) {
      def.attributes |= 32768;  // dbHyperlinkField
    }
    if ((column.raw_type == kColLong && (column.flags & kFlagAutoLong) != 0) ||
        (column.raw_type == kColGuid && (column.flags & kFlagAutoGuid) != 0)) {
      def.attributes |= dbAutoIncrField;
    }
  }
  // Names are stored after all the entries, in entry order, so they need a second pass.
  for (ColumnLayout& column : layout.columns) column.def.name = in.Name();

  layout.physical_indexes.resize(physical_count);
  for (PhysicalIndex& index : layout.physical_indexes) {
    const uint8_t* e = in.Take(f.physical_index_size);
    const uint8_t* slot = e + f.physical_index_lead;
    for (int k = 0; k < kIndexKeySlots; ++k, slot += 3) {
      const uint16_t number = Le16(slot);
      // An unused slot is skipped rather than ending the loop, so keys behind a gap are still
      // found.
      if (number == 0xFFFF) continue;
      // A clear low bit means descending order.
      index.keys.push_back({number, (slot[2] & 0x01) == 0});
    }
    // The ten 3-byte slots take 30 bytes, so the root page number sits 4 bytes behind them.
    index.root_page = Le32(e + f.physical_index_lead + 34);
    index.flags = e[f.physical_index_flags];
  }
  layout.logical_indexes.resize(logical_count);
  for (LogicalIndex& index : layout.logical_indexes) {
    // The cursor moves by the whole entry; the lead only shifts the pointer used for the fields.
    const uint8_t* e = in.Take(f.logical_index_size) + f.logical_index_lead;
    index.index_number = Le32(e);
    index.data_number = Le32(e + 4);
    index.type = e[19];
  }
  for (LogicalIndex& index : layout.logical_indexes) index.name = in.Name();
  return layout;
}

// Several logical indexes can share one physical index, which holds the keys and flags. Primary
// use is therefore collected in a first pass: if two logical indexes point to data 0 and only the
// second is primary, both come out unique but only the second is marked primary.
std::vector<IndexDef> BuildIndexes(const TableLayout& layout) {
  std::vector<bool> backs_primary(layout.physical_indexes.size(), false);
  for (const LogicalIndex& logical : layout.logical_indexes) {
    if (logical.type == 1 && logical.data_number < backs_primary.size()) {
      backs_primary[logical.data_number] = true;
    }
  }
  // Key columns by number (the first column of a number, as stored): a
  // damaged definition can declare tens of thousands of columns and
  // indexes, which a search per key would multiply.
  std::unordered_map<int, const ColumnLayout*> column_by_number;
  for (const ColumnLayout& column : layout.columns) column_by_number.emplace(column.number, &column);
  std::vector<IndexDef> indexes;
  indexes.reserve(layout.logical_indexes.size());
  for (const LogicalIndex& logical : layout.logical_indexes) {
    IndexDef def;
    def.name = logical.name;
    def.primary = logical.type == 1;
    def.foreign = logical.type == 2;
    // A logical index with an out-of-range data number is still listed, with its name and type but
    // no fields.
    if (logical.data_number < layout.physical_indexes.size()) {
      const PhysicalIndex& data = layout.physical_indexes[logical.data_number];
      def.unique = backs_primary[logical.data_number] || (data.flags & 0x01) != 0;
      def.ignore_nulls = (data.flags & 0x02) != 0;
      def.required = (data.flags & 0x08) != 0;
      for (const PhysicalIndex::Key& key : data.keys) {
        const auto found = column_by_number.find(key.column_number);
        // A key whose column number matches no column is left out; the remaining fields keep their
        // slot order.
        if (found != column_by_number.end()) {
          def.fields.push_back({found->second->def.name, key.descending});
        }
      }
    }
    indexes.push_back(std::move(def));
  }
  return indexes;
}

}  // namespace mivo::source::jet
