#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::testing {

// A parsed JSON document, for reading reference dumps in tests. Strings are
// kept as UTF-16 so that an escaped lone surrogate (\uD800) survives; numbers
// keep their literal text.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string number;  // the literal, e.g. "-12" or "1.5e3"
  std::u16string string;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in document order

  // Throws std::runtime_error naming the byte offset of the first fault.
  static Json Parse(std::string_view text);

  static Json Null() { return Json{}; }
  static Json Bool(bool value);
  static Json Number(std::string literal);
  static Json Number(int64_t value);
  static Json String(std::u16string value);
  static Json Array(std::vector<Json> values);
  static Json Object(std::vector<std::pair<std::string, Json>> values);

  bool IsNull() const { return kind == Kind::Null; }
  // The member named `key`, or nullptr (also when this is not an object).
  const Json* Find(std::string_view key) const;
  // The member named `key`; throws std::runtime_error when it is missing.
  const Json& At(std::string_view key) const;
  // Compact JSON text in UTF-8; a lone surrogate is written as \uXXXX.
  std::string ToString() const;
};

// Equal kinds and contents; object members compare regardless of order,
// numbers by their literal text.
bool operator==(const Json& a, const Json& b);

}  // namespace mivo::testing
