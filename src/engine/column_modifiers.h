#pragma once

#include <string>
#include <string_view>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// Appends auto-increment / NOT NULL, DEFAULT, the PostgreSQL check comment
// and the mSQL v1 PRIMARY KEY to a column's type text.
std::u16string AddColumnModifiers(RunContext& run, std::u16string definition,
                                  const source::TableDef& table, const source::FieldDef& field,
                                  std::u16string_view converted_field_name,
                                  std::u16string_view converted_table_name);

}  // namespace mivo::engine
