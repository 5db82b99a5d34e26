#include "engine/literals.h"

#include <array>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/script_writer.h"

namespace mivo::engine {

namespace {

// The letter after the backslash for each character that a literal escapes;
// 0 for characters written as they are. Only ASCII characters are escaped.
constexpr std::array<char, 128> kEscapeLetter = [] {
  std::array<char, 128> letters{};
  letters[0] = '0';
  letters[8] = 'b';
  letters['\t'] = 't';
  letters['\n'] = 'n';
  letters['\r'] = 'r';
  letters['"'] = '"';
  letters['\''] = '\'';
  letters['\\'] = '\\';
  return letters;
}();

// The same set as a test without a memory load: all but the backslash lie
// below 64.
constexpr uint64_t kEscapedBelow64 = [] {
  uint64_t mask = 0;
  for (unsigned c = 0; c < 64; ++c) {
    if (kEscapeLetter[c] != 0) mask |= uint64_t{1} << c;
  }
  return mask;
}();

inline bool IsEscaped(char16_t c) {
  return c < 64 ? ((kEscapedBelow64 >> c) & 1) != 0 : c == u'\\';
}

// Moves `i` past characters that certainly stay as they are, a block at a
// time, and sets 0x80 in `seen` when a block holds a character outside ASCII
// (perhaps one after the stop: `seen` may only err towards "not ASCII").
// Stops at a block's first character that may need an escape (a control
// character up to CR, a quote or the backslash), or before the last block.
inline size_t SkipPlain(const char16_t* text, size_t i, size_t size, char16_t& seen) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i up_to_cr = _mm_set1_epi16(13);
  const __m128i double_quote = _mm_set1_epi16('"');
  const __m128i apostrophe = _mm_set1_epi16('\'');
  const __m128i backslash = _mm_set1_epi16('\\');
  const __m128i above_ascii = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  for (; i + 8 <= size; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i candidate = _mm_or_si128(
        _mm_cmpeq_epi16(_mm_subs_epu16(v, up_to_cr), zero),
        _mm_or_si128(_mm_cmpeq_epi16(v, double_quote),
                     _mm_or_si128(_mm_cmpeq_epi16(v, apostrophe), _mm_cmpeq_epi16(v, backslash))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, above_ascii), zero)) != 0xFFFF) {
      seen |= 0x80;
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(candidate));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask)) / 2;
  }
#endif
  (void)text;
  (void)size;
  (void)seen;
  return i;
}

inline size_t SkipPlain(const uint8_t* bytes, size_t i, size_t size, char16_t& seen) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i up_to_cr = _mm_set1_epi8(13);
  const __m128i double_quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i candidate = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_subs_epu8(v, up_to_cr), zero),
        _mm_or_si128(_mm_cmpeq_epi8(v, double_quote),
                     _mm_or_si128(_mm_cmpeq_epi8(v, apostrophe), _mm_cmpeq_epi8(v, backslash))));
    if (_mm_movemask_epi8(v) != 0) seen |= 0x80;
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(candidate));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  (void)bytes;
  (void)size;
  (void)seen;
  return i;
}

// Copies the start of `text` that is ASCII with nothing to escape (no
// control character up to CR, no quote, no backslash) to the end of
// `buffer` as bytes, and returns how many units it copied: the whole text,
// or up to the block that holds the first other character.
size_t AppendPlainAscii(std::string& buffer, const char16_t* text, size_t size) {
  const size_t at = buffer.size();
  buffer.resize(at + size);
  char* const out = buffer.data() + at;
  size_t i = 0;
#if defined(__SSE2__)
  // Signed units: below 14 catches the controls and every unit from 0x8000,
  // above 0x7F the rest outside ASCII.
  const __m128i below = _mm_set1_epi16(14);
  const __m128i ascii_top = _mm_set1_epi16(0x7F);
  const __m128i double_quote = _mm_set1_epi16('"');
  const __m128i apostrophe = _mm_set1_epi16('\'');
  const __m128i backslash = _mm_set1_epi16('\\');
  auto other = [&](__m128i v) {
    return _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi16(v, below), _mm_cmpgt_epi16(v, ascii_top)),
        _mm_or_si128(_mm_cmpeq_epi16(v, double_quote),
                     _mm_or_si128(_mm_cmpeq_epi16(v, apostrophe), _mm_cmpeq_epi16(v, backslash))));
  };
  for (; i + 8 <= size; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(other(v)) != 0) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
  }
  if (i < size && i + 8 > size && size >= 8) {
    // The last units, as one block that overlaps the ones already copied.
    const size_t last = size - 8;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + last));
    if (_mm_movemask_epi8(other(v)) == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + last), _mm_packus_epi16(v, v));
      i = size;
    }
  }
#endif
  if (size < 8) {
    for (; i < size; ++i) {
      const char16_t c = text[i];
      if (c < 14 || c > 0x7F || c == u'"' || c == u'\'' || c == u'\\') break;
      out[i] = static_cast<char>(c);
    }
  }
  buffer.resize(at + i);
  return i;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The scans below hand their output to one of these: Plain for a run of
