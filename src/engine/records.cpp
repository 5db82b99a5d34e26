#include "engine/records.h"

#include "engine/script_writer.h"

namespace mivo::engine {

// TEMPORARY stand-in until record export lands: only the no-data comment
// when the table is empty; records are not written yet.
void ExportRecords(RunContext& run, source::Database& database,
                   const std::u16string& source_table_name,
                   std::u16string_view converted_table_name,
                   std::u16string_view field_name_list) {
  (void)converted_table_name;
  (void)field_name_list;
  std::unique_ptr<source::Recordset> records = database.OpenRecordset(source_table_name);
  if (!records->MoveNext() && run.settings.EXPORT_COMMENTS) {
    run.add_script->WriteLine(run.settings.COMMENT_MARK + u" This table has no data");
  }
}

}  // namespace mivo::engine
