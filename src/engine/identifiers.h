#pragma once

#include <string>
#include <string_view>

#include "engine/settings.h"

namespace mivo::engine {

// Converts a table, column or index name for the destination: white space
// replaced by SPACE_SUBSTITUTE, cut to IDENT_MAX_SIZE, MySQL reserved words
// wrapped in the keyword prefix and suffix. Raises error 5 (after a warning)
// when a reserved word cannot be changed, and for a negative IDENT_MAX_SIZE.
//
// A result that is not an ordinary identifier (a letter or "_", then
// letters, digits and "_") is quoted: `name` on MySQL, "name" on PostgreSQL,
// the quote doubled inside. mSQL cannot quote names: there every other
// character becomes "_", with a warning. The empty name stays empty.
//
//   ConvertIdentifier(run, u"Order Details")  // "Order_Details" with "_"
//   ConvertIdentifier(run, u"Order")          // "_Order" on MySQL
std::u16string ConvertIdentifier(RunContext& run, std::u16string_view name);

// The same conversion for a field name that the table's column lines have
// already converted (key and index fields): same result, but the mSQL
// replacement warning is not given a second time.
std::u16string ReconvertIdentifier(RunContext& run, std::u16string_view name);

}  // namespace mivo::engine
