#pragma once

#include <memory>
#include <string>
#include <vector>

#include "source/database.h"
#include "source/odbc/odbc_connection.h"
#include "source/odbc/odbc_types.h"

namespace mivo::source::odbc {

// Runs `query` (a SELECT of the table's fields in field order) and streams
// its rows. `fetch` tells for each field how SQLGetData reads it.
std::unique_ptr<Recordset> OpenOdbcRecordset(std::shared_ptr<const Connection> connection,
                                             const TableDef& table, std::vector<FetchAs> fetch,
                                             std::u16string query);

}  // namespace mivo::source::odbc
