#pragma once

#include <string>
#include <string_view>

namespace mivo {

// Appends one code point as UTF-8.
void AppendUtf8(char32_t code_point, std::string& out);
// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 -> UTF-16; an invalid byte becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);

}  // namespace mivo
