/*
 * Checks how text and binary values are escaped for the inside of a quoted SQL literal, both as
 * whole strings and streamed through a ScriptWriter. The string functions are first held against
 * hand-written answers; their results then serve as the expected output of the streaming writer,
 * whose pieces may be cut anywhere. ReferenceTextEscape, a plain loop, checks both forms
 * independently. A streamed literal takes its Append calls, then Finish, and only then is
 * Script::Text read, since a half surrogate pair at the end is not settled before Finish.
 */
#include "engine/literals.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/script_writer.h"
#include "source/text_utf.h"

namespace mivo::engine {
namespace {

// The other settings keep their defaults, under which an apostrophe is written as `\'` and not
// doubled.
RunSettings WithLineBreak(std::u16string_view line_break_text) {
  RunSettings settings;
  settings.LINE_BREAK_TEXT = std::u16string(line_break_text);
  return settings;
}

// Keeps everything written in memory.
class MemorySink : public ByteSink {
 public:
  // Holds a reference, so the string has to outlive the sink and the writer that owns it.
  explicit MemorySink(std::string& bytes) : bytes_(bytes) {}
  void Write(const char* data, size_t size) override { bytes_.append(data, size); }
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::string& bytes_;
  std::string name_ = "memory";
};

struct Script {
  explicit Script(const std::string& charset = "UTF-8")
      : writer(std::make_unique<MemorySink>(bytes), charset) {}
  std::string Text() {
    // The writer buffers its output; without the flush, bytes could lack the end of the literal.
    writer.Flush();
    return bytes;
  }
  // Must stay declared before writer: members are built in this order and destroyed in reverse,
  // and the writer's sink refers to this string.
  std::string bytes;
  ScriptWriter writer;
};

// In text, CR LF and LF CR count as one break, while a repeated character starts a new one: in
// `a\r\n\nb` the first two characters pair up and the last LF stands alone, giving two breaks.
// Binary values keep CR and LF apart, because there each byte matters.
TEST(Literals, WorkedExamples) {
  enum Operation { kText, kBinary, kDecimal };
  struct Case {
    Operation operation;
    // The default is a backslash followed by the letter n, not a real line feed; the `<br>` case
    // replaces it.
    std::u16string_view input, output, line_break = u"\\n";
  };
  // The binary case with a leading zero passes its length of 3 explicitly; measured as a C string,
  // it would be empty.
  const Case kCases[] = {
      {kText, u"It's", u"It\\'s"},
      {kText, u"say \"hi\"", u"say \\\"hi\\\""},
      {kText, u"C:\\temp", u"C:\\\\temp"},
      {kText, u"a\tb", u"a\\tb"},
      {kText, u"a\r\nb", u"a\\nb"},
      {kText, u"a\n\rb", u"a\\nb"},
      {kText, u"a\nb\n", u"a\\nb\\n"},
      {kText, u"a\r\rb", u"a\\n\\nb"},
      {kText, u"a\r\n\nb", u"a\\n\\nb"},
      {kText, u"a\r\n\r\nb", u"a\\n\\nb"},
      {kText, u"a\rx\nb", u"a\\nx\\nb"},
      {kText, u"a\r\nb", u"a<br>b", u"<br>"},
      {kBinary, u"a\r\nb", u"a\\r\\nb"},
      {kBinary, std::u16string_view(u"\0'\\", 3), u"\\0\\'\\\\"},
      {kDecimal, u"3,14", u"3.14"},
      {kDecimal, u"-0,5", u"-0.5"},
  };
  for (const Case& c : kCases) {
    std::u16string result;
    switch (c.operation) {
      case kText:
        result = EscapeTextLiteral(WithLineBreak(c.line_break), c.input);
        break;
      case kBinary:
        result = EscapeBinaryLiteral(c.input);
        break;
      case kDecimal:
        result = NormalizeDecimalPoint(c.input);
        break;
    }
    EXPECT_EQ(result, c.output) << ToUtf8(c.input);
  }
}

TEST(Literals, EdgeCases) {
  struct Case {
    std::u16string_view input, text_output, binary_output;
  };
  // In `\n\n\r\r` the second LF repeats the first and so opens a new break, the first CR completes
  // that break, and the last CR opens a third. The binary column shows the same input as four
  // separate escapes.
  const Case kCases[] = {
      {u"", u"", u""},
      {u"plain Ünïcödé текст", u"plain Ünïcödé текст", u"plain Ünïcödé текст"},
      {u"\r\n", u"\\n", u"\\r\\n"},
      {u"ends\r", u"ends\\n", u"ends\\r"},
      {u"\n\n\r\r", u"\\n\\n\\n", u"\\n\\n\\r\\r"},
      // Looks escaped already: still escaped.
      {u"\\n", u"\\\\n", u"\\\\n"},
      // A character after an escape is never the second half of a pair.
      {u"\r'\n", u"\\n\\'\\n", u"\\r\\'\\n"},
      {u"\b\x01\x07\x1b\x7f", u"\\b\x01\x07\x1b\x7f", u"\\b\x01\x07\x1b\x7f"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EscapeTextLiteral(WithLineBreak(u"\\n"), c.input), c.text_output) << ToUtf8(c.input);
    EXPECT_EQ(EscapeBinaryLiteral(c.input), c.binary_output) << ToUtf8(c.input);
  }
  // The inserted line-break text is not scanned again.
  EXPECT_EQ(EscapeTextLiteral(WithLineBreak(u"<br>"), u"\r\n\r"), u"<br><br>");
  // Each comma becomes a point, with no check that the result is a number; the semicolon and the
  // existing point stay.
  EXPECT_EQ(NormalizeDecimalPoint(u"1,234,5;6.7"), u"1.234.5;6.7");
}

TEST(Literals, AnyLengthConverts) {
  // Far beyond 32,767 characters once escaped.
  std::u16string text(40000, u'\'');
  std::u16string escaped = EscapeTextLiteral(WithLineBreak(u"\\n"), text);
  // Each apostrophe becomes two characters, so 40000 grow to 80000.
  ASSERT_EQ(escaped.size(), 80000u);
  EXPECT_EQ(escaped.substr(0, 4), u"\\'\\'");
  EXPECT_EQ(EscapeBinaryLiteral(text).size(), 80000u);
}

// The streaming writer gives the same bytes as the string form, wherever the
// text is cut into pieces.
TEST(TextLiteralWriter, EveryCutGivesTheStringForm) {
  const RunSettings settings = WithLineBreak(u"\\n");
  const std::u16string_view kTexts[] = {
      u"a\r\nb",        u"x\n\r\r\ny", u"\r\r\n\n", u"It's \"C:\\\" ok",
      u"日本\r\n語\tß", u"😀\r\n😀",     u"\r😀\n",    std::u16string_view(u"\0\b\0", 3),
  };
  for (std::u16string_view text : kTexts) {
    const std::string expected = ToUtf8(EscapeTextLiteral(settings, text));
    // Runs up to and including the size, so that an empty first piece and an empty last piece are
    // tried too. Some cuts fall inside a CR LF pair or between the halves of an emoji.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      Script script;
      TextLiteralWriter literal(settings, script.writer);
      literal.Append(text.substr(0, cut));
      literal.Append(text.substr(cut));
      literal.Finish();
      EXPECT_EQ(script.Text(), expected) << ToUtf8(text) << " cut at " << cut;
    }
  }
}

// The CR that ends one piece and the LF that starts the next make a single break, so the writer
// has to remember the CR between Append calls. That memory must not reach the next literal: the
// first one ends in LF, and if this were carried over, the CR opening the second would be
// swallowed as its partner.
TEST(TextLiteralWriter, PairsAcrossPiecesAndStartsFreshPerLiteral) {
  const RunSettings settings = WithLineBreak(u"<br>");
  Script script;
  {
    TextLiteralWriter literal(settings, script.writer);
    literal.Append(u"a\r");
    literal.Append(u"\nb\n");
    literal.Finish();
  }
  script.writer.AppendAscii("|");
  {
    // A new literal: its leading CR is a break of its own.
    TextLiteralWriter literal(settings, script.writer);
    literal.Append(u"\rc");
    literal.Finish();
  }
  EXPECT_EQ(script.Text(), "a<br>b<br>|<br>c");
}

// The first half cannot be encoded alone, so it has to wait for the next piece. A count of zero
// shows that it was not replaced in the meantime.
TEST(TextLiteralWriter, SurrogatePairSplitBetweenPieces) {
  const RunSettings settings = WithLineBreak(u"\\n");
  const std::u16string smiley = u"😀";  // D83D DE00
  Script script;
  TextLiteralWriter literal(settings, script.writer);
  literal.Append(std::u16string(u"x") + smiley[0]);
  literal.Append(std::u16string(1, smiley[1]) + u"y");
  literal.Finish();
  EXPECT_EQ(script.Text(), "x\xF0\x9F\x98\x80y");
  EXPECT_EQ(script.writer.replaced_characters(), 0u);
}

// A waiting high half must be given up before an escape is written, or its question mark would
// land after the `\'`. At the end of the literal it is Finish that gives it up.
TEST(TextLiteralWriter, LoneSurrogatesBecomeQuestionMarks) {
  const RunSettings settings = WithLineBreak(u"\\n");
  const char16_t high = 0xD83D;
  Script script;
  TextLiteralWriter literal(settings, script.writer);
  literal.Append(std::u16string(u"a") + high);  // followed by an escape
  literal.Append(u"'");
  literal.Append(std::u16string(1, high));  // at the very end
  literal.Finish();
  EXPECT_EQ(script.Text(), "a?\\'?");
  EXPECT_EQ(script.writer.replaced_characters(), 2u);
}

// ISO-8859-1 has é as the single byte E9 but no euro sign, which becomes a counted question mark.
// The escapes are plain ASCII and are not counted.
TEST(TextLiteralWriter, OtherCharsetEncodesTextAndEscapes) {
  const RunSettings settings = WithLineBreak(u"\\n");
  Script script("ISO-8859-1");
  TextLiteralWriter literal(settings, script.writer);
  literal.Append(u"é'€\r\n");
  literal.Finish();
  EXPECT_EQ(script.Text(), "\xE9\\'?\\n");
  EXPECT_EQ(script.writer.replaced_characters(), 1u);
}

// The bytes skip the character encoding, so E9 stays one byte even though the script is UTF-8. The
// text rules still apply: CR LF becomes one break and the zero byte becomes `\0`.
TEST(TextLiteralWriter, BytesAsCharactersKeepTheirValues) {
  const RunSettings settings = WithLineBreak(u"\\n");
  const std::vector<uint8_t> bytes = {'a', 0xE9, '\r', '\n', 0x00, 0xFF, '\''};
  Script script;
  TextLiteralWriter literal(settings, script.writer);
  literal.AppendBytes(bytes);
  literal.Finish();
  EXPECT_EQ(script.Text(), std::string("a\xE9\\n\\0\xFF\\'"));
}

// The rules read plainly, one character at a time, as an oracle for the
// block-wise scan.
std::u16string ReferenceTextEscape(std::u16string_view text) {
  std::u16string out;
  // The break character that may still be completed by its opposite, or 0 when there is none.
  char16_t previous_break = 0;
  for (char16_t c : text) {
    const char16_t* escape = c == 0      ? u"\\0"
                             : c == 8    ? u"\\b"
                             : c == 9    ? u"\\t"
                             : c == '\'' ? u"\\'"
                             : c == '"'  ? u"\\\""
                             : c == '\\' ? u"\\\\"
                                         : nullptr;
    if (escape != nullptr) {
      out += escape;
      previous_break = 0;
    } else if (c == '\n' || c == '\r') {
      // The other half of a pair writes nothing and clears the memory, so a third break character
      // starts afresh: CR LF LF gives two breaks, not one.
      if (previous_break != 0 && previous_break != c) {
        previous_break = 0;
      } else {
        out += u"\\n";
        previous_break = c;
      }
    } else {
      out.push_back(c);
      previous_break = 0;
    }
  }
  return out;
}

TEST(Literals, EveryPositionInsideLongTexts) {
  const RunSettings settings = WithLineBreak(u"\\n");
  // Besides the escaped characters, these include their direct neighbours, such as 7, 11, 12 and
  // 14, which must pass unchanged, and values up to the top of the 16-bit range.
  const char16_t kProbes[] = {0,   1,   7,   8,    9,    10,   11,   12,   13,     14,     31,
                              ' ', '"', '\'', '\\', 0x7F, 0x80, 0xE9, 0x4E2D, 0x8000, 0xFFFF};
  // Lengths around the block sizes of the scans, and a long one.
  const size_t kSizes[] = {1, 2, 7, 8, 9, 15, 16, 17, 40};
  for (char16_t probe : kProbes) {
    for (size_t size : kSizes) {
      for (size_t at = 0; at < size; ++at) {
        std::u16string text(size, u'a');
        text[at] = probe;
        if (at + 1 < size) text[at + 1] = u'\n';  // a pair with a CR probe
        const std::u16string expected = ReferenceTextEscape(text);
        EXPECT_EQ(EscapeTextLiteral(settings, text), expected)
            << int(probe) << " at " << at << " of " << size;
        Script script;
        TextLiteralWriter literal(settings, script.writer);
        literal.Append(text);
        literal.Finish();
        EXPECT_EQ(script.Text(), ToUtf8(expected)) << int(probe) << " at " << at << " of " << size;
        // The other characters are `a` and LF, so with such a probe the whole text fits into bytes
        // without loss.
        if (probe < 256) {
          std::vector<uint8_t> bytes(text.begin(), text.end());
          Script binary;
          AppendBinaryLiteral(binary.writer, bytes);
          std::string binary_expected;
          // Narrowed one by one instead of through ToUtf8, because a byte such as E9 is expected
          // as itself and not as two UTF-8 bytes.
          for (char16_t c : EscapeBinaryLiteral(text))
            binary_expected.push_back(static_cast<char>(c));
          EXPECT_EQ(binary.Text(), binary_expected) << int(probe) << " at " << at;
        }
      }
    }
  }
}

// A long mix of ASCII, other letters, emoji and escapes, in pieces of every
// size up to 40, encodes as the string form does.
TEST(TextLiteralWriter, MixedTextInPiecesEncodesAsTheStringForm) {
  const std::u16string_view kAlphabet[] = {u"a", u"Z", u" ",  u"é",  u"ß",  u"Ж",  u"語",
                                           u"😀", u"'", u"\\", u"\r", u"\n", u"\t", u"0"};
  // The fixed seed makes the text the same on each run, so a failure can be repeated.
  std::mt19937 random(1899);
  std::u16string text;
  while (text.size() < 4000) text += kAlphabet[random() % std::size(kAlphabet)];
  const RunSettings settings = WithLineBreak(u"<br>");
  const std::string expected = ToUtf8(EscapeTextLiteral(settings, text));
  for (size_t piece_size = 1; piece_size <= 40; ++piece_size) {
    Script script;
    TextLiteralWriter literal(settings, script.writer);
    // The last piece may be shorter; substr stops at the end of the text.
    for (size_t at = 0; at < text.size(); at += piece_size) {
      literal.Append(std::u16string_view(text).substr(at, piece_size));
    }
    literal.Finish();
    ASSERT_EQ(script.Text(), expected) << "pieces of " << piece_size;
  }
}

// Eight values have a two-character escape and the other 248 are written raw, including the
// remaining control codes and everything above 7F.
TEST(AppendBinaryLiteral, EveryByteIsItselfOrItsEscape) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  Script script;
  AppendBinaryLiteral(script.writer, bytes);
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    switch (i) {
      case 0:
        expected += "\\0";
        break;
      case 8:
        expected += "\\b";
        break;
      case 9:
        expected += "\\t";
        break;
      case 10:
        expected += "\\n";
        break;
      case 13:
        expected += "\\r";
        break;
      case '"':
        expected += "\\\"";
        break;
      case '\'':
        expected += "\\'";
        break;
      case '\\':
        expected += "\\\\";
        break;
      default:
        expected.push_back(static_cast<char>(i));
    }
  }
  EXPECT_EQ(script.Text(), expected);
}

TEST(AppendBinaryLiteral, TextPiecesAreEncodedAndJoined) {
  const std::u16string smiley = u"😀";
  Script script;
  AppendBinaryLiteral(script.writer, std::u16string(u"\r") + smiley[0]);
  AppendBinaryLiteral(script.writer, std::u16string(1, smiley[1]) + u"é\n");
  // AppendBinaryLiteral leaves the encoder open, which lets the high half from the first call meet
  // the low half from the second. The caller therefore has to finish the encoder itself before
  // reading the script.
  script.writer.encoder().Finish(script.writer.buffer());
  EXPECT_EQ(script.Text(), "\\r\xF0\x9F\x98\x80\xC3\xA9\\n");
}

}  // namespace
}  // namespace mivo::engine
