#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mivo::source {

// The classic DAO type codes of Field.Type.
enum DaoType : int {
  dbBoolean = 1,
  dbByte = 2,
  dbInteger = 3,
  dbLong = 4,
  dbCurrency = 5,
  dbSingle = 6,
  dbDouble = 7,
  dbDate = 8,
  dbBinary = 9,
  dbText = 10,
  dbLongBinary = 11,
  dbMemo = 12,
  dbGUID = 15,
  dbBigInt = 16,
  dbVarBinary = 17,
  dbChar = 18,
  dbNumeric = 19,
  dbDecimal = 20,
  dbFloat = 21,
  dbTime = 22,
  dbTimeStamp = 23,
};

// Field.Attributes bit of an auto-number field.
constexpr int32_t dbAutoIncrField = 16;

enum class ValueKind : uint8_t {
  Null,
  Boolean,
  Byte,
  Integer,
  Long,
  BigInt,
  Currency,
  Decimal,
  Single,
  Double,
  Date,
  Text,
  Binary,
  Guid,
};

// An exact decimal: (-1)^negative * magnitude / 10^scale, magnitude 96 bits.
struct DecimalValue {
  bool negative = false;
  uint8_t scale = 0;
  uint32_t hi = 0;   // most significant 32 bits
  uint32_t mid = 0;
  uint32_t lo = 0;   // least significant 32 bits
};

// A GUID in its display order: Data1, Data2, Data3 as numbers, Data4 as bytes.
struct GuidValue {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

// One value of a record. Text and Binary point into memory owned by the
// record set; the views stay valid until the record set moves on. A value
// too long to hand over whole is `chunked`: its text/bytes are empty and the
// caller reads it with Recordset::ReadLongText / ReadLongBinary.
struct Value {
  ValueKind kind = ValueKind::Null;
  union {
    bool boolean;
    uint8_t byte;
    int16_t integer;
    int32_t long_integer;
    int64_t big_int;
    int64_t currency;  // ten-thousandths
    float single;
    double dbl;
    double date;  // the stored day number: days since 1899-12-30
    DecimalValue decimal;
    GuidValue guid;
  };
  std::u16string_view text;          // Text: UTF-16, every code unit kept
  std::span<const uint8_t> bytes;    // Binary
  bool chunked = false;
  uint64_t long_length = 0;          // chunked: length in code units / bytes

  Value() : big_int(0) {}
  bool IsNull() const { return kind == ValueKind::Null; }
};

}  // namespace mivo::source
