// bare_read FILE [--tables a,b] [--password P]
//
// Reads every value of every user table (or of the named tables) through the
// source layer, long values piece by piece, and prints the rows read, the
// time, rows per second and the peak resident memory.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "source/database.h"
#include "source/text_utf.h"

namespace {

using mivo::source::Value;
using mivo::source::ValueKind;

// Cuts the list at each comma. For "a,b" the first pass stores "a" and keeps "b", and the second
// finds no comma, stores "b" and empties the list. An empty list gives no names, a trailing comma
// adds none, and "a,,b" gives an empty name in the middle.
std::vector<std::u16string> SplitNames(std::string_view list) {
  std::vector<std::u16string> names;
  while (!list.empty()) {
    size_t comma = list.find(',');
    names.push_back(mivo::FromUtf8(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return names;
}

// Folds a value into a checksum, so that every value is really read.
uint64_t Touch(mivo::source::Recordset& records, int position, const Value& value) {
  switch (value.kind) {
    case ValueKind::Null:
      return 1;
    case ValueKind::Text: {
      // Adds the length and the first character, so "ab" gives 2 + 97 = 99. The test for empty
      // text keeps the index within bounds.
      if (!value.chunked) return value.text.size() + (value.text.empty() ? 0 : value.text[0]);
      uint64_t sum = 0;
      // A chunked value is not held in the Value itself, so it is read from the record set, which
      // must still stand on the same record. The first character of each piece is added, so the
      // sum also depends on where the pieces are cut.
      records.ReadLongText(position, [&](std::u16string_view piece) {
        sum += piece.size() + (piece.empty() ? 0 : piece[0]);
      });
      return sum;
    }
    case ValueKind::Binary: {
      if (!value.chunked) return value.bytes.size() + (value.bytes.empty() ? 0 : value.bytes[0]);
      uint64_t sum = 0;
      records.ReadLongBinary(position, [&](std::span<const uint8_t> piece) {
        sum += piece.size() + (piece.empty() ? 0 : piece[0]);
      });
      return sum;
    }
    case ValueKind::Decimal:
      return value.decimal.lo ^ value.decimal.hi;
    case ValueKind::Guid:
      return value.guid.data1;
    default:
      return static_cast<uint64_t>(value.big_int);  // the widest scalar of the union
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_read FILE [--tables a,b] [--password P]\n");
    return 2;
  }
  std::string path = argv[1];
  std::vector<std::u16string> only;
  mivo::source::OpenOptions options;
  for (int i = 2; i < argc; ++i) {
    // An option given last, without its value, fails the i + 1 test and ends up as an unknown
    // argument.
    if (std::strcmp(argv[i], "--tables") == 0 && i + 1 < argc) {
      only = SplitNames(argv[++i]);
    } else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      options.password = argv[++i];
    } else {
      std::fprintf(stderr, "bare_read: unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  // The clock starts before the database is opened, so the seconds include opening it and reading
  // the table definitions.
  auto start = std::chrono::steady_clock::now();
  uint64_t rows = 0;
  uint64_t values = 0;
  uint64_t checksum = 0;
  try {
    std::unique_ptr<mivo::source::Database> database = mivo::source::OpenJetDatabase(path, options);
    for (int t = 0; t < database->TableCount(); ++t) {
      const mivo::source::TableDef& def = database->Table(t);
      // Without --tables, system and linked tables are left out. With it only the name counts, so
      // a system table can be read by naming it. The match is exact, including case.
      bool wanted = only.empty() ? !def.system && !def.linked
                                 : std::find(only.begin(), only.end(), def.name) != only.end();
      if (!wanted) continue;
      std::unique_ptr<mivo::source::Recordset> records = database->OpenRecordset(def.name);
      int fields = records->FieldCount();
      while (records->MoveNext()) {
        ++rows;
        // Touch runs before the next MoveNext, as chunked values need. The sum is unsigned and
        // wraps on overflow, and two runs over the same data can be compared by it.
        for (int f = 0; f < fields; ++f) checksum += Touch(*records, f, records->GetValue(f));
        values += static_cast<uint64_t>(fields);
      }
    }
  } catch (const mivo::source::SourceError& error) {
    // An error ends the whole run with status 1, and no partial figures are printed.
    std::fprintf(stderr, "bare_read: %s\n", error.what());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Linux gives ru_maxrss in kilobytes, hence the division by 1024 below. It is the peak over the
  // life of the process, not the current use.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "rows %llu  values %llu  seconds %.3f  rows/s %.0f  peak RSS %.1f MB  (checksum %llx)\n",
      static_cast<unsigned long long>(rows), static_cast<unsigned long long>(values), seconds,
      seconds > 0 ? static_cast<double>(rows) / seconds : 0.0,
      static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<unsigned long long>(checksum));
  return 0;
}
