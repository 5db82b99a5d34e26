#include "engine/column_types.h"

namespace mivo::engine {

// TEMPORARY stand-in until column types land: an empty type text.
std::u16string ColumnTypeText(RunContext& run, const source::FieldDef& field,
                              std::u16string_view converted_field_name) {
  (void)run;
  (void)field;
  (void)converted_field_name;
  return std::u16string();
}

}  // namespace mivo::engine
