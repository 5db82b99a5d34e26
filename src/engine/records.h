#pragma once

#include <string>
#include <string_view>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// Writes one INSERT statement per record of the table into the add script,
// or the no-data comment. Reports progress and honours cancellation through
// the run's observer.
void ExportRecords(RunContext& run, source::Database& database,
                   const std::u16string& source_table_name,
                   std::u16string_view converted_table_name,
                   std::u16string_view field_name_list);

}  // namespace mivo::engine
