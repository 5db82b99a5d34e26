/*
 * Runs one query and hands out its records in forward order, turning each column into a Value as
 * the fetch list says. MoveNext steps to a record, GetValue fetches the columns up to the wanted
 * one, and ReadLongText or ReadLongBinary goes on with a value too long for one piece. Control
 * hangs on next_column_: the driver is read from left to right, and what was read stays in the
 * cells. Their buffers serve again for later records, so a view handed out lasts only until its
 * cell is filled anew.
 */
#include "source/odbc/odbc_recordset.h"

#include <cstring>
#include <limits>

#include "source/odbc/odbc_values.h"
#include "source/text_utf.h"

namespace mivo::source::odbc {

namespace {

// A long value is read in pieces of this many bytes; nothing more of it is
// ever held.
constexpr size_t kChunkBytes = 64 * 1024;
// 65536 / 2 - 1 = 32767 units; with the terminator the buffer takes exactly kChunkBytes.
constexpr size_t kChunkUnits = kChunkBytes / 2 - 1;  // UTF-16 units, less the terminator

// The current record's state of one field.
struct Cell {
  // Holds the kind and any fixed-size value. The views of Text and Binary are not kept here:
  // GetValue makes them from the buffers and length.
  Value value;
  // Text or Binary: the value, or its first piece when it is chunked.
  std::unique_ptr<char16_t[]> text;
  // Each buffer is made the first time its field needs it and then kept for later records.
  std::unique_ptr<uint8_t[]> bytes;
  std::unique_ptr<char[]> utf8;  // UTF-8 as the driver gives it
  size_t carry = 0;              // bytes of a sequence cut at a piece's end
  // Counts UTF-16 units for text and bytes for binary, and covers just the piece now in the
  // buffer.
  size_t length = 0;
  // A chunked value whose rest has not been read yet.
  bool pending = false;
};

// After opening it stands before the first record, so MoveNext must come before GetValue.
class OdbcRecordset : public Recordset {
 public:
  OdbcRecordset(std::shared_ptr<const Connection> connection, const TableDef& table,
                std::vector<FetchAs> fetch, std::u16string query)
      : statement_(std::move(connection)),
        table_name_(ToUtf8(table.name)),
        fetch_(std::move(fetch)),
        cells_(fetch_.size()),
        // SQLite's driver converts a whole value to UTF-16 again for every
        // piece; its UTF-8 comes in pieces as it is stored.
        utf8_text_(statement_.connection().dbms_name() == u"SQLite") {
    // The types and names are copied because the table definition is not held on to. fetch must
    // have one entry for each field, in the same order.
    for (const FieldDef& field : table.fields) {
      types_.push_back(field.type);
      field_names_.push_back(ToUtf8(field.name));
    }
    statement_.Check(SQLExecDirectW(statement_.handle(), WideArgument(query), SQL_NTS),
                     "opening the records of table '" + table_name_ + "'");
  }

  bool MoveNext() override {
    // Once the end is reached the driver is not asked again, and further calls keep returning
    // false.
    if (done_) return false;
    SQLRETURN result = SQLFetch(statement_.handle());
    if (result == SQL_NO_DATA) {
      done_ = true;
      on_record_ = false;
      return false;
    }
    statement_.Check(result, "reading the records of table '" + table_name_ + "'");
    on_record_ = true;
    // The cells still hold the last record's values; going back to 0 makes GetValue fetch them
    // anew before use.
    next_column_ = 0;
    // The unread rest of a long value is lost when the cursor moves, so it may no longer be asked
    // for.
    for (Cell& cell : cells_) cell.pending = false;
    return true;
  }

  int FieldCount() const override { return static_cast<int>(fetch_.size()); }
  int FieldType(int position) const override { return types_.at(static_cast<size_t>(position)); }

  // After MoveNext, GetValue(2) fetches fields 0, 1 and 2; a later GetValue(0) is answered from
  // its cell without the driver.
  Value GetValue(int position) override {
    const size_t at = CheckPosition(position);
    // SQLGetData reads the fields in increasing order; the ones before are
    // kept for a second look.
    while (next_column_ <= at) Fetch(next_column_++);
    Value value = cells_[at].value;
    // A chunked value gets no view, because its buffer holds only a part of it; the caller sees
    // the chunked mark and goes on with ReadLongText or ReadLongBinary.
    if (value.kind == ValueKind::Text && !value.chunked) {
      value.text = std::u16string_view(cells_[at].text.get(), cells_[at].length);
    } else if (value.kind == ValueKind::Binary && !value.chunked) {
      value.bytes = std::span<const uint8_t>(cells_[at].bytes.get(), cells_[at].length);
    }
    return value;
  }

