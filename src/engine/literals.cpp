#include "engine/literals.h"

namespace mivo::engine {

// TEMPORARY stand-ins until literal escaping lands.
std::u16string EscapeTextLiteral(const RunSettings& settings, std::u16string_view text) {
  (void)settings;
  return std::u16string(text);
}

std::u16string EscapeBinaryLiteral(std::u16string_view text) { return std::u16string(text); }

std::u16string NormalizeDecimalPoint(std::u16string_view text) { return std::u16string(text); }

}  // namespace mivo::engine
