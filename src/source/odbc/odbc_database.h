#pragma once

#include <memory>
#include <string>

#include "source/database.h"

namespace mivo::source {

struct OdbcOpenOptions {
  // List views beside the tables (SQLTables type VIEW).
  bool include_views = false;
};

// Opens an ODBC data source through the driver manager, read-only where the
// driver allows it. `connect_string` is what follows "ODBC;" in a Jet
// connect string ("DSN=name;UID=u;PWD=p" or "DRIVER={x};DATABASE=y"); it is
// handed to the driver as it is. Throws SourceError with the driver's
// diagnostics, never with the password.
std::unique_ptr<Database> OpenOdbcDatabase(std::u16string connect_string,
                                           const OdbcOpenOptions& options);

}  // namespace mivo::source