  void ReadLongText(int position,
                    const std::function<void(std::u16string_view)>& piece) override {
    const size_t at = CheckPosition(position);
    Cell& cell = StartLong(at, ValueKind::Text);
    // Remembered, and pending cleared, before the first callback. If the callback throws, a second
    // call then fails in StartLong instead of going on from the middle of the value.
    bool more = cell.value.chunked;
    cell.pending = false;
    // The first piece is already in the buffer from Fetch. It is passed on even when empty, so an
    // empty text still gives one call.
    piece(std::u16string_view(cell.text.get(), cell.length));
    while (more) {
      more = ReadTextPiece(at, cell).more;
      // A piece can come out empty, for instance when the driver reports no more data; such a
      // piece is not passed on.
      if (cell.length > 0) piece(std::u16string_view(cell.text.get(), cell.length));
    }
  }

  void ReadLongBinary(int position,
                      const std::function<void(std::span<const uint8_t>)>& piece) override {
    const size_t at = CheckPosition(position);
    Cell& cell = StartLong(at, ValueKind::Binary);
    // A value that fitted into the buffer is complete there and can be read again as often as
    // wanted.
    if (!cell.value.chunked) {
      piece(std::span<const uint8_t>(cell.bytes.get(), cell.length));
      return;
    }
    cell.pending = false;
    piece(std::span<const uint8_t>(cell.bytes.get(), cell.length));
    for (;;) {
      SQLLEN indicator = 0;
      SQLRETURN result = SQLGetData(statement_.handle(), Column(at), SQL_C_BINARY,
                                    cell.bytes.get(), kChunkBytes, &indicator);
      if (result == SQL_NO_DATA) return;
      CheckRead(result, at);
      const bool last = result == SQL_SUCCESS;
      // The indicator is the length left before this call, not the number of bytes copied. A value
      // of 150000 bytes gives 65536 in Fetch; here the indicator is first 84464, capped to 65536,
      // then 18928, which comes with SQL_SUCCESS and ends the loop.
      size_t length = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > kChunkBytes
                          ? kChunkBytes
                          : static_cast<size_t>(indicator);
      piece(std::span<const uint8_t>(cell.bytes.get(), length));
      if (last) return;
    }
  }

 private:
  // ODBC counts result columns from 1, positions here start at 0.
  static SQLUSMALLINT Column(size_t at) { return static_cast<SQLUSMALLINT>(at + 1); }

  size_t CheckPosition(int position) const {
    if (!on_record_) Fail("reading a value with no current record");
    // The sign is tested before the cast, which would turn a negative position into a large one.
    if (position < 0 || static_cast<size_t>(position) >= fetch_.size()) {
      Fail("field position " + std::to_string(position) + " is out of range");
    }
    return static_cast<size_t>(position);
  }

  [[noreturn]] void Fail(const std::string& text) const {
    statement_.connection().FailWith("table '" + table_name_ + "': " + text);
  }

  std::string FieldWhat(size_t at) const {
    return "reading field '" + field_names_[at] + "' of table '" + table_name_ + "'";
  }

  void CheckRead(SQLRETURN result, size_t at) const { statement_.Check(result, FieldWhat(at)); }

  // The long value at `at`, ready for its remaining pieces.
  Cell& StartLong(size_t at, ValueKind kind) {
    // Fetches the field, and those before it, when the caller did not call GetValue first.
    if (next_column_ <= at) GetValue(static_cast<int>(at));
    Cell& cell = cells_[at];
    if (cell.value.kind != kind) Fail("field '" + field_names_[at] + "' holds no such value");
    // The driver goes on only with the column it read last. If field 3 is chunked and field 4 has
    // been fetched, next_column_ is 5 instead of 4 and the rest of field 3 is out of reach. Values
    // that are not chunked pass this test.
    if (cell.value.chunked && (!cell.pending || next_column_ != at + 1)) {
      Fail("the long value of field '" + field_names_[at] +
           "' can be read only once, before the fields after it");
    }
    return cell;
  }

