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

}  // namespace mivo::engine
