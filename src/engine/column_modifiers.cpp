#include "engine/column_modifiers.h"

namespace mivo::engine {

// TEMPORARY stand-in until column modifiers land: the type text unchanged.
std::u16string AddColumnModifiers(RunContext& run, std::u16string definition,
                                  const source::TableDef& table, const source::FieldDef& field,
                                  std::u16string_view converted_field_name,
                                  std::u16string_view converted_table_name) {
  (void)run;
  (void)table;
  (void)field;
  (void)converted_field_name;
  (void)converted_table_name;
  return definition;
}

}  // namespace mivo::engine
