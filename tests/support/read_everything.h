#pragma once

#include <string>

#include "source/database.h"

namespace mivo::testing {

// Reads what a conversion reads: the catalogue, every table definition and
// every value of every user table, long values piece by piece. Returns ""
// when all of it reads, else the SourceError's description.
std::string ReadEverything(const std::string& path, const source::OpenOptions& options = {});

}  // namespace mivo::testing
