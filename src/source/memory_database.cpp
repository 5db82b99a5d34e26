/*
 * Serves tables held in memory through the Database and Recordset interfaces. The MemoryCell
 * factories build the cells, AddTable stores a table, and OpenRecordset returns a forward-only
 * cursor that reads the stored rows in place. GetValue hands out short text and binary directly
 * and marks longer values as chunked; the caller then fetches those with ReadLongText or
 * ReadLongBinary.
 */
#include "source/memory_database.h"

#include <algorithm>

namespace mivo::source {

namespace {

// `assign` sets the one payload member that belongs to `kind`; the two must match, as nothing here
// checks them.
MemoryCell Scalar(ValueKind kind, auto assign) {
  MemoryCell cell;
  cell.value.kind = kind;
  assign(cell.value);
  return cell;
}

class MemoryRecordset : public Recordset {
 public:
  MemoryRecordset(const MemoryTable& table, size_t chunk_threshold, size_t chunk_size)
      : table_(table), chunk_threshold_(chunk_threshold), chunk_size_(chunk_size) {}

  bool MoveNext() override {
    // The cursor starts before the first row, so MoveNext must succeed before any cell is read.
    // Past the end current_ is cleared, and Cell throws again.
    if (next_ >= table_.rows.size()) {
      current_ = nullptr;
      return false;
    }
    current_ = &table_.rows[next_++];
    return true;
  }

  int FieldCount() const override { return static_cast<int>(table_.def.fields.size()); }
  int FieldType(int position) const override { return table_.def.fields.at(position).type; }

  Value GetValue(int position) override {
    const MemoryCell& cell = Cell(position);
    Value value = cell.value;
    if (value.kind == ValueKind::Text) {
      // Only sizes above the threshold are chunked: with a threshold of 10, ten code units come
      // back whole and eleven give just the length. Text counts UTF-16 units, binary counts bytes.
      if (cell.text.size() > chunk_threshold_) {
        value.chunked = true;
        value.long_length = cell.text.size();
      } else {
        value.text = cell.text;
      }
    } else if (value.kind == ValueKind::Binary) {
      if (cell.bytes.size() > chunk_threshold_) {
        value.chunked = true;
        value.long_length = cell.bytes.size();
      } else {
        value.bytes = cell.bytes;
      }
    }
    return value;
  }

  void ReadLongText(int position,
                    const std::function<void(std::u16string_view)>& piece) override {
    std::u16string_view text = Cell(position).text;
    // Pieces are cut by code unit, so a surrogate pair can be split between two calls. An empty
    // text makes no call at all.
    for (size_t at = 0; at < text.size(); at += chunk_size_) {
      piece(text.substr(at, chunk_size_));
    }
  }

  void ReadLongBinary(int position,
                      const std::function<void(std::span<const uint8_t>)>& piece) override {
    std::span<const uint8_t> bytes = Cell(position).bytes;
    for (size_t at = 0; at < bytes.size(); at += chunk_size_) {
      // Unlike substr, subspan does not clamp its count, so the last piece needs the min: 10 bytes
      // in chunks of 4 arrive as 4, 4 and 2.
      piece(bytes.subspan(at, std::min(chunk_size_, bytes.size() - at)));
    }
  }

 private:
  const MemoryCell& Cell(int position) const {
    if (current_ == nullptr) throw SourceError("in-memory database: no current record");
    return current_->at(position);
  }

  // Held by reference: the table must stay in place, with its rows unchanged, while the recordset
  // is in use.
  const MemoryTable& table_;
  size_t chunk_threshold_;
  size_t chunk_size_;
  size_t next_ = 0;
  const std::vector<MemoryCell>* current_ = nullptr;
};

}  // namespace

// Sets no kind, so it relies on the one a default Value starts with.
MemoryCell MemoryCell::Null() { return MemoryCell{}; }
MemoryCell MemoryCell::Boolean(bool v) {
  return Scalar(ValueKind::Boolean, [&](Value& x) { x.boolean = v; });
}
MemoryCell MemoryCell::Byte(uint8_t v) {
  return Scalar(ValueKind::Byte, [&](Value& x) { x.byte = v; });
}
MemoryCell MemoryCell::Integer(int16_t v) {
  return Scalar(ValueKind::Integer, [&](Value& x) { x.integer = v; });
}
MemoryCell MemoryCell::Long(int32_t v) {
  return Scalar(ValueKind::Long, [&](Value& x) { x.long_integer = v; });
}
MemoryCell MemoryCell::BigInt(int64_t v) {
  return Scalar(ValueKind::BigInt, [&](Value& x) { x.big_int = v; });
}
MemoryCell MemoryCell::Currency(int64_t v) {
  // The amount is in ten-thousandths: 12345 stands for 1.2345.
  return Scalar(ValueKind::Currency, [&](Value& x) { x.currency = v; });
}
MemoryCell MemoryCell::Decimal(DecimalValue v) {
  return Scalar(ValueKind::Decimal, [&](Value& x) { x.decimal = v; });
}
MemoryCell MemoryCell::Single(float v) {
  return Scalar(ValueKind::Single, [&](Value& x) { x.single = v; });
}
MemoryCell MemoryCell::Double(double v) {
  return Scalar(ValueKind::Double, [&](Value& x) { x.dbl = v; });
}
MemoryCell MemoryCell::Date(double v) {
  return Scalar(ValueKind::Date, [&](Value& x) { x.date = v; });
}
MemoryCell MemoryCell::Guid(GuidValue v) {
  return Scalar(ValueKind::Guid, [&](Value& x) { x.guid = v; });
}
MemoryCell MemoryCell::Text(std::u16string v) {
  MemoryCell cell;
  cell.value.kind = ValueKind::Text;
  cell.text = std::move(v);
  return cell;
}
MemoryCell MemoryCell::Binary(std::vector<uint8_t> v) {
  MemoryCell cell;
  cell.value.kind = ValueKind::Binary;
  cell.bytes = std::move(v);
  return cell;
}

MemoryTable& MemoryDatabase::AddTable(TableDef def) {
  tables_.push_back(MemoryTable{std::move(def), {}});
  // The reference points into a vector, so a later AddTable may invalidate it, along with
  // recordsets already open.
  return tables_.back();
}

int MemoryDatabase::TableCount() const { return static_cast<int>(tables_.size()); }

const std::u16string& MemoryDatabase::TableName(int position) const {
  return tables_.at(position).def.name;
}

const TableDef& MemoryDatabase::Table(int position) { return tables_.at(position).def; }

std::unique_ptr<Recordset> MemoryDatabase::OpenRecordset(const std::u16string& table_name) {
  for (const MemoryTable& table : tables_) {
    if (table.def.name == table_name) {
      // The chunk settings are copied here, so set_chunking affects only recordsets opened later.
      // Names compare exactly, case included, and the first of two equal names wins.
      return std::make_unique<MemoryRecordset>(table, chunk_threshold_, chunk_size_);
    }
  }
  throw SourceError("in-memory database: no table of that name");
}

}  // namespace mivo::source
