/*
 * Checks how source names become column, table and index names on the four destinations, and which
 * warnings and errors come with them. Tables of cases run against a new NameRun for each
 * conversion, because warnings pile up both in the observer and in PENDING_WARNINGS and would
 * otherwise leak from one case into the next. The expected values fix the order of the steps:
 * white space is substituted, the name is cut, a MySQL reserved word gets its prefix and suffix
 * and is cut again, and quoting or replacement comes last.
 */
#include "engine/identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run_error.h"
#include "engine/run_observer.h"
#include "source/text_utf.h"

namespace mivo::engine {
namespace {

// Copies the text out of the view, which need not stay valid after the call.
class WarningRecorder : public RunObserver {
 public:
  void ShowWarning(std::u16string_view text) override { warnings.emplace_back(text); }
  std::vector<std::u16string> warnings;
};

// Defaults for one conversion; a case names just the members it changes. The members are views, so
// they must point at text that outlives the conversion, such as the literals used here.
struct Settings {
  std::u16string_view engine = u"MY";
  // Signed, so that a test can ask for -1, which is an error, as well as 0, which gives an empty
  // name.
  int16_t max_size = 64;
  std::u16string_view prefix = u"_";
  std::u16string_view suffix = u"";
  // Replaces white space one character at a time; an empty value removes it.
  std::u16string_view substitute = u"_";
};

// A run context reduced to what identifier conversion needs. The context holds a pointer to the
// observer in the same object, so a copied NameRun would still report to the observer of the
// first.
struct NameRun {
  explicit NameRun(const Settings& settings) {
    RunSettings& s = context.settings;
    s.DB_ENGINE = settings.engine;
    s.IDENT_MAX_SIZE = settings.max_size;
    s.PREFIX_ON_KEYWORD = settings.prefix;
    s.SUFFIX_ON_KEYWORD = settings.suffix;
    s.SPACE_SUBSTITUTE = settings.substitute;
    s.SHOW_WARNINGS = true;
    // The mark opens the lines in PENDING_WARNINGS, which is why the tests below expect "#
    // Warning: " on MySQL and mSQL.
    s.COMMENT_MARK = settings.engine == u"Pg" ? u"--" : u"#";
    context.observer = &observer;
  }
  RunContext context;
  WarningRecorder observer;
};

constexpr std::u16string_view kAllEngines[] = {u"Pg", u"M1", u"M2", u"MY"};

// Names that need no quoting: the same on every destination but for the
// MySQL reserved-word step.
TEST(ConvertIdentifier, WhiteSpaceCutAndReservedWords) {
  struct Case {
    std::u16string_view name;
    Settings settings;
    std::u16string_view mysql;
    std::u16string_view others;
  };
  // The order of steps shows in the short limits. "orders" with a limit of 5 is first cut to
  // "order", which is now reserved on MySQL, becomes "_order" and is cut again to "_orde".
  // Likewise "ord er" without a substitute turns into "order" and gets the prefix, while "Order "
  // with "_" becomes "Order_", which is not reserved. With a limit of 0 "select" is already empty
  // when reserved words are looked up.
  const Case kCases[] = {
      {u"Order Details", {}, u"Order_Details", u"Order_Details"},
      {u"Order Details", {.substitute = u""}, u"OrderDetails", u"OrderDetails"},
      {u"Unit  Price", {}, u"Unit__Price", u"Unit__Price"},
      {u"Order", {}, u"_Order", u"Order"},
      {u"Order ", {}, u"Order_", u"Order_"},
      {u"Order ", {.substitute = u""}, u"_Order", u"Order"},
      {u"Customer Address Line", {.max_size = 10}, u"Customer_A", u"Customer_A"},
      {u"orders", {.max_size = 5}, u"_orde", u"order"},
      {u"", {}, u"", u""},
      {u"Anything", {.max_size = 0}, u"", u""},
      {u"select", {.max_size = 0}, u"", u""},
      {u" \t ", {}, u"___", u"___"},
      {u" \t ", {.substitute = u""}, u"", u""},
      {u"a\tb\nc\rd", {}, u"a_b_c_d", u"a_b_c_d"},
      {u"line\r\nbreak", {}, u"line__break", u"line__break"},
      {u" lead trail ", {}, u"_lead_trail_", u"_lead_trail_"},
      {u"ord er", {.substitute = u""}, u"_order", u"order"},
      {u"SELECT", {}, u"_SELECT", u"SELECT"},
      {u"Select", {}, u"_Select", u"Select"},
      {u"zerofill", {}, u"_zerofill", u"zerofill"},
      {u"sql_big_tables", {}, u"_sql_big_tables", u"sql_big_tables"},
      {u"OrderID", {}, u"OrderID", u"OrderID"},
      {u"text", {}, u"text", u"text"},
      {u"date", {}, u"date", u"date"},
      {u"Order", {.prefix = u"", .suffix = u"_x"}, u"Order_x", u"Order"},
      {u"Order", {.prefix = u"pre_", .suffix = u"_post"}, u"pre_Order_post", u"Order"},
      {u"Order", {.max_size = 5, .prefix = u"x"}, u"xOrde", u"Order"},
      {u"\u0130NT", {}, u"_\u0130NT", u"\u0130NT"},  // capital I with dot lower-cases to i
      {u"Größe", {}, u"Größe", u"Größe"},
      {u"名前", {}, u"名前", u"名前"},
      {u"_x1", {}, u"_x1", u"_x1"},
  };
  for (const Case& c : kCases) {
    for (std::u16string_view engine : kAllEngines) {
      // A copy, because the engine changes in each round while the case is const.
      Settings settings = c.settings;
      settings.engine = engine;
      NameRun run(settings);
      EXPECT_EQ(ConvertIdentifier(run.context, c.name), engine == u"MY" ? c.mysql : c.others)
          << ToUtf8(c.name) << " on " << ToUtf8(engine);
      // Renaming a reserved word is silent; the warning belongs to the case where the renaming has
      // no effect.
      EXPECT_TRUE(run.observer.warnings.empty()) << ToUtf8(c.name);
      EXPECT_TRUE(run.context.settings.PENDING_WARNINGS.empty()) << ToUtf8(c.name);
    }
  }
}

// Covers the dead end of the reserved-word step. "Order" with suffix "_x" becomes "Order_x", and
// the cut to 5 gives "Order" again. "key word" is cut to "key", grows to "keys" and falls back to
// "key".
TEST(ConvertIdentifier, ReservedWordThatCannotChangeWarnsThenRaisesError5) {
  struct Case {
    std::u16string_view name;
    Settings settings;
    std::u16string_view cut_name;
  };
  const Case kCases[] = {
      {u"Order", {.max_size = 5, .prefix = u"", .suffix = u"_x"}, u"Order"},
      {u"key word", {.max_size = 3, .prefix = u"", .suffix = u"s"}, u"key"},
  };
  for (const Case& c : kCases) {
    NameRun run(c.settings);
    try {
      ConvertIdentifier(run.context, c.name);
      ADD_FAILURE() << "no error for " << ToUtf8(c.name);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, kErrInvalidCall);
    }
    // The message quotes the name as it came from the source, but gives the new form after the
    // cut, so "key word" and "key" both appear in the second case.
    const std::u16string expected =
        u"In identifier '" + std::u16string(c.name) + u"', the new form '" +
        std::u16string(c.cut_name) + u"' is a reserved word, and PREFIX_ON_KEYWORD ('" +
        std::u16string(c.settings.prefix) + u"') and SUFFIX_ON_KEYWORD ('" +
        std::u16string(c.settings.suffix) +
        u"') make it larger than IDENT_MAX_SIZE, and after cut it is the same as the original! "
        u"This is usually caused by a void or empty PREFIX_ON_KEYWORD.";
    // Stops the test here if nothing was recorded, since the next line reads element 0.
    ASSERT_EQ(run.observer.warnings.size(), 1u);
    EXPECT_EQ(run.observer.warnings[0], expected);
    EXPECT_EQ(run.context.settings.PENDING_WARNINGS, u"# Warning: " + expected + u"\r\n");
  }
  // The worked example, written out once.
  NameRun run({.max_size = 5, .prefix = u"", .suffix = u"_x"});
  // Spelling the message out in full checks it apart from the pieces joined in the loop above.
  EXPECT_THROW(ConvertIdentifier(run.context, u"Order"), RunError);
  EXPECT_EQ(ToUtf8(run.observer.warnings.at(0)),
            "In identifier 'Order', the new form 'Order' is a reserved word, and "
            "PREFIX_ON_KEYWORD ('') and SUFFIX_ON_KEYWORD ('_x') make it larger than "
            "IDENT_MAX_SIZE, and after cut it is the same as the original! This is usually "
            "caused by a void or empty PREFIX_ON_KEYWORD.");
}

// The limit is checked even for an empty name, and the error comes before any warning is given.
TEST(ConvertIdentifier, NegativeMaxSizeRaisesError5WithoutWarning) {
  for (std::u16string_view engine : kAllEngines) {
    for (std::u16string_view name : {u"", u"Orders"}) {
      NameRun run({.engine = engine, .max_size = -1});
      try {
        ConvertIdentifier(run.context, name);
        ADD_FAILURE() << "no error on " << ToUtf8(engine);
      } catch (const RunError& error) {
        EXPECT_EQ(error.number, kErrInvalidCall);
      }
      EXPECT_TRUE(run.observer.warnings.empty());
    }
  }
}

// Names a script cannot hold as they are: quoted on MySQL and PostgreSQL,
// other characters replaced (with a warning) on mSQL.
TEST(ConvertIdentifier, NamesThatAreNotOrdinaryIdentifiers) {
  struct Case {
    std::u16string_view name;
    std::u16string_view mysql;
    std::u16string_view pg;
    std::u16string_view msql;  // the name itself when mSQL keeps it
    int16_t max_size = 64;
    std::u16string_view prefix = u"_";
  };
  // Quoting doubles the destination's own quote mark and no other: "a`b" gives `a``b` on MySQL but
  // "a`b" on PostgreSQL. A leading digit needs quotes too, and mSQL replaces it, so "2nd Qtr"
  // becomes "_nd_Qtr". Lengths count UTF-16 units: with a limit of 3, "ab😀" would need 4, so the
  // whole pair goes and "ab" needs no quotes, while "a😀b" keeps its pair and loses the "b". On
  // mSQL a pair is replaced by a single "_".
  const Case kCases[] = {
      {u"2nd Qtr", u"`2nd_Qtr`", u"\"2nd_Qtr\"", u"_nd_Qtr"},
      {u"Unit-Price", u"`Unit-Price`", u"\"Unit-Price\"", u"Unit_Price"},
      {u"a`b", u"`a``b`", u"\"a`b\"", u"a_b"},
      {u"a\"b", u"`a\"b`", u"\"a\"\"b\"", u"a_b"},
      {u"``", u"``````", u"\"``\"", u"__"},
      {u"'", u"`'`", u"\"'\"", u"_"},
      {u"\\", u"`\\`", u"\"\\\"", u"_"},
      {u"x);DROP TABLE t;--", u"`x);DROP_TABLE_t;--`", u"\"x);DROP_TABLE_t;--\"",
       u"x__DROP_TABLE_t___"},
      {u"#temp", u"`#temp`", u"\"#temp\"", u"_temp"},
      {u"1", u"`1`", u"\"1\"", u"_"},
      {u"Price€", u"`Price€`", u"\"Price€\"", u"Price_"},
      {u"a b", u"`a b`", u"\"a b\"", u"a_b"},
      {u"😀x", u"`😀x`", u"\"😀x\"", u"_x"},
      {u"a\xD800", u"`a\xD800`", u"\"a\xD800\"", u"a_"},
      // Plain names of other scripts and planes need nothing.
      {u"𠀀x", u"𠀀x", u"𠀀x", u"𠀀x"},
      {u"Ünit Price", u"Ünit_Price", u"Ünit_Price", u"Ünit_Price"},
      {u"Имя_2", u"Имя_2", u"Имя_2", u"Имя_2"},
      // The quotes do not count towards the cut, and the cut keeps a
      // character whole.
      {u"a-bcdef", u"`a-b`", u"\"a-b\"", u"a_b", 3},
      {u"ab😀", u"ab", u"ab", u"ab", 3},
      {u"a😀b", u"`a😀`", u"\"a😀\"", u"a_", 3},
      // A reserved word's prefix can make the name need quotes.
      {u"Order", u"`#Order`", u"Order", u"Order", 64, u"#"},
  };
  for (const Case& c : kCases) {
    for (std::u16string_view engine : kAllEngines) {
      NameRun run({.engine = engine, .max_size = c.max_size, .prefix = c.prefix});
      const bool msql = engine == u"M1" || engine == u"M2";
      std::u16string_view expected = engine == u"MY" ? c.mysql : engine == u"Pg" ? c.pg : c.msql;
      EXPECT_EQ(ConvertIdentifier(run.context, c.name), expected)
          << ToUtf8(c.name) << " on " << ToUtf8(engine);
      // mSQL replaces exactly where PostgreSQL quotes.
      const bool replaced = msql && c.pg.starts_with(u'"');
      // Takes in MySQL and PostgreSQL as well, where quoting gives no warning. On mSQL it also
      // covers "ab😀" cut to "ab", because the character that would be replaced is gone before the
      // check.
      if (!replaced) {
        EXPECT_TRUE(run.observer.warnings.empty()) << ToUtf8(c.name) << " on " << ToUtf8(engine);
        continue;
      }
      const std::u16string warning =
          u"In identifier '" + std::u16string(c.name) +
          u"', characters that mSQL does not allow in names were replaced by '_'.";
      ASSERT_EQ(run.observer.warnings.size(), 1u) << ToUtf8(c.name);
      EXPECT_EQ(run.observer.warnings[0], warning);
      // Position 0 means that the pending text starts with this warning.
      EXPECT_EQ(run.context.settings.PENDING_WARNINGS.find(u"# Warning: In identifier '"), 0u);
    }
  }
}

// The two calls use separate contexts, because converting "Unit-Price" on mSQL does warn, and that
// warning must not be counted against ReconvertIdentifier.
TEST(ConvertIdentifier, ReconvertGivesTheSameNameWithoutWarning) {
  for (std::u16string_view engine : kAllEngines) {
    for (std::u16string_view name : {u"Unit Price", u"Unit-Price", u"Order", u""}) {
      NameRun first({.engine = engine});
      NameRun again({.engine = engine});
      EXPECT_EQ(ReconvertIdentifier(again.context, name), ConvertIdentifier(first.context, name));
      EXPECT_TRUE(again.observer.warnings.empty());
      EXPECT_TRUE(again.context.settings.PENDING_WARNINGS.empty());
    }
  }
}

// Names are not limited to 16-bit lengths: a long name converts and is cut.
TEST(ConvertIdentifier, LongNames) {
  struct Case {
    std::u16string name;
    int16_t max_size;
    std::u16string mysql;
  };
  // The limit applies to the name before quoting. 32765 letters plus " -" make exactly 32767
  // characters, so nothing is cut and the quotes bring the result to 32769. Of 32768 hyphens one
  // is cut before the quotes are added.
  const Case kCases[] = {
      {std::u16string(40000, u' '), 32767, std::u16string(32767, u'_')},
      {std::u16string(100000, u'a'), 32767, std::u16string(32767, u'a')},
      {std::u16string(32767, u'a'), 32767, std::u16string(32767, u'a')},
      {std::u16string(32765, u'a') + u" -", 32767, u'`' + std::u16string(32765, u'a') + u"_-`"},
      {std::u16string(32768, u'-'), 32767, u'`' + std::u16string(32767, u'-') + u'`'},
      {std::u16string(70000, u'b'), 64, std::u16string(64, u'b')},
  };
  for (const Case& c : kCases) {
    NameRun run({.max_size = c.max_size});
    const std::u16string converted = ConvertIdentifier(run.context, c.name);
    // Comparing inside EXPECT_TRUE keeps a failure down to two lengths, where EXPECT_EQ would
    // print strings of many thousand characters.
    EXPECT_TRUE(converted == c.mysql)
        << "a name of " << c.name.size() << " characters gave " << converted.size();
  }
}

}  // namespace
}  // namespace mivo::engine
