#pragma once

#include <string>
#include <string_view>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// The destination type text of one field. May warn; raises error 5 for a
// type the destination cannot hold at all, or an unknown DB_ENGINE.
std::u16string ColumnTypeText(RunContext& run, const source::FieldDef& field,
                              std::u16string_view converted_field_name);

}  // namespace mivo::engine
