#include "engine/identifiers.h"

namespace mivo::engine {

// TEMPORARY stand-in until name conversion lands: the source name unchanged.
std::u16string ConvertIdentifier(RunContext& run, std::u16string_view name) {
  (void)run;
  return std::u16string(name);
}

}  // namespace mivo::engine
