#pragma once

#include <memory>
#include <string>

#include "engine/settings.h"
#include "source/database.h"

namespace mivo::engine {

// Opens the run's source from DB_NAME and DB_CONNECT (a Jet-style connect
// string: ";"-separated KEY=value entries, an optional source-type prefix).
// Throws RunError. The PWD= entry is handed to the reader and never written
// into any error text.
std::unique_ptr<source::Database> OpenSource(const RunSettings& settings);

struct SourceOpenOptions {
  // An ODBC source lists its views beside its tables.
  bool odbc_views = false;
};
// The same with choices the window does not offer. An "ODBC;..." connect
// string opens the data source through the ODBC driver manager; DB_NAME is
// then ignored, as Jet ignores it.
std::unique_ptr<source::Database> OpenSource(const RunSettings& settings,
                                             const SourceOpenOptions& options);

}  // namespace mivo::engine
