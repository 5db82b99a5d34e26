/*
 * Validates the values of the conversion form before a run starts. CheckInputs goes through the
 * fields in a fixed order and stops at the first failure, so the order decides which message a
 * user with several mistakes sees. Two groups of checks depend on the destination: the index
 * prefix or suffix for one, the memo size for another. The returned views point at string
 * literals, so they stay valid after the call.
 */
#include "frontend/input_checks.h"

#include <cstdlib>
#include <string>

namespace mivo::frontend {

namespace {

// Positions in the destination list, compared with cboDestinationDB; reordering that list means
// changing these too.
constexpr int kMsql1 = 1;
constexpr int kMsql2 = 2;

// Reads a number from the start of the text with "." as the decimal point,
// stopping at the first character that cannot continue it (0 when none).
double LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  std::string plain;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) plain.push_back(static_cast<char>(text[i++]));
  bool point = false;
  // Tells a real number from a lone sign or point: "-." ends with no digit seen and yields 0.
  bool digits = false;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      plain.push_back(static_cast<char>(c));
      digits = true;
    } else if (c == u'.' && !point) {
      plain.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // The exponent is gathered apart and joined only if it has a digit, so "2e3" reads as 2000 but
  // "2e+" as 2.
  if (i + 1 < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    std::string exponent = "e";
    size_t k = i + 1;
    if (text[k] == u'+' || text[k] == u'-') exponent.push_back(static_cast<char>(text[k++]));
    size_t start = exponent.size();
    for (; k < text.size() && text[k] >= u'0' && text[k] <= u'9'; ++k) {
      exponent.push_back(static_cast<char>(text[k]));
    }
    if (exponent.size() > start) plain += exponent;
  }
  return std::strtod(plain.c_str(), nullptr);
}

}  // namespace

std::optional<std::u16string_view> CheckInputs(const engine::ControlValues& c,
                                               const engine::LocaleFormat& locale) {
  const int destination = c.cboDestinationDB;
  if (c.txtDB_NAME.empty() && c.txtDB_CONNECT.empty()) {
    return u"You must enter either a database name or a connection string.";
  }
  if (destination == -1) return u"You did not select a destination database.";
  if (c.cboWS == -1) return u"You did not select a white space replacement character.";
  if (c.cboLineBreak == -1) return u"You did not select a line break character.";
  if (c.txtPreKey.empty() && c.txtSufKey.empty()) {
    return u"You must enter either a keyword prefix or suffix.";
  }
  if (destination == kMsql2 && c.txtPreIn.empty() && c.txtSufIn.empty()) {
    return u"You must enter either a index prefix or suffix.";
  }
  if (destination == kMsql1) {
    if (c.txtMemo.empty()) return u"You must enter the memo field size.";
    if (!engine::ParseLocaleNumber(c.txtMemo, locale)) {
      return u"You did not enter a number in the memo field size.";
    }
    // ParseLocaleNumber has already settled that the text is a number; this reading serves the
    // limit alone. The limit is inclusive: "65536" passes and "65536.5" fails.
    if (LeadingNumber(c.txtMemo) > 65536.0) {
      return u"The number entered in the memo field size is greater than 65536.";
    }
  }
  if (c.txtNameLength.empty()) return u"You must enter the name length.";
  if (!engine::ParseLocaleNumber(c.txtNameLength, locale)) {
    return u"You did not enter a number in the name length.";
  }
  if (c.cboComments.empty()) return u"You did not select a comments choice.";
  if (c.cboWarning.empty()) return u"You did not select a display warnings choice.";
  return std::nullopt;
}

}  // namespace mivo::frontend
