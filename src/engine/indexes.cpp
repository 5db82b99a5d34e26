#include "engine/indexes.h"

namespace mivo::engine {

// TEMPORARY stand-in until keys and indexes land: nothing is written.
void ExportIndexes(RunContext& run, const source::TableDef& table,
                   std::u16string_view converted_table_name) {
  (void)run;
  (void)table;
  (void)converted_table_name;
}

}  // namespace mivo::engine
