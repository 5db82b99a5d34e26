/*
 * Turns stored Jet text bytes into UTF-16, appended to whatever the caller's string already holds.
 * DecodeText takes a whole value: Jet 3 bytes go through a code page table, plain UTF-16LE is
 * joined pair by pair, and only a value opening with FF FE is handed to a TextDecoder. For values
 * that arrive in pieces, the decoder carries its header progress, mode and half a code unit from
 * one Feed to the next, so Finish has to follow the last piece.
 */
#include "source/jet/text.h"

#include <cstring>

#include "source/jet/code_page_tables.h"

namespace mivo::source::jet {

namespace {

const CodePageTable& TableFor(uint16_t code_page) {
  // The search runs once, on first use. With no 1252 entry the first table stands in, so
  // kCodePageTables must not be empty.
  static const CodePageTable* kDefault = [] {
    for (const CodePageTable& table : kCodePageTables) {
      if (table.code_page == 1252) return &table;
    }
    return &kCodePageTables[0];
  }();
  if (code_page == 1252) return *kDefault;
  for (const CodePageTable& table : kCodePageTables) {
    if (table.code_page == code_page) return table;
  }
  return *kDefault;
}

}  // namespace

void DecodeCodePage(uint16_t code_page, const uint8_t* bytes, size_t length, std::u16string& out) {
  const CodePageTable& table = TableFor(code_page);
  const size_t base = out.size();
  out.resize(base + length);
  char16_t* target = out.data() + base;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    // The table covers only the upper half, so byte 0x80 reads high[0]; lower bytes are ASCII and
    // map to themselves.
    target[i] = b < 0x80 ? static_cast<char16_t>(b) : table.high[b - 0x80];
  }
}

void TextDecoder::Feed(const uint8_t* bytes, size_t length, std::u16string& out) {
  if (jet3_) {
    DecodeCodePage(code_page_, bytes, length, out);
    return;
  }
  size_t i = 0;
  // The FF FE marker of compressed text may itself be split across pieces.
  while (header_seen_ < 2 && i < length) {
    const uint8_t expected = header_seen_ == 0 ? 0xFF : 0xFE;
    if (bytes[i] == expected) {
      ++header_seen_;
      ++i;
      if (header_seen_ == 2) {
        compressed_ = true;
        one_byte_mode_ = true;
      }
      continue;
    }
    // Not compressed: the marker bytes seen so far were text.
    const int seen = header_seen_;
    header_seen_ = 2;
    // The FF held back as a possible marker becomes the low half of the first unit: FF 41 decodes
    // to U+41FF.
    if (seen == 1) {
      has_pending_ = true;
      pending_ = 0xFF;
    }
  }
  if (!compressed_) {
    // An earlier piece ended in mid-unit. Its low byte must be joined first, or the pairs below
    // would be read one byte out of step.
    if (has_pending_ && i < length) {
      out.push_back(static_cast<char16_t>(pending_ | (bytes[i] << 8)));
      has_pending_ = false;
      ++i;
    }
    const size_t pairs = (length - i) / 2;
    const size_t base = out.size();
    out.resize(base + pairs);
    char16_t* target = out.data() + base;
    for (size_t k = 0; k < pairs; ++k, i += 2) {
      target[k] = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    if (i < length) {
      has_pending_ = true;
      pending_ = bytes[i];
    }
    return;
  }
  for (; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (one_byte_mode_ && b != 0) {
      // A run of one-byte characters up to the next mode switch.
      const void* zero = std::memchr(bytes + i, 0, length - i);
      const size_t end =
          zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : length;
      const size_t base = out.size();
      out.resize(base + (end - i));
      char16_t* target = out.data() + base;
      for (size_t k = i; k < end; ++k) *target++ = static_cast<char16_t>(bytes[k]);
      // The loop's ++i then lands on the zero byte, which toggles the mode, or on length if there
      // was none.
      i = end - 1;
      continue;
    }
    if (b == 0) {
      // A switch arriving while a low byte waits means its high byte never came, so the half unit
      // becomes U+FFFD.
      if (has_pending_) {
        out.push_back(u'\uFFFD');
        has_pending_ = false;
      }
      one_byte_mode_ = !one_byte_mode_;
    } else if (one_byte_mode_) {
      out.push_back(static_cast<char16_t>(b));
    } else if (has_pending_) {
      out.push_back(static_cast<char16_t>(pending_ | (b << 8)));
      has_pending_ = false;
    } else {
      has_pending_ = true;
      pending_ = b;
    }
  }
}

void TextDecoder::Finish(std::u16string& out) {
  if (!jet3_ && header_seen_ == 1) {
    // A lone FF byte: half a code unit.
    header_seen_ = 2;
    has_pending_ = true;
  }
  if (has_pending_) out.push_back(u'\uFFFD');
  has_pending_ = false;
}

void DecodeText(bool jet3, uint16_t code_page, const uint8_t* bytes, size_t length,
                std::u16string& out) {
  if (jet3) {
    DecodeCodePage(code_page, bytes, length, out);
    return;
  }
  // A lone FF also takes this branch: no pairs, then one U+FFFD, as Feed and Finish would give.
  if (length < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
    // Plain UTF-16LE, the common case.
    const size_t pairs = length / 2;
    const size_t base = out.size();
    out.resize(base + pairs);
    char16_t* target = out.data() + base;
    for (size_t k = 0; k < pairs; ++k) {
      target[k] = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    }
    if (length % 2 != 0) out.push_back(u'\uFFFD');
    return;
  }
  TextDecoder decoder(false, code_page);
  decoder.Feed(bytes, length, out);
  decoder.Finish(out);
}

}  // namespace mivo::source::jet
