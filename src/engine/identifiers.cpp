#include "engine/identifiers.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "engine/run_error.h"
#include "source/text_utf.h"

namespace mivo::engine {

namespace {

// MySQL's reserved words, lower case, in the order they are compared.
// clang-format off
constexpr std::array<std::u16string_view, 127> kReservedWords = {
    u"add", u"all", u"alter", u"and", u"as", u"asc", u"auto_increment", u"between", u"bigint",
    u"binary", u"blob", u"both", u"by", u"cascade", u"char", u"character", u"change", u"check",
    u"column", u"columns", u"create", u"data", u"datetime", u"dec", u"decimal", u"default",
    u"delete", u"desc", u"describe", u"distinct", u"double", u"drop", u"escaped", u"enclosed",
    u"explain", u"fields", u"float", u"float4", u"float8", u"foreign", u"from", u"for", u"full",
    u"grant", u"group", u"having", u"ignore", u"in", u"index", u"infile", u"insert", u"int",
    u"integer", u"interval", u"int1", u"int2", u"int3", u"int4", u"int8", u"into", u"is", u"key",
    u"keys", u"leading", u"like", u"lines", u"limit", u"lock", u"load", u"long", u"longblob",
    u"longtext", u"match", u"mediumblob", u"mediumtext", u"mediumint", u"middleint", u"numeric",
    u"not", u"null", u"on", u"option", u"optionally", u"or", u"order", u"outfile", u"partial",
    u"precision", u"primary", u"procedure", u"privileges", u"read", u"real", u"references",
    u"regexp", u"repeat", u"replace", u"restrict", u"rlike", u"select", u"set", u"show",
    u"smallint", u"sql_big_tables", u"sql_big_selects", u"sql_select_limit", u"straight_join",
    u"table", u"tables", u"terminated", u"tinyblob", u"tinytext", u"tinyint", u"trailing", u"to",
    u"unique", u"unlock", u"unsigned", u"update", u"usage", u"values", u"varchar", u"varying",
    u"with", u"write", u"where", u"zerofill",
};
// clang-format on

bool IsWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Keeps the first `size` characters. A surrogate pair that the cut would
// split is dropped whole, so that no half of a character is left behind.
std::u16string Cut(std::u16string text, size_t size) {
  if (text.size() <= size) return text;
  if (size > 0 && IsHighSurrogate(text[size - 1]) && IsLowSurrogate(text[size])) --size;
  text.resize(size);
  return text;
}

// Only characters whose lower case is ASCII can spell a reserved word: A-Z,
// and the capital I with dot above and the Kelvin sign.
std::u16string LowerCase(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c + (u'a' - u'A'));
    } else if (c == 0x0130) {
      c = u'i';
    } else if (c == 0x212A) {
      c = u'k';
    }
  }
  return lower;
}

bool IsReservedWord(std::u16string_view cut_name) {
  const std::u16string lower = LowerCase(cut_name);
  return std::find(kReservedWords.begin(), kReservedWords.end(), lower) != kReservedWords.end();
}

// Blocks of punctuation, symbols, spaces, controls and private use beyond
// ASCII, sorted. Whether a script stays safe depends only on its ASCII
// characters (both destinations take any other character into a plain name),
// so a coarse test is enough here: every other character counts as a letter.
struct CodeRange {
  char32_t first;
  char32_t last;
};
constexpr CodeRange kNonLetters[] = {
    {0x0080, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9},   {0x00BB, 0x00BF},   {0x00D7, 0x00D7},
    {0x00F7, 0x00F7}, {0x037E, 0x037E}, {0x0387, 0x0387},   {0x2000, 0x206F},   {0x20A0, 0x20CF},
    {0x2190, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004},   {0x3008, 0x3020},   {0x3030, 0x3030},
    {0x3036, 0x3037}, {0x303D, 0x303F}, {0xD800, 0xF8FF},   {0xFD3E, 0xFD3F},   {0xFE10, 0xFE1F},
    {0xFE30, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},
    {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FFFF}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
  const CodeRange* range =
      std::upper_bound(std::begin(kNonLetters), std::end(kNonLetters), c,
                       [](char32_t value, const CodeRange& r) { return value < r.first; });
  return range == std::begin(kNonLetters) || c > std::prev(range)->last;
}

