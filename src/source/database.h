#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/source_error.h"
#include "source/value.h"

namespace mivo::source {

// A field of a table definition, as the classic object model shows it.
struct FieldDef {
  std::u16string name;
  int type = dbText;            // DaoType, or a code outside 1-23 for newer kinds
  int32_t size = 0;             // Text: characters
  int32_t attributes = 0;       // dbAutoIncrField marks an auto-number
  bool required = false;
  std::u16string default_value;   // "" when unset
  std::u16string validation_rule; // "" when unset
  std::u16string validation_text; // "" when unset
  bool allow_zero_length = false;
  std::u16string description;
  // Storage details, for readers and the reference comparison.
  int column_number = 0;
  uint8_t precision = 0;  // Decimal
  uint8_t scale = 0;      // Decimal
  bool fixed_length = false;
};

struct IndexField {
  std::u16string name;
  bool descending = false;
};

struct IndexDef {
  std::u16string name;
  bool primary = false;
  bool unique = false;
  bool foreign = false;
  bool ignore_nulls = false;
  bool required = false;
  std::vector<IndexField> fields;  // key order
};

struct TableDef {
  std::u16string name;
  bool system = false;
  bool linked = false;
  std::u16string description;
  std::vector<FieldDef> fields;    // design order
  std::vector<IndexDef> indexes;   // stored order
};

// A forward-only record set over every record of one table.
class Recordset {
 public:
  virtual ~Recordset() = default;

  // Moves to the next record (the first one on the first call); false when
  // there is none left.
  virtual bool MoveNext() = 0;

  virtual int FieldCount() const = 0;
  virtual int FieldType(int position) const = 0;

  // The current record's value at `position`. Views inside the value stay
  // valid until the next MoveNext.
  virtual Value GetValue(int position) = 0;

  // Reads a chunked Text / Binary value of the current record piece by
  // piece, in order. Pieces may split a surrogate pair.
  virtual void ReadLongText(int position,
                            const std::function<void(std::u16string_view)>& piece) = 0;
  virtual void ReadLongBinary(int position,
                              const std::function<void(std::span<const uint8_t>)>& piece) = 0;
};

// An open source database (read-only).
class Database {
 public:
  virtual ~Database() = default;

  // Table definitions in catalogue order, system tables included.
  virtual int TableCount() const = 0;
  virtual const std::u16string& TableName(int position) const = 0;
  // The whole definition; read on first use, may throw SourceError.
  virtual const TableDef& Table(int position) = 0;

  // Opens the records of the table with this exact name.
  virtual std::unique_ptr<Recordset> OpenRecordset(const std::u16string& table_name) = 0;
};

struct OpenOptions {
  std::string password;  // Jet database password, "" for none
};

// Opens a Jet/ACE file (.mdb, .mde, .accdb) read-only with mivo's own reader.
std::unique_ptr<Database> OpenJetDatabase(const std::string& path, const OpenOptions& options);

}  // namespace mivo::source
