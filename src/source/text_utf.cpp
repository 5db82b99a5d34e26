/*
 * Converts whole strings between UTF-16 and UTF-8. ToUtf8 joins surrogate pairs into code points
 * and hands each one to AppendUtf8, while FromUtf8 decodes, checks and splits them again. Neither
 * direction reports an error: bad input is replaced by U+FFFD and the scan goes on, so malformed
 * text does not survive a round trip.
 */
#include "source/text_utf.h"

namespace mivo {

// Does not check its argument: the caller must pass a code point up to U+10FFFF that is no
// surrogate. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i skips the
      // second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    size_t extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      extra = 0;
    }
    // Stray continuation bytes and leads from 0xF8 up have no extra bytes and are not ASCII, so
    // they are invalid.
    bool valid = b < 0x80 || extra > 0;
    if (extra > 0) {
      if (i + extra >= text.size() + 0 && i + extra > text.size() - 1 + 1) valid = false;
      for (size_t k = 1; valid && k <= extra; ++k) {
        if (i + k >= text.size()) {
          valid = false;
          break;
        }
        unsigned char cb = static_cast<unsigned char>(text[i + k]);
        if ((cb & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        c = (c << 6) | (cb & 0x3F);
      }
      // The smallest code point each length may encode, indexed by the number of extra bytes. C0
      // 80 decodes to 0, which is below 0x80 and refused as overlong.
      static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      if (valid && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) {
        valid = false;
      }
    }
    if (!valid) {
      out.push_back(u'\xFFFD');
      // Moves on by a single byte, so bytes that followed a broken lead are examined on their own.
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace mivo