// Allowed at this place of an ordinary identifier: a letter or "_"
// anywhere, an ASCII digit after the first character.
bool IsNameCharacter(char32_t c, bool first) {
  return IsLetter(c) || c == U'_' || (!first && c >= U'0' && c <= U'9');
}

// The character starting at `pos` and its length in code units; a lone
// surrogate is a character of its own (and no letter).
char32_t CharacterAt(std::u16string_view text, size_t pos, size_t& units) {
  const char16_t c = text[pos];
  if (IsHighSurrogate(c) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
    units = 2;
    return 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[pos + 1]} - 0xDC00);
  }
  units = 1;
  return c;
}

bool IsOrdinaryIdentifier(std::u16string_view name) {
  size_t units = 0;
  for (size_t pos = 0; pos < name.size(); pos += units) {
    if (!IsNameCharacter(CharacterAt(name, pos, units), pos == 0)) return false;
  }
  return true;
}

std::u16string Quoted(std::u16string_view name, char16_t quote) {
  std::u16string quoted(1, quote);
  for (char16_t c : name) {
    quoted.push_back(c);
    if (c == quote) quoted.push_back(quote);
  }
  quoted.push_back(quote);
  return quoted;
}

// mSQL has no quoted names: every character that a name cannot hold
// becomes one "_".
std::u16string ReplacedForMsql(std::u16string_view name) {
  std::u16string replaced;
  size_t units = 0;
  for (size_t pos = 0; pos < name.size(); pos += units) {
    if (IsNameCharacter(CharacterAt(name, pos, units), pos == 0)) {
      replaced.append(name.substr(pos, units));
    } else {
      replaced.push_back(u'_');
    }
  }
  return replaced;
}

// A converted name that is not an ordinary identifier is written so that it
// stays one name in the script, whatever characters the source gave it.
std::u16string SafeForm(RunContext& run, std::u16string_view source_name, std::u16string converted,
                        bool warn) {
  if (IsOrdinaryIdentifier(converted)) return converted;
  const RunSettings& s = run.settings;
  if (IsMySql(s)) return Quoted(converted, u'`');
  if (s.DB_ENGINE == u"Pg") return Quoted(converted, u'"');
  if (warn) {
    AddWarning(run, u"In identifier '" + std::u16string(source_name) +
                        u"', characters that mSQL does not allow in names were replaced by '_'.");
  }
  return ReplacedForMsql(converted);
}

std::u16string Convert(RunContext& run, std::u16string_view name, bool warn) {
  const RunSettings& s = run.settings;

  std::u16string spaced;
  spaced.reserve(name.size());
  for (char16_t c : name) {
    if (IsWhiteSpace(c)) {
      spaced += s.SPACE_SUBSTITUTE;
    } else {
      spaced.push_back(c);
    }
  }

  if (s.IDENT_MAX_SIZE < 0) {
    RaiseInvalidCall("the maximum name length " + std::to_string(s.IDENT_MAX_SIZE) +
                     " is negative");
  }
  const size_t max_size = static_cast<size_t>(s.IDENT_MAX_SIZE);
  std::u16string cut_name = Cut(std::move(spaced), max_size);

  if (!IsMySql(s) || !IsReservedWord(cut_name)) {
    return SafeForm(run, name, std::move(cut_name), warn);
  }

  std::u16string new_name = Cut(s.PREFIX_ON_KEYWORD + cut_name + s.SUFFIX_ON_KEYWORD, max_size);
  if (new_name != cut_name) return SafeForm(run, name, std::move(new_name), warn);

  const std::u16string warning =
      u"In identifier '" + std::u16string(name) + u"', the new form '" + cut_name +
      u"' is a reserved word, and PREFIX_ON_KEYWORD ('" + s.PREFIX_ON_KEYWORD +
      u"') and SUFFIX_ON_KEYWORD ('" + s.SUFFIX_ON_KEYWORD +
      u"') make it larger than IDENT_MAX_SIZE, and after cut it is the same as the original! "
      u"This is usually caused by a void or empty PREFIX_ON_KEYWORD.";
  AddWarning(run, warning);
  RaiseInvalidCall(ToUtf8(warning));
}

}  // namespace

std::u16string ConvertIdentifier(RunContext& run, std::u16string_view name) {
  return Convert(run, name, true);
}

std::u16string ReconvertIdentifier(RunContext& run, std::u16string_view name) {
  return Convert(run, name, false);
}

}  // namespace mivo::engine