  // Reads a fixed-size value; false when it is Null.
  bool FetchFixed(size_t at, SQLSMALLINT c_type, void* target, SQLLEN size) {
    SQLLEN indicator = 0;
    CheckRead(SQLGetData(statement_.handle(), Column(at), c_type, target, size, &indicator), at);
    // For Null the driver writes nothing to the target, so callers return at once and leave the
    // cell's fresh Value as it is.
    return indicator != SQL_NULL_DATA;
  }

  // Reads the integer kinds as 64 bits and checks the range here, so that a value too large is
  // reported with its field instead of being cut. 300 in a Byte field fails with the range 0 to
  // 255.
  void FetchInteger(size_t at, Value& value, int64_t min, int64_t max, const char* kind_name) {
    SQLBIGINT number = 0;
    if (!FetchFixed(at, SQL_C_SBIGINT, &number, sizeof number)) return;
    if (number < min || number > max) {
      Fail("the value " + std::to_string(number) + " of field '" + field_names_[at] +
           "' does not fit a " + kind_name + " field (" + std::to_string(min) + " to " +
           std::to_string(max) + ")");
    }
    // The casts lose nothing, because Fetch passes the limits that belong to the same kind.
    switch (fetch_[at]) {
      case FetchAs::Byte:
        value.kind = ValueKind::Byte;
        value.byte = static_cast<uint8_t>(number);
        break;
      case FetchAs::Integer:
        value.kind = ValueKind::Integer;
        value.integer = static_cast<int16_t>(number);
        break;
      case FetchAs::Long:
        value.kind = ValueKind::Long;
        value.long_integer = static_cast<int32_t>(number);
        break;
      default:
        // Only BigInt gets here: Fetch calls this for four kinds, and the other three have their
        // own case.
        value.kind = ValueKind::BigInt;
        value.big_int = number;
        break;
    }
  }

  // Exact numbers travel as text: every driver gives it, and no digit is lost.
  void FetchExact(size_t at, Value& value) {
    char text[256];
    SQLLEN indicator = 0;
    CheckRead(SQLGetData(statement_.handle(), Column(at), SQL_C_CHAR, text, sizeof text,
                         &indicator),
              at);
    if (indicator == SQL_NULL_DATA) return;
    // Null is already dealt with, so a negative indicator means an unknown length. The terminator
    // needs one byte, so at most 255 characters fit; from 256 on the text was cut and its digits
    // cannot be used.
    if (indicator < 0 || static_cast<size_t>(indicator) >= sizeof text) {
      Fail("the value of field '" + field_names_[at] + "' is too long for a number");
    }
    std::string_view digits(text, static_cast<size_t>(indicator));
    if (fetch_[at] == FetchAs::Currency) {
      if (!ParseCurrencyText(digits, value.currency)) {
        Fail("the value " + std::string(digits) + " of field '" + field_names_[at] +
             "' does not fit a Currency field");
      }
      // The kind is set after the parse succeeded, so a failed one does not pass for a Currency
      // value.
      value.kind = ValueKind::Currency;
    } else {
      if (!ParseDecimalText(digits, value.decimal)) {
        Fail("the value " + std::string(digits) + " of field '" + field_names_[at] +
             "' does not fit a Decimal field (at most 28 decimals and 29 digits)");
      }
      value.kind = ValueKind::Decimal;
    }
  }

  // What ReadTextPiece tells besides the text itself; a default one, neither Null nor more, also
  // stands for the end of the data.
  struct TextPiece {
    bool null = false;
    bool more = false;     // the value goes on after this piece
    SQLLEN indicator = 0;  // the driver's length of what was left before it
  };

