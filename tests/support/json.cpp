/*
 * Parses JSON text into a tree of Json values and writes such a tree back as text. A recursive
 * descent parser moves one shared position through the input, and every syntax error ends the
 * parse with a runtime_error that names the byte. Strings are held as UTF-16 units and numbers as
 * their literal text, so lone surrogate halves and number spellings survive a parse and a write.
 * Comparison works on these stored forms but looks object members up by name, so their order does
 * not matter.
 */
#include "support/json.h"

#include <charconv>
#include <stdexcept>

namespace mivo::testing {

namespace {

// Holds only a view, so the text must outlive the parser. Each parsing function starts at at_ and
// leaves it just behind what it has read.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Json ParseDocument() {
    Json value = ParseValue(0);
    SkipSpace();
    // Only white space may follow the value, so input such as "1 2" is refused.
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  // Limits the recursion and with it the stack use. The outermost value has depth 0, so a value
  // inside 65 open brackets is refused.
  static constexpr int kMaxDepth = 64;

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(at_));
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  bool Consume(std::string_view word) {
    // substr cuts the length at the end of the text, so a short rest simply compares unequal. at_
    // moves only on a match, which lets the caller try the next word.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  void Expect(char c) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != c) Fail(std::string("expected '") + c + "'");
    ++at_;
  }

  Json ParseValue(int depth) {
    if (depth > kMaxDepth) Fail("nesting too deep");
    SkipSpace();
    if (at_ >= text_.size()) Fail("unexpected end");
    char c = text_[at_];
    if (c == '{') return ParseObject(depth);
    if (c == '[') return ParseArray(depth);
    if (c == '"') return Json::String(ParseString());
    // The character after the word is not looked at here. In "nullx" the x is left over, and the
    // caller fails on it.
    if (Consume("null")) return Json::Null();
    if (Consume("true")) return Json::Bool(true);
    if (Consume("false")) return Json::Bool(false);
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber();
    Fail("unexpected character");
  }

  Json ParseObject(int depth) {
    Expect('{');
    std::vector<std::pair<std::string, Json>> members;
    SkipSpace();
    // The empty object is handled before the loop, because the loop demands a member each time
    // round. That is also what refuses a comma before the closing brace.
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return Json::Object(std::move(members));
    }
    while (true) {
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != '"') Fail("expected a member name");
      std::u16string key = ParseString();
      std::string ascii_key;
      for (char16_t unit : key) {
        // Member names are stored as narrow strings, so only units below 0x80 can be taken over
        // one to one.
        if (unit >= 0x80) Fail("non-ASCII member name");
        ascii_key.push_back(static_cast<char>(unit));
      }
      Expect(':');
      // A repeated name is kept as a further member, and Find then returns the first.
      members.emplace_back(std::move(ascii_key), ParseValue(depth + 1));
      SkipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      Expect('}');
      return Json::Object(std::move(members));
    }
  }

  Json ParseArray(int depth) {
    Expect('[');
    std::vector<Json> items;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return Json::Array(std::move(items));
    }
    while (true) {
      // After a comma a value must follow, so "[1,]" fails here on the bracket.
      items.push_back(ParseValue(depth + 1));
      SkipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      Expect(']');
      return Json::Array(std::move(items));
    }
  }

  Json ParseNumber() {
    size_t start = at_;
    if (text_[at_] == '-') ++at_;
    // Demands at least one digit wherever it is called, so "-", "1." and "1e" all fail.
    auto digits = [&] {
      size_t first = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == first) Fail("expected a digit");
    };
    digits();
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      digits();
    }
    // Returns the text as written: "-3.5e2" stays those six characters, with no rounding and no
    // range limit.
    return Json::Number(std::string(text_.substr(start, at_ - start)));
  }

  uint32_t ParseHex4() {
    if (at_ + 4 > text_.size()) Fail("short \\u escape");
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
    // from_chars stops without an error at the first character that is no hex digit. For "00g1" it
    // would report 0 after two digits, so the end position has to be checked too.
    if (error != std::errc() || end != text_.data() + at_ + 4) Fail("bad \\u escape");
    at_ += 4;
    return value;
  }

  // Decodes one UTF-8 sequence starting at at_ and appends it as UTF-16.
  void AppendUtf8(std::u16string& out) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[i]); };
    unsigned char lead = byte(at_);
    // The lead byte tells how many bytes follow. -1 marks a continuation byte, which cannot start
    // a sequence.
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || at_ + extra >= text_.size()) Fail("bad UTF-8");
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. For C3 9C this gives 3, and the loop makes it (3 << 6) | 0x1C = 0xDC.
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((byte(at_ + i) & 0xC0) != 0x80) Fail("bad UTF-8");
      code = (code << 6) | (byte(at_ + i) & 0x3F);
    }
    at_ += extra + 1;
    // Code points above 0xFFFF need two units. U+1F600 leaves 0xF600, whose upper ten bits give
    // D83D and lower ten DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }

  std::u16string ParseString() {
    // Callers have already seen the quote at at_, so it is skipped unchecked.
    ++at_;  // the opening quote
    std::u16string out;
    while (true) {
      if (at_ >= text_.size()) Fail("unterminated string");
      char c = text_[at_];
      if (c == '"') {
        ++at_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
      if (c != '\\') {
        AppendUtf8(out);
        continue;
      }
      if (++at_ >= text_.size()) Fail("unterminated escape");
      // Moves past the escape letter, so that ParseHex4 starts at its first digit.
      char escape = text_[at_++];
      switch (escape) {
        case '"':
          out.push_back(u'"');
          break;
        case '\\':
          out.push_back(u'\\');
          break;
        case '/':
          out.push_back(u'/');
          break;
        case 'b':
          out.push_back(u'\b');
          break;
        case 'f':
          out.push_back(u'\f');
          break;
        case 'n':
          out.push_back(u'\n');
          break;
        case 'r':
          out.push_back(u'\r');
          break;
        case 't':
          out.push_back(u'\t');
          break;
        // Each \u escape is one UTF-16 unit, so pairs and lone halves both stay as written.
        case 'u':
          out.push_back(static_cast<char16_t>(ParseHex4()));
          break;
        default:
          Fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Writes UTF-8 and escapes what cannot or should not stand directly: quotes, backslashes, control
// characters and lone surrogate halves.
void WriteString(const std::u16string& text, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  auto escape_unit = [&](uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  };
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if (unit == '"' || unit == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(unit));
    } else if (unit == '\n') {
      out += "\\n";
    } else if (unit == '\r') {
      out += "\\r";
    } else if (unit == '\t') {
      out += "\\t";
    } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
      escape_unit(unit);
    } else if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      bool pair =
          unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (!pair) {
        // A lone half has no valid UTF-8 form. As an escape it is read back as the same unit.
        escape_unit(unit);
        continue;
      }
      // The increment of i also consumes the second half, so the loop does not see it again. D83D
      // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
      uint32_t code = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  out.push_back('"');
}

void Write(const Json& value, std::string& out) {
  switch (value.kind) {
    case Json::Kind::Null:
      out += "null";
      break;
    case Json::Kind::Bool:
      out += value.boolean ? "true" : "false";
      break;
    case Json::Kind::Number:
      // Written without quotes or checks, so the literal must already be a valid JSON number.
      out += value.number;
      break;
    case Json::Kind::String:
      WriteString(value.string, out);
      break;
    case Json::Kind::Array:
      out.push_back('[');
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ", ";
        Write(value.items[i], out);
      }
      out.push_back(']');
      break;
    case Json::Kind::Object:
      out.push_back('{');
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + value.members[i].first + "\": ";
        Write(value.members[i].second, out);
      }
      out.push_back('}');
      break;
  }
}

}  // namespace

