#pragma once

#include <string_view>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// Writes a table's primary key and indexes into the add script: clauses for
// MySQL and PostgreSQL (last line left open), CREATE INDEX lines for mSQL v2,
// nothing for mSQL v1.
void ExportIndexes(RunContext& run, const source::TableDef& table,
                   std::u16string_view converted_table_name);

}  // namespace mivo::engine