  // Reads the next piece of the text at `at` into cell.text / cell.length.
  TextPiece ReadTextPiece(size_t at, Cell& cell) {
    TextPiece piece;
    if (!cell.text) cell.text = std::make_unique<char16_t[]>(kChunkUnits + 1);
    if (!utf8_text_) {
      SQLRETURN result = SQLGetData(statement_.handle(), Column(at), SQL_C_WCHAR, cell.text.get(),
                                    kChunkBytes, &piece.indicator);
      // Cleared before the end test, so that a caller does not take the last piece for a new one.
      cell.length = 0;
      if (result == SQL_NO_DATA) return piece;
      CheckRead(result, at);
      if (piece.indicator == SQL_NULL_DATA) {
        piece.null = true;
        return piece;
      }
      // SQL_SUCCESS_WITH_INFO may also carry some other warning, so the length decides too. For
      // 40000 units the indicator is 80000 bytes: 40000 is above 32767, so 32767 units are taken
      // and more follows. The next call reports 14466 bytes, the last 7233 units.
      piece.more = result == SQL_SUCCESS_WITH_INFO &&
                   (piece.indicator == SQL_NO_TOTAL ||
                    static_cast<size_t>(piece.indicator) / 2 > kChunkUnits);
      cell.length = piece.more ? kChunkUnits : static_cast<size_t>(piece.indicator) / 2;
      return piece;
    }
    // UTF-8 pieces of at most kChunkUnits bytes decode into at most as many
    // units; a sequence cut at the end waits for the next piece.
    if (!cell.utf8) cell.utf8 = std::make_unique<char[]>(kChunkUnits + 1);
    char* const buffer = cell.utf8.get();
    // The driver writes behind the bytes carried over, and the room includes its terminator. With
    // 2 bytes carried, room is 32766, at most 32765 new bytes arrive, and the total stays at
    // 32767.
    const size_t room = kChunkUnits + 1 - cell.carry;
    SQLRETURN result = SQLGetData(statement_.handle(), Column(at), SQL_C_CHAR,
                                  buffer + cell.carry, static_cast<SQLLEN>(room), &piece.indicator);
    // Stays 0 at the end of the data, but bytes carried over are still decoded below.
    size_t got = 0;
    if (result != SQL_NO_DATA) {
      CheckRead(result, at);
      if (piece.indicator == SQL_NULL_DATA) {
        piece.null = true;
        cell.length = 0;
        return piece;
      }
      piece.more = result == SQL_SUCCESS_WITH_INFO &&
                   (piece.indicator == SQL_NO_TOTAL ||
                    static_cast<size_t>(piece.indicator) > room - 1);
      got = piece.more ? room - 1 : static_cast<size_t>(piece.indicator);
    }
    const size_t total = cell.carry + got;
    const size_t complete =
        piece.more ? CompleteUtf8Prefix(std::string_view(buffer, total)) : total;
    cell.length = DecodeUtf8(std::string_view(buffer, complete), cell.text.get());
    cell.carry = total - complete;
    // Must come after the decoding, as it overwrites the start of the buffer.
    std::memmove(buffer, buffer + complete, cell.carry);
    return piece;
  }

  void FetchText(size_t at, Cell& cell) {
    // A long text left half read in an earlier record may have bytes waiting here; they must not
    // get into this value.
    cell.carry = 0;
    TextPiece piece = ReadTextPiece(at, cell);
    if (piece.null) return;
    cell.value.kind = ValueKind::Text;
    if (piece.more) {
      cell.value.chunked = true;
      // The whole length when the driver tells it in UTF-16 units, else 0.
      cell.value.long_length = utf8_text_ || piece.indicator == SQL_NO_TOTAL
                                   ? 0
                                   : static_cast<uint64_t>(piece.indicator) / 2;
      cell.pending = true;
    }
  }

  void FetchBinary(size_t at, Cell& cell) {
    if (!cell.bytes) cell.bytes = std::make_unique<uint8_t[]>(kChunkBytes);
    SQLLEN indicator = 0;
    SQLRETURN result = SQLGetData(statement_.handle(), Column(at), SQL_C_BINARY, cell.bytes.get(),
                                  kChunkBytes, &indicator);
    CheckRead(result, at);
    if (indicator == SQL_NULL_DATA) return;
    cell.value.kind = ValueKind::Binary;
    // Binary data has no terminator, so a value of exactly 65536 bytes still fits and is not
    // chunked.
    const bool more = result == SQL_SUCCESS_WITH_INFO &&
                      (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > kChunkBytes);
    if (more) {
      cell.length = kChunkBytes;
      cell.value.chunked = true;
      cell.value.long_length = indicator == SQL_NO_TOTAL ? 0 : static_cast<uint64_t>(indicator);
      cell.pending = true;
    } else {
      cell.length = static_cast<size_t>(indicator);
    }
  }

