/*
 * Checks which control values CheckInputs lets through and which message it gives for the rest.
 * Cases start from a state that passes and spoil or alter a few controls, so the message can be
 * traced to that change. No value returned means that the inputs passed. Separate tests cover the
 * rules tied to one destination, the order of the checks and the locale's number format.
 */
#include "frontend/input_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace mivo::frontend {
namespace {

using engine::ControlValues;

// The window's state at start with a path typed and a destination picked.
ControlValues Ready(int destination) {
  ControlValues c;
  c.txtDB_NAME = u"db.mdb";
  c.cboDestinationDB = destination;
  return c;
}

TEST(CheckInputs, EachCheckWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(ControlValues&)> change;
    std::u16string_view message;  // empty: every check passes
  };
  // A list choice of -1 means nothing is picked, while the comments and warnings choices are text
  // and count as missing when empty. The name length only has to be a number here: 40000 passes,
  // although CaptureRunSettings raises an overflow error above 32767.
  const Case kCases[] = {
      {"defaults", [](ControlValues&) {}, u""},
      {"nothing named", [](ControlValues& c) { c.txtDB_NAME.clear(); },
       u"You must enter either a database name or a connection string."},
      {"connection string alone", [](ControlValues& c) {
         c.txtDB_NAME.clear();
         c.txtDB_CONNECT = u"DATABASE=x.mdb";
       }, u""},
      {"no destination", [](ControlValues& c) { c.cboDestinationDB = -1; },
       u"You did not select a destination database."},
      {"no white space choice", [](ControlValues& c) { c.cboWS = -1; },
       u"You did not select a white space replacement character."},
      {"no line break", [](ControlValues& c) { c.cboLineBreak = -1; },
       u"You did not select a line break character."},
      {"no keyword affixes", [](ControlValues& c) { c.txtPreKey.clear(); },
       u"You must enter either a keyword prefix or suffix."},
      {"suffix alone", [](ControlValues& c) {
         c.txtPreKey.clear();
         c.txtSufKey = u"_k";
       }, u""},
      {"blank prefix is not empty", [](ControlValues& c) { c.txtPreKey = u" "; }, u""},
      {"empty name length", [](ControlValues& c) { c.txtNameLength.clear(); },
       u"You must enter the name length."},
      {"letters as name length", [](ControlValues& c) { c.txtNameLength = u"abc"; },
       u"You did not enter a number in the name length."},
      {"name length 0", [](ControlValues& c) { c.txtNameLength = u"0"; }, u""},
      {"name length -5", [](ControlValues& c) { c.txtNameLength = u"-5"; }, u""},
      {"name length 40000", [](ControlValues& c) { c.txtNameLength = u"40000"; }, u""},
      {"no comments choice", [](ControlValues& c) { c.cboComments.clear(); },
       u"You did not select a comments choice."},
      {"no warnings choice", [](ControlValues& c) { c.cboWarning.clear(); },
       u"You did not select a display warnings choice."},
      {"memo ignored off mSQL v1", [](ControlValues& c) { c.txtMemo = u"huge"; }, u""},
  };
  for (const Case& c : kCases) {
    // Built anew for each case, so one change can't leak into the next.
    ControlValues controls = Ready(0);
    c.change(controls);
    std::optional<std::u16string_view> message = CheckInputs(controls, engine::LocaleFormat{});
    // A pass is mapped to the empty string to match the table.
    EXPECT_EQ(message.value_or(u""), c.message) << c.what;
  }
}

TEST(CheckInputs, DestinationSpecificChecks) {
  struct Case {
    int destination;
    std::u16string memo, index_prefix;
    std::u16string_view message;
  };
  // The index prefix or suffix is demanded for destination 2, and the memo size is examined for
  // destination 1. The limit of 65536 is inclusive and is compared before any rounding: 65536.5
  // fails, though rounding half to even would bring it back to 65536. There is no lower limit, so
  // 0 and -7 pass, and 1e6 is read as a million.
  const Case kCases[] = {
      {2, u"2024", u"", u"You must enter either a index prefix or suffix."},
      {2, u"2024", u"i_", u""},
      {0, u"2024", u"", u""},
      {3, u"2024", u"", u""},
      {1, u"", u"", u"You must enter the memo field size."},
      {1, u"abc", u"", u"You did not enter a number in the memo field size."},
      {1, u"65536", u"", u""},
      {1, u"65536.5", u"", u"The number entered in the memo field size is greater than 65536."},
      {1, u"1e6", u"", u"The number entered in the memo field size is greater than 65536."},
      {1, u"0", u"", u""},
      {1, u"-7", u"", u""},
  };
  for (const Case& c : kCases) {
    ControlValues controls = Ready(c.destination);
    controls.txtMemo = c.memo;
    controls.txtPreIn = c.index_prefix;
    EXPECT_EQ(CheckInputs(controls, engine::LocaleFormat{}).value_or(u""), c.message)
        << c.destination << " memo " << controls.txtMemo.size();
  }
}

TEST(CheckInputs, FirstFailingCheckWins) {
  // Both the name and the destination are missing, yet only the first is reported. Once a name is
  // filled in, the destination message appears, which fixes the order of the two checks.
  ControlValues c;  // a fresh window: nothing named, no destination
  EXPECT_EQ(CheckInputs(c, engine::LocaleFormat{}).value(),
            u"You must enter either a database name or a connection string.");
  c.txtDB_NAME = u"db.mdb";
  EXPECT_EQ(CheckInputs(c, engine::LocaleFormat{}).value(),
            u"You did not select a destination database.");
}

TEST(CheckInputs, NumbersFollowTheLocale) {
  engine::LocaleFormat german;
  german.decimal_point = u',';
  german.thousands_separator = u'.';
  // Destination 1 is needed because the memo size is not checked for the others.
  ControlValues c = Ready(1);
  // With these separators 2.024 reads as 2024 and 64,5 as sixty-four and a half; spaces around a
  // number are allowed.
  for (std::u16string memo : {u"2024", u"2.024", u"64,5", u" 64 "}) {
    c.txtMemo = memo;
    EXPECT_FALSE(CheckInputs(c, german).has_value()) << memo.size();
  }
  // A second decimal comma stops the text from being a number.
  c.txtMemo = u"1,2,3";
  EXPECT_TRUE(CheckInputs(c, german).has_value());
}

}  // namespace
}  // namespace mivo::frontend
