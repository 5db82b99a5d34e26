#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "source/database.h"

namespace mivo::source {

// A cell of an in-memory table. Text is UTF-16, Binary raw bytes; every other
// kind is carried as a Value (its views unused).
struct MemoryCell {
  Value value;                 // kind and scalar payload
  std::u16string text;         // for ValueKind::Text
  std::vector<uint8_t> bytes;  // for ValueKind::Binary

  static MemoryCell Null();
  static MemoryCell Boolean(bool v);
  static MemoryCell Byte(uint8_t v);
  static MemoryCell Integer(int16_t v);
  static MemoryCell Long(int32_t v);
  static MemoryCell BigInt(int64_t v);
  static MemoryCell Currency(int64_t ten_thousandths);
  static MemoryCell Decimal(DecimalValue v);
  static MemoryCell Single(float v);
  static MemoryCell Double(double v);
  static MemoryCell Date(double day_number);
  static MemoryCell Text(std::u16string v);
  static MemoryCell Binary(std::vector<uint8_t> v);
  static MemoryCell Guid(GuidValue v);
};

struct MemoryTable {
  TableDef def;
  std::vector<std::vector<MemoryCell>> rows;  // each row in field order
};

// A Database held in memory, for tests: any table, field, property, index
// and value, including type codes no file can hold. Text and binary values
// longer than `chunk_threshold` are handed out chunked, in pieces of
// `chunk_size`, to exercise the long-value path.
class MemoryDatabase : public Database {
 public:
  MemoryDatabase() = default;
  explicit MemoryDatabase(std::vector<MemoryTable> tables) : tables_(std::move(tables)) {}

  MemoryTable& AddTable(TableDef def);
  void set_chunking(size_t chunk_threshold, size_t chunk_size) {
    chunk_threshold_ = chunk_threshold;
    chunk_size_ = chunk_size;
  }

  int TableCount() const override;
  const std::u16string& TableName(int position) const override;
  const TableDef& Table(int position) override;
  std::unique_ptr<Recordset> OpenRecordset(const std::u16string& table_name) override;

 private:
  std::vector<MemoryTable> tables_;
  size_t chunk_threshold_ = SIZE_MAX;
  size_t chunk_size_ = 4096;
};

}  // namespace mivo::source