  // Reads one field of the current record into its cell, called once for each field as
  // next_column_ passes it. The value is reset first, so the cases can return on Null without
  // clearing what the last record left.
  void Fetch(size_t at) {
    Cell& cell = cells_[at];
    cell.value = Value();
    cell.length = 0;
    Value& value = cell.value;
    switch (fetch_[at]) {
      case FetchAs::Boolean: {
        unsigned char bit = 0;
        if (!FetchFixed(at, SQL_C_BIT, &bit, sizeof bit)) return;
        value.kind = ValueKind::Boolean;
        value.boolean = bit != 0;
        return;
      }
      case FetchAs::Byte:
        return FetchInteger(at, value, 0, 255, "Byte");
      case FetchAs::Integer:
        return FetchInteger(at, value, std::numeric_limits<int16_t>::min(),
                            std::numeric_limits<int16_t>::max(), "Integer");
      case FetchAs::Long:
        return FetchInteger(at, value, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(), "Long Integer");
      case FetchAs::BigInt:
        return FetchInteger(at, value, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max(), "Big Integer");
      case FetchAs::Single: {
        float number = 0;
        if (!FetchFixed(at, SQL_C_FLOAT, &number, sizeof number)) return;
        value.kind = ValueKind::Single;
        value.single = number;
        return;
      }
      case FetchAs::Double: {
        double number = 0;
        if (!FetchFixed(at, SQL_C_DOUBLE, &number, sizeof number)) return;
        value.kind = ValueKind::Double;
        value.dbl = number;
        return;
      }
      case FetchAs::Currency:
      case FetchAs::Decimal:
        return FetchExact(at, value);
      case FetchAs::Date: {
        SQL_TIMESTAMP_STRUCT stamp = {};
        if (!FetchFixed(at, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp)) return;
        value.kind = ValueKind::Date;
        // The fraction of an SQL timestamp is in billionths of a second and is handed on in that
        // unit.
        value.date = CalendarToDayNumber(stamp.year, stamp.month, stamp.day, stamp.hour,
                                         stamp.minute, stamp.second, stamp.fraction);
        return;
      }
      case FetchAs::Time: {
        // A time alone lies on Jet's zero date, 1899-12-30.
        SQL_TIME_STRUCT time = {};
        if (!FetchFixed(at, SQL_C_TYPE_TIME, &time, sizeof time)) return;
        value.kind = ValueKind::Date;
        value.date = CalendarToDayNumber(1899, 12, 30, time.hour, time.minute, time.second, 0);
        return;
      }
      case FetchAs::Guid: {
        SQLGUID guid = {};
        if (!FetchFixed(at, SQL_C_GUID, &guid, sizeof guid)) return;
        value.kind = ValueKind::Guid;
        // Copied member by member, so the two structures need not have the same layout.
        value.guid.data1 = static_cast<uint32_t>(guid.Data1);
        value.guid.data2 = guid.Data2;
        value.guid.data3 = guid.Data3;
        std::memcpy(value.guid.data4, guid.Data4, sizeof value.guid.data4);
        return;
      }
      case FetchAs::Text:
        return FetchText(at, cell);
      case FetchAs::Binary:
        return FetchBinary(at, cell);
    }
  }

  // The order of these members matters, since they are initialised in it: cells_ takes its size
  // from fetch_, and utf8_text_ asks the connection of statement_.
  Statement statement_;
  std::string table_name_;
  std::vector<FetchAs> fetch_;
  std::vector<int> types_;
  std::vector<std::string> field_names_;
  std::vector<Cell> cells_;
  const bool utf8_text_;
  // The fields below this index have been read in the current record; cells from it on may hold
  // old values.
  size_t next_column_ = 0;
  // False before the first record and after the last, when CheckPosition refuses to read.
  bool on_record_ = false;
  bool done_ = false;
};

}  // namespace

// Runs the query at once, so a query the driver rejects fails here. Its columns must come in the
// order of table.fields and fetch, because they are matched by position alone.
std::unique_ptr<Recordset> OpenOdbcRecordset(std::shared_ptr<const Connection> connection,
                                             const TableDef& table, std::vector<FetchAs> fetch,
                                             std::u16string query) {
  return std::make_unique<OdbcRecordset>(std::move(connection), table, std::move(fetch),
                                         std::move(query));
}

}  // namespace mivo::source::odbc