// characters that stay as they are (`ascii` when the run holds only ASCII),
// Escape for a backslash sequence, Text for LINE_BREAK_TEXT.

// The two characters that stand for `letter`'s character in a literal.
inline std::array<char, 2> EscapePair(char letter, ApostropheEscape apostrophe) {
  if (letter == '\'' && apostrophe == ApostropheEscape::kDoubled) return {'\'', '\''};
  return {'\\', letter};
}

struct Utf16Output {
  std::u16string& out;
  ApostropheEscape apostrophe;
  void Plain(const char16_t* run, size_t size, bool) { out.append(run, size); }
  void Escape(char letter) {
    const std::array<char, 2> pair = EscapePair(letter, apostrophe);
    out.push_back(static_cast<char16_t>(pair[0]));
    out.push_back(static_cast<char16_t>(pair[1]));
  }
  void Text(std::u16string_view text) { out.append(text); }
};

// UTF-16 into a script's charset. In UTF-8, ASCII runs and escapes are
// copied as bytes, unless the encoder may still hold the high half of a
// surrogate pair from the previous piece (then it must see what follows).
struct ScriptTextOutput {
  ScriptWriter& script;
  bool& may_hold_surrogate;
  ApostropheEscape apostrophe;

  void Plain(const char16_t* run, size_t size, bool ascii) {
    std::string& buffer = script.buffer();
    if (!may_hold_surrogate && script.encoder().is_utf8()) {
      const size_t at = buffer.size();
      if (ascii) {
        buffer.resize(at + size);
        char* out = buffer.data() + at;
        size_t i = 0;
#if defined(__SSE2__)
        // Every unit is below 0x80, so packing with saturation keeps it.
        for (; i + 16 <= size; i += 16) {
          const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
          const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i + 8));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
        }
        if (i + 8 <= size) {
          const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(block, block));
          i += 8;
        }
#endif
        for (; i < size; ++i) out[i] = static_cast<char>(run[i]);
        return;
      }
      // Characters of the Basic Multilingual Plane, up to a surrogate.
      buffer.resize(at + 3 * size);
      char* const begin = buffer.data();
      char* out = begin + at;
      size_t i = 0;
      for (; i < size; ++i) {
#if defined(__SSE2__)
        // The ASCII characters up to the next other one, eight at a time.
        // A block is stored whole and `out` moves past its ASCII part only:
        // the room reserved for three bytes a character covers the rest.
        while (i + 8 <= size) {
          const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
          const __m128i above = _mm_and_si128(block, _mm_set1_epi16(static_cast<int16_t>(0xFF80)));
          const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(
                                     _mm_cmpeq_epi16(above, _mm_setzero_si128()))) ^
                                 0xFFFFu;
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
          const size_t ascii = other == 0 ? 8 : static_cast<size_t>(std::countr_zero(other)) / 2;
          out += ascii;
          i += ascii;
          if (ascii < 8) break;
        }
        if (i == size) break;
#endif
        const char16_t c = run[i];
        if (c < 0x80) {
          *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
          *out++ = static_cast<char>(0xC0 | (c >> 6));
          *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (!IsSurrogate(c)) {
          *out++ = static_cast<char>(0xE0 | (c >> 12));
          *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
          break;
        }
      }
      buffer.resize(static_cast<size_t>(out - begin));
      if (i == size) return;
      run += i;
      size -= i;
    }
    script.encoder().Encode(std::u16string_view(run, size), buffer);
    may_hold_surrogate = IsHighSurrogate(run[size - 1]);
  }
  void Escape(char letter) {
    const std::array<char, 2> pair = EscapePair(letter, apostrophe);
    if (!may_hold_surrogate && script.encoder().is_utf8()) {
      script.buffer().push_back(pair[0]);
      script.buffer().push_back(pair[1]);
      return;
    }
    const char16_t escape[2] = {static_cast<char16_t>(pair[0]), static_cast<char16_t>(pair[1])};
    script.encoder().Encode(std::u16string_view(escape, 2), script.buffer());
    may_hold_surrogate = false;
  }
  void Text(std::u16string_view text) {
    if (text.empty()) return;
    script.encoder().Encode(text, script.buffer());
    may_hold_surrogate = IsHighSurrogate(text.back());
  }
};

// Bytes standing for characters: written as they are; the escapes are ASCII.
struct ScriptByteOutput {
  ScriptWriter& script;
  ApostropheEscape apostrophe;
  void Plain(const uint8_t* run, size_t size, bool) {
    script.buffer().append(reinterpret_cast<const char*>(run), size);
  }
  void Escape(char letter) {
    const std::array<char, 2> pair = EscapePair(letter, apostrophe);
    script.buffer().push_back(pair[0]);
    script.buffer().push_back(pair[1]);
  }
  void Text(std::u16string_view text) {
    script.encoder().Encode(text, script.buffer());
    script.encoder().Finish(script.buffer());
  }
};

