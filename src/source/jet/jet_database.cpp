#include "source/database.h"

namespace mivo::source {

// TEMPORARY stand-in until the Jet reader lands.
std::unique_ptr<Database> OpenJetDatabase(const std::string& path, const OpenOptions& options) {
  (void)options;
  throw SourceError("'" + path + "': the Jet reader is not built yet");
}

}  // namespace mivo::source
