#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mivo::source::jet {

// Appends single-byte text in a Windows code page (Jet 3). Unknown code pages
// decode as Windows-1252.
void DecodeCodePage(uint16_t code_page, const uint8_t* bytes, size_t length, std::u16string& out);

// Decodes Jet text value bytes piece by piece and appends UTF-16 to `out`.
// Jet 4 text is UTF-16LE, or "compressed" when it starts with FF FE: then a
// 0x00 byte toggles between one byte per character (U+00xx, the starting
// mode) and UTF-16LE. Jet 3 text is one byte per character in the code page.
// Pieces may split a character anywhere.
class TextDecoder {
 public:
  TextDecoder(bool jet3, uint16_t code_page) : jet3_(jet3), code_page_(code_page) {}
  void Feed(const uint8_t* bytes, size_t length, std::u16string& out);
  // Ends the value: a dangling half code unit becomes U+FFFD.
  void Finish(std::u16string& out);

 private:
  bool jet3_;
  uint16_t code_page_;
  int header_seen_ = 0;  // bytes of a possible FF FE header seen so far
  bool compressed_ = false;
  bool one_byte_mode_ = false;
  bool has_pending_ = false;  // first byte of a UTF-16 unit
  uint8_t pending_ = 0;
};

// Decodes a whole text value (see TextDecoder), appending to `out`.
void DecodeText(bool jet3, uint16_t code_page, const uint8_t* bytes, size_t length,
                std::u16string& out);

}  // namespace mivo::source::jet
