#pragma once

#include <string>
#include <string_view>

#include "engine/settings.h"

namespace mivo::engine {

// Converts a table, column or index name for the destination: white space
// replaced by SPACE_SUBSTITUTE, cut to IDENT_MAX_SIZE, MySQL reserved words
// wrapped in the keyword prefix and suffix. Raises error 5 (after a warning)
// when a reserved word cannot be changed.
std::u16string ConvertIdentifier(RunContext& run, std::u16string_view name);

}  // namespace mivo::engine