// The text-literal rules. `previous_break` is the line-break character (CR
// or LF) that the last character turned into LINE_BREAK_TEXT, or 0; the
// other half of a CR LF or LF CR pair right after it is dropped. With
// `keep_line_breaks`, CR and LF are escaped like the other characters.
template <typename Char, typename Output>
void ScanText(const Char* text, size_t size, std::u16string_view line_break_text,
              bool keep_line_breaks, char16_t& previous_break, Output& out) {
  size_t clean_start = 0;
  char16_t seen = 0;  // the bits of every character of the clean run
  for (size_t i = 0; i < size; ++i) {
    i = SkipPlain(text, i, size, seen);
    if (i == size) break;
    const auto c = static_cast<char16_t>(text[i]);
    seen |= c;
    if (!IsEscaped(c)) continue;
    if (i > clean_start) {
      out.Plain(text + clean_start, i - clean_start, seen < 0x80);
      previous_break = 0;
    }
    clean_start = i + 1;
    seen = 0;
    const char letter = kEscapeLetter[c];
    if ((c == u'\n' || c == u'\r') && !keep_line_breaks) {
      if (previous_break != 0 && previous_break != c) {
        previous_break = 0;
      } else {
        out.Text(line_break_text);
        previous_break = c;
      }
    } else {
      out.Escape(letter);
      previous_break = 0;
    }
  }
  if (size > clean_start) {
    out.Plain(text + clean_start, size - clean_start, seen < 0x80);
    previous_break = 0;
  }
}

// The binary-literal rules: every character of the table is escaped, CR and
// LF included, with no state between characters.
template <typename Char, typename Output>
void ScanBinary(const Char* text, size_t size, Output& out) {
  size_t clean_start = 0;
  char16_t seen = 0;
  for (size_t i = 0; i < size; ++i) {
    i = SkipPlain(text, i, size, seen);
    if (i == size) break;
    const auto c = static_cast<char16_t>(text[i]);
    seen |= c;
    if (!IsEscaped(c)) continue;
    if (i > clean_start) out.Plain(text + clean_start, i - clean_start, seen < 0x80);
    clean_start = i + 1;
    seen = 0;
    out.Escape(kEscapeLetter[c]);
  }
  if (size > clean_start) out.Plain(text + clean_start, size - clean_start, seen < 0x80);
}

}  // namespace

ApostropheEscape ApostropheEscapeFor(const RunSettings& settings) {
  return settings.DB_ENGINE == u"Pg" || IsMySql(settings) ? ApostropheEscape::kDoubled
                                                          : ApostropheEscape::kBackslash;
}

std::u16string EscapeTextLiteral(const RunSettings& settings, std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  Utf16Output out{result, ApostropheEscapeFor(settings)};
  char16_t previous_break = 0;
  ScanText(text.data(), text.size(), settings.LINE_BREAK_TEXT, settings.KEEP_LINE_BREAKS,
           previous_break, out);
  return result;
}

std::u16string EscapeBinaryLiteral(std::u16string_view text, ApostropheEscape apostrophe) {
  std::u16string result;
  result.reserve(text.size());
  Utf16Output out{result, apostrophe};
  ScanBinary(text.data(), text.size(), out);
  return result;
}

std::u16string NormalizeDecimalPoint(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c == u',') c = u'.';
  }
  return result;
}

void TextLiteralWriter::Append(std::u16string_view piece) {
  if (!encoder_may_hold_surrogate_ && script_.encoder().is_utf8() && !piece.empty()) {
    // Most text is plain ASCII: copied in one pass; the scan below takes
    // the rest from the first block that holds another character.
    const size_t plain = AppendPlainAscii(script_.buffer(), piece.data(), piece.size());
    if (plain > 0) previous_break_ = 0;
    piece.remove_prefix(plain);
  }
  ScriptTextOutput out{script_, encoder_may_hold_surrogate_, apostrophe_};
  ScanText(piece.data(), piece.size(), line_break_text_, keep_line_breaks_, previous_break_, out);
  script_.MaybeFlush();
}

void TextLiteralWriter::AppendBytes(std::span<const uint8_t> piece) {
  ScriptByteOutput out{script_, apostrophe_};
  ScanText(piece.data(), piece.size(), line_break_text_, keep_line_breaks_, previous_break_, out);
  script_.MaybeFlush();
}

void TextLiteralWriter::Finish() {
  if (encoder_may_hold_surrogate_) {
    script_.encoder().Finish(script_.buffer());
    encoder_may_hold_surrogate_ = false;
  }
  previous_break_ = 0;
}

void AppendBinaryLiteral(ScriptWriter& script, std::span<const uint8_t> bytes,
                         ApostropheEscape apostrophe) {
  ScriptByteOutput out{script, apostrophe};
  ScanBinary(bytes.data(), bytes.size(), out);
  script.MaybeFlush();
}

void AppendBinaryLiteral(ScriptWriter& script, std::u16string_view text,
                         ApostropheEscape apostrophe) {
  bool may_hold_surrogate = true;  // always let the encoder see every unit
  ScriptTextOutput out{script, may_hold_surrogate, apostrophe};
  ScanBinary(text.data(), text.size(), out);
  script.MaybeFlush();
}

}  // namespace mivo::engine
