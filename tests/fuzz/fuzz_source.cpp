// Reads every table, field, index and value of an arbitrary file through the
// source layer. Anything but a clean read or a SourceError is a finding.
#include <cstdint>

#include "fuzz_common.h"
#include "source/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mivo::fuzz::InputFile input(data, size);
  if (!input.ok()) return 0;
  try {
    // The password of the protected fixtures, so that the fuzzer gets past
    // their header; files without a password ignore it.
    mivo::source::OpenOptions options;
    options.password = "password";
    std::unique_ptr<mivo::source::Database> database =
        mivo::source::OpenJetDatabase(input.path(), options);
    uint64_t checksum = 0;
    for (int t = 0; t < database->TableCount(); ++t) {
      const mivo::source::TableDef& table = database->Table(t);
      if (table.system || table.linked) continue;
      std::unique_ptr<mivo::source::Recordset> records = database->OpenRecordset(table.name);
      while (records->MoveNext()) {
        for (int f = 0; f < records->FieldCount(); ++f) {
          mivo::source::Value value = records->GetValue(f);
          if (value.chunked && value.kind == mivo::source::ValueKind::Text) {
            records->ReadLongText(f, [&](std::u16string_view piece) { checksum += piece.size(); });
          } else if (value.chunked) {
            records->ReadLongBinary(
                f, [&](std::span<const uint8_t> piece) { checksum += piece.size(); });
          } else {
            checksum += value.text.size() + value.bytes.size();
          }
        }
      }
    }
    return checksum == 1 ? 0 : 0;
  } catch (const mivo::source::SourceError&) {
    return 0;
  }
}
