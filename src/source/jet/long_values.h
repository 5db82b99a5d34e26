#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "source/jet/jet_file.h"

namespace mivo::source::jet {

// The 12-byte field a Memo / OLE column keeps in the row: a 4-byte length
// whose top two bits give where the data is (0x80 inline after the field,
// 0x40 one row on an LVAL page, 0x00 a chain of LVAL rows), then a row
// pointer (row byte, 3-byte page).
struct LongValueRef {
  enum class Kind : uint8_t { Inline, SingleRow, Chain };
  Kind kind = Kind::Inline;
  uint32_t length = 0;
  uint32_t pointer = 0;                   // row in the low byte, page above
  const uint8_t* inline_bytes = nullptr;  // Inline: into the row copy
};

constexpr size_t kLongValueFieldSize = 12;

// Parses the field bytes of a long value; throws when they are inconsistent.
LongValueRef ParseLongValue(JetFile& file, const uint8_t* field, size_t field_length);

// Calls `piece(bytes, length)` for each piece of the value in order; the
// pieces add up to exactly ref.length bytes, or SourceError is thrown.
using PieceSink = void (*)(void* context, const uint8_t* bytes, size_t length);
void ReadLongValue(JetFile& file, const LongValueRef& ref, PieceSink sink, void* context);

template <typename F>
void ForEachLongValuePiece(JetFile& file, const LongValueRef& ref, F&& piece) {
  ReadLongValue(
      file, ref,
      [](void* context, const uint8_t* bytes, size_t length) {
        (*static_cast<std::remove_reference_t<F>*>(context))(bytes, length);
      },
      &piece);
}

}  // namespace mivo::source::jet
