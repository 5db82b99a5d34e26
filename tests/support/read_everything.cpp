/*
 * Walks a database from its catalogue down to each value of its local user tables and discards
 * what it reads, so that only a SourceError matters; the first one ends the walk and becomes the
 * result.
 */
#include "support/read_everything.h"

#include <memory>

namespace mivo::testing {

std::string ReadEverything(const std::string& path, const source::OpenOptions& options) {
  try {
    std::unique_ptr<source::Database> database = source::OpenJetDatabase(path, options);
    for (int t = 0; t < database->TableCount(); ++t) {
      const source::TableDef& def = database->Table(t);
      if (def.system || def.linked) continue;
      std::unique_ptr<source::Recordset> records = database->OpenRecordset(def.name);
      while (records->MoveNext()) {
        for (int f = 0; f < records->FieldCount(); ++f) {
          source::Value value = records->GetValue(f);
          // GetValue has already read a short value; a chunked one must be streamed to touch its
          // remaining data.
          if (!value.chunked) continue;
          if (value.kind == source::ValueKind::Text) {
            records->ReadLongText(f, [](std::u16string_view) {});
          } else {
            records->ReadLongBinary(f, [](std::span<const uint8_t>) {});
          }
        }
      }
    }
    return "";
  } catch (const source::SourceError& error) {
    return error.what();
  }
}

}  // namespace mivo::testing
