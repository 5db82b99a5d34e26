#pragma once

#include <string>
#include <string_view>

#include "engine/settings.h"

namespace mivo::engine {

// Escapes a text for a quoted SQL literal; line breaks become LINE_BREAK_TEXT.
std::u16string EscapeTextLiteral(const RunSettings& settings, std::u16string_view text);
// Escapes a binary value's characters (one per byte), CR and LF included.
std::u16string EscapeBinaryLiteral(std::u16string_view text);
// Every "," becomes ".".
std::u16string NormalizeDecimalPoint(std::u16string_view text);

}  // namespace mivo::engine