Json Json::Parse(std::string_view text) { return Parser(text).ParseDocument(); }

Json Json::Bool(bool value) {
  Json json;
  json.kind = Kind::Bool;
  json.boolean = value;
  return json;
}

Json Json::Number(std::string literal) {
  Json json;
  json.kind = Kind::Number;
  json.number = std::move(literal);
  return json;
}

Json Json::Number(int64_t value) { return Number(std::to_string(value)); }

Json Json::String(std::u16string value) {
  Json json;
  json.kind = Kind::String;
  json.string = std::move(value);
  return json;
}

Json Json::Array(std::vector<Json> values) {
  Json json;
  json.kind = Kind::Array;
  json.items = std::move(values);
  return json;
}

Json Json::Object(std::vector<std::pair<std::string, Json>> values) {
  Json json;
  json.kind = Kind::Object;
  json.members = std::move(values);
  return json;
}

// Searches in order and returns null if the name is absent, also for values without members. The
// pointer leads into members and is valid only while that vector is unchanged.
const Json* Json::Find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// For members that must exist: a missing one throws with its name, where Find leaves the decision
// to the caller.
const Json& Json::At(std::string_view key) const {
  const Json* value = Find(key);
  if (value == nullptr) throw std::runtime_error("JSON: no member \"" + std::string(key) + "\"");
  return *value;
}

std::string Json::ToString() const {
  std::string out;
  Write(*this, out);
  return out;
}

bool operator==(const Json& a, const Json& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Json::Kind::Null:
      return true;
    case Json::Kind::Bool:
      return a.boolean == b.boolean;
    case Json::Kind::Number:
      // Compares spelling, not value, so 1.0 and 1 are different.
      return a.number == b.number;
    case Json::Kind::String:
      return a.string == b.string;
    case Json::Kind::Array:
      return a.items == b.items;
    case Json::Kind::Object:
      // With equal counts, each member of a is looked up by name in b, and nested values are
      // compared the same way.
      if (a.members.size() != b.members.size()) return false;
      for (const auto& [name, value] : a.members) {
        const Json* other = b.Find(name);
        if (other == nullptr || !(*other == value)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace mivo::testing
