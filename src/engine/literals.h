#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/settings.h"

namespace mivo::engine {

class ScriptWriter;

// How an apostrophe inside a literal is written. The classic form "\'" is
// only safe where the server reads backslash escapes: a PostgreSQL with
// standard strings (the default since 9.1) or a MySQL in NO_BACKSLASH_ESCAPES
// mode would end the literal there, and a value from the source could then
// run as SQL. "''" means one apostrophe to every SQL server in every mode.
enum class ApostropheEscape { kBackslash, kDoubled };
// kDoubled for the PostgreSQL and MySQL destinations, kBackslash for mSQL.
ApostropheEscape ApostropheEscapeFor(const RunSettings& settings);

// Escapes a text for a quoted SQL literal: NUL, backspace, TAB, both quotes
// and the backslash become backslash sequences, and every line break (CR LF,
// LF CR, a lone CR or LF) becomes LINE_BREAK_TEXT, or with KEEP_LINE_BREAKS
// CR and LF become \r and \n each. Any length converts.
//   EscapeTextLiteral(settings, u"It's\r\n") == u"It\\'s\\n"
std::u16string EscapeTextLiteral(const RunSettings& settings, std::u16string_view text);
// Escapes a binary value's characters (one per byte): the same escapes, and
// CR and LF as "\r" and "\n", with no line-break pairing.
std::u16string EscapeBinaryLiteral(std::u16string_view text,
                                   ApostropheEscape apostrophe = ApostropheEscape::kBackslash);
// Every "," becomes ".".
std::u16string NormalizeDecimalPoint(std::u16string_view text);

// Writes one text literal's escaped form (the rules of EscapeTextLiteral)
// straight into a script, encoded to the script charset, for a text that
// arrives in pieces: a line break split between two pieces (CR at the end of
// one, LF at the start of the next) still counts as one, and so does a
// surrogate pair. Call Finish once after the last piece.
//   TextLiteralWriter literal(settings, script);
//   literal.Append(u"a\r");
//   literal.Append(u"\nb");
//   literal.Finish();  // the script holds a\nb
class TextLiteralWriter {
 public:
  TextLiteralWriter(const RunSettings& settings, ScriptWriter& script)
      : line_break_text_(settings.LINE_BREAK_TEXT),
        keep_line_breaks_(settings.KEEP_LINE_BREAKS),
        apostrophe_(ApostropheEscapeFor(settings)),
        script_(script) {}
  // The same with the settings' parts already looked up, for a caller that
  // writes many literals: `line_break_text` must outlive the writer.
  TextLiteralWriter(std::u16string_view line_break_text, ApostropheEscape apostrophe,
                    ScriptWriter& script, bool keep_line_breaks = false)
      : line_break_text_(line_break_text),
        keep_line_breaks_(keep_line_breaks),
        apostrophe_(apostrophe),
        script_(script) {}

  void Append(std::u16string_view piece);
  // The same rules over a text of one character per byte, the bytes written
  // as they are (a binary value shown as text).
  void AppendBytes(std::span<const uint8_t> piece);
  // Ends the literal: a surrogate kept back from the last piece becomes "?".
  void Finish();

 private:
  std::u16string_view line_break_text_;
  bool keep_line_breaks_;
  ApostropheEscape apostrophe_;
  ScriptWriter& script_;
  char16_t previous_break_ = 0;
  bool encoder_may_hold_surrogate_ = false;
};

// Writes a binary value's bytes with the escapes of EscapeBinaryLiteral into
// a script; every other byte is written as itself.
void AppendBinaryLiteral(ScriptWriter& script, std::span<const uint8_t> bytes,
                         ApostropheEscape apostrophe = ApostropheEscape::kBackslash);
// The same escapes over a piece of text (one character per code unit),
// encoded to the script charset. A surrogate pair split between pieces is
// joined; end the last piece with script.encoder().Finish(script.buffer()).
void AppendBinaryLiteral(ScriptWriter& script, std::u16string_view text,
                         ApostropheEscape apostrophe = ApostropheEscape::kBackslash);

}  // namespace mivo::engine
