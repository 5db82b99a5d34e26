/*
 * Checks the index clauses and statements of the add script at two levels. WriteIndexes calls
 * ExportIndexes directly for a small table and collects the bytes in memory, which suits the many
 * cases of names, limits and key combinations. OrdersRun sends one table through a complete
 * RunExport and reads the script file back, to show where the index lines stand among the columns
 * and the closing bracket. Both take their settings from Controls, so a case differs just in its
 * Options and its indexes.
 */
#include "engine/indexes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/column_modifiers.h"
#include "engine/column_types.h"
#include "engine/identifiers.h"
#include "engine/run.h"
#include "engine/script_writer.h"
#include "source/memory_database.h"
#include "source/text_utf.h"
#include "support/test_support.h"

namespace mivo::engine {
namespace {

using source::FieldDef;
using source::IndexDef;
using source::TableDef;

// cboDestinationDB positions.
int DestinationPosition(std::u16string_view engine) {
  // Text that matches none of the three names below ends up as 3, the position of MySQL.
  if (engine == u"Pg") return 0;
  if (engine == u"M1") return 1;
  if (engine == u"M2") return 2;
  return 3;
}

// Takes its strings by value and moves them into the definition. The order of field_names is kept
// and is the order of the columns in the clause.
IndexDef Index(std::u16string name, bool primary, bool unique,
               std::vector<std::u16string> field_names) {
  IndexDef index;
  index.name = std::move(name);
  index.primary = primary;
  index.unique = unique || primary;  // the source reports a primary index as unique
  for (std::u16string& field_name : field_names) index.fields.push_back({std::move(field_name)});
  return index;
}

// The size matters for text fields; the other kinds here leave it at 0.
FieldDef Field(std::u16string name, int type, int32_t size = 0) {
  FieldDef field;
  field.name = std::move(name);
  field.type = type;
  field.size = size;
  return field;
}

// Appends to a string owned by the caller, which must outlive the sink and the ScriptWriter that
// owns it.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::string& bytes) : bytes_(bytes) {}
  void Write(const char* data, size_t size) override { bytes_.append(data, size); }
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::string& bytes_;
  std::string name_ = "memory";
};

// Defaults give names of up to 64 characters without prefix or suffix. The values are text where
// the control holds text, so the limit is u"64" and not a number.
struct Options {
  std::u16string_view engine;
  std::u16string_view name_length = u"64";
  std::u16string_view index_prefix = u"";
  std::u16string_view index_suffix = u"";
  int white_space = 0;  // cboWS: 0 removes white space, 1 makes it "_"
};

// Comments and warnings are switched off to keep the script down to the statements under test.
// Warning text still reaches PENDING_WARNINGS, where MsqlWarnsOnlyAboutIndexNames looks for it.
ControlValues Controls(const Options& options) {
  ControlValues controls;
  controls.cboDestinationDB = DestinationPosition(options.engine);
  controls.txtNameLength = options.name_length;
  controls.txtPreIn = options.index_prefix;
  controls.txtSufIn = options.index_suffix;
  controls.cboWS = options.white_space;
  controls.cboComments = u"False";
  controls.cboWarning = u"False";
  return controls;
}

// What ExportIndexes writes for a table named "t". On MySQL and PostgreSQL
// it follows an open column line "     last", which the closing then ends;
// on mSQL v2 it stands alone.
struct IndexOutput {
  std::string text;
  std::u16string warnings;
};

// Runs ExportIndexes outside a full export. The settings must be captured before any name is
// converted, since ConvertIdentifier reads its limits and destination from them.
IndexOutput WriteIndexes(const Options& options, const std::vector<IndexDef>& indexes) {
  std::string bytes;
  RunContext run;
  CaptureRunSettings(Controls(options), run);
  ScriptWriter script(std::make_unique<MemorySink>(bytes), "UTF-8");
  run.add_script = &script;
  TableDef table;
  table.name = u"t";
  table.indexes = indexes;
  const bool msql2 = options.engine == u"M2";
  // Leaves the line without an end, because the index clauses begin by adding a comma to it. mSQL
  // v1 takes this path too: it writes no clause, so the line comes out unchanged.
  if (!msql2) script.WriteOpen(u"     last");
  ExportIndexes(run, table, ConvertIdentifier(run, table.name));
  if (!msql2) script.EndLine();
  // Text may still wait in the writer, so it is flushed before bytes is copied into the result.
  script.Flush();
  return {bytes, run.settings.PENDING_WARNINGS};
}

TEST(ExportIndexes, ClausesAndStatementsPerDestination) {
  // On PostgreSQL the plain indexes a and b are left out, since each covers one field of the
  // primary key (a, b). The index on both fields and the one on c stay. MySQL and mSQL v2 keep all
  // five.
  const std::vector<IndexDef> kCompositeKey = {
      Index(u"PrimaryKey", true, true, {u"a", u"b"}),
      Index(u"a", false, false, {u"a"}),
      Index(u"b", false, false, {u"b"}),
      Index(u"ab", false, false, {u"a", u"b"}),
      Index(u"c", false, false, {u"c"}),
  };
  // Without a primary key nothing is left out: code2 stays on PostgreSQL although a unique index
  // covers the same field.
  const std::vector<IndexDef> kUniqueAndPlain = {
      Index(u"code", false, true, {u"code"}),
      Index(u"name", false, false, {u"name"}),
      Index(u"code2", false, false, {u"code"}),
  };
  // The key comes after the plain index on its field, so leaving that index out on PostgreSQL
  // takes knowledge of the key before the first clause is written.
  const std::vector<IndexDef> kKeyListedLast = {
      Index(u"id", false, false, {u"id"}),
      Index(u"PrimaryKey", true, true, {u"id"}),
  };
  // Field names go through the same conversion as the columns: "Order" becomes _Order on MySQL
  // alone, and "Unit-Price" is quoted or becomes Unit_Price.
  const std::vector<IndexDef> kOddNames = {
      Index(u"PrimaryKey", true, true, {u"Unit-Price"}),
      Index(u"by price", false, false, {u"Unit-Price"}),
      Index(u"by order", false, false, {u"Order"}),
  };
  struct Case {
    const char* what;
    Options options;
    std::vector<IndexDef> indexes;
    std::string expected;
  };
  // Index names appear just in the mSQL v2 statements; the clauses of the other destinations have
  // none. Prefix, name and suffix are joined before the cut: "i_", "by customer" and "_ix" make 16
  // characters, and a limit of 10 leaves "i_by_custo", so the suffix goes first. The comparison is
  // exact, down to the difference between "\r" and "\r\n".
  const Case kCases[] = {
      {"no indexes", {u"MY"}, {}, "     last\r\n"},
      {"no indexes", {u"Pg"}, {}, "     last\r\n"},
      {"no indexes", {u"M2"}, {}, ""},
      {"mSQL v1 keeps no indexes", {u"M1"}, kCompositeKey, "     last\r\n"},
      {"composite key",
       {u"Pg"},
       kCompositeKey,
       "     last,\r     PRIMARY KEY (a, b),\r     INDEX (a, b),\r     INDEX (c)\r\n"},
      {"composite key",
       {u"MY"},
       kCompositeKey,
       "     last,\r\n     PRIMARY KEY (a, b),\r\n     KEY (a),\r\n     KEY (b),\r\n"
       "     KEY (a, b),\r\n     KEY (c)\r\n"},
      {"composite key",
       {u"M2"},
       kCompositeKey,
       "CREATE UNIQUE INDEX PrimaryKey ON t (a, b)\\g\r\nCREATE INDEX a ON t (a)\\g\r\n"
       "CREATE INDEX b ON t (b)\\g\r\nCREATE INDEX ab ON t (a, b)\\g\r\n"
       "CREATE INDEX c ON t (c)\\g\r\n"},
      {"unique index, no primary key",
       {u"Pg"},
       kUniqueAndPlain,
       "     last,\r     UNIQUE INDEX (code),\r     INDEX (name),\r     INDEX (code)\r\n"},
      {"unique index, no primary key",
       {u"MY"},
       kUniqueAndPlain,
       "     last,\r\n     KEY (code),\r\n     KEY (name),\r\n     KEY (code)\r\n"},
      {"unique index, no primary key",
       {u"M2", u"64", u"i_", u"_x"},
       kUniqueAndPlain,
       "CREATE UNIQUE INDEX i_code_x ON t (code)\\g\r\nCREATE INDEX i_name_x ON t (name)\\g\r\n"
       "CREATE INDEX i_code2_x ON t (code)\\g\r\n"},
      {"primary key after the plain index",
       {u"Pg"},
       kKeyListedLast,
       "     last,\r     PRIMARY KEY (id)\r\n"},
      {"names that need quotes or a prefix",
       {u"Pg"},
       kOddNames,
       "     last,\r     PRIMARY KEY (\"Unit-Price\"),\r     INDEX (Order)\r\n"},
      {"names that need quotes or a prefix",
       {u"MY"},
       kOddNames,
       "     last,\r\n     PRIMARY KEY (`Unit-Price`),\r\n     KEY (`Unit-Price`),\r\n"
       "     KEY (_Order)\r\n"},
      {"names that need quotes or a prefix",
       {u"M2", u"64", u"i_", u"", 1},
       kOddNames,
       "CREATE UNIQUE INDEX i_PrimaryKey ON t (Unit_Price)\\g\r\n"
       "CREATE INDEX i_by_price ON t (Unit_Price)\\g\r\n"
       "CREATE INDEX i_by_order ON t (Order)\\g\r\n"},
      {"index name cut suffix first",
       {u"M2", u"10", u"i_", u"_ix", 1},
       {Index(u"by customer", false, false, {u"customer"})},
       "CREATE INDEX i_by_custo ON t (customer)\\g\r\n"},
      {"index name without white space",
       {u"M2", u"64", u"i_", u"", 0},
       {Index(u"by customer", false, false, {u"customer"})},
       "CREATE INDEX i_bycustomer ON t (customer)\\g\r\n"},
      {"name length 0",
       {u"MY", u"0"},
       kCompositeKey,
       "     last,\r\n     PRIMARY KEY (),\r\n     KEY (),\r\n     KEY (),\r\n"
       "     KEY (),\r\n     KEY ()\r\n"},
      {"name length 0", {u"Pg", u"0"}, kCompositeKey, "     last,\r     PRIMARY KEY ()\r\n"},
      {"name length 0",
       {u"Pg", u"0"},
       kUniqueAndPlain,
       "     last,\r     UNIQUE INDEX (),\r     INDEX (),\r     INDEX ()\r\n"},
      {"name length 0",
       {u"Pg", u"0"},
       {Index(u"PrimaryKey", true, true, {u"id"}), Index(u"code", false, true, {u"code"}),
        Index(u"name", false, false, {u"name"})},
       "     last,\r     PRIMARY KEY (),\r     UNIQUE INDEX ()\r\n"},
      {"name length 0",
       {u"M2", u"0"},
       {Index(u"PrimaryKey", true, true, {u"id"})},
       "CREATE UNIQUE INDEX  ON  ()\\g\r\n"},
  };
  for (const Case& c : kCases) {
    // FirstDifference gives an empty text for equal strings, so a failure shows the place where
    // they part and not two whole scripts.
    const IndexOutput output = WriteIndexes(c.options, c.indexes);
    EXPECT_EQ(testing::FirstDifference(c.expected, output.text), "")
        << c.what << " on " << ToUtf8(c.options.engine);
  }
}

// Index fields are table fields: their replacement warning was given with
// the column lines. Only an index name of its own is warned about.
TEST(ExportIndexes, MsqlWarnsOnlyAboutIndexNames) {
  // "Unit-Price" is replaced in both statements without a warning. The one warning names
  // 'i_by-price', with the prefix, because the prefix is joined on before the name is converted.
  const IndexOutput output =
      WriteIndexes({u"M2", u"64", u"i_"}, {Index(u"by-price", false, false, {u"Unit-Price"}),
                                           Index(u"PrimaryKey", true, true, {u"Unit-Price"})});
  EXPECT_EQ(output.text,
            "CREATE INDEX i_by_price ON t (Unit_Price)\\g\r\n"
            "CREATE UNIQUE INDEX i_PrimaryKey ON t (Unit_Price)\\g\r\n");
  EXPECT_EQ(ToUtf8(output.warnings),
            "# Warning: In identifier 'i_by-price', characters that mSQL does not allow in names "
            "were replaced by '_'.\r\n");
}

// The table of the worked example, converted by a whole run.
class OrdersRun : public ::testing::Test {
 protected:
  // The plain index on id repeats the primary key, so PostgreSQL leaves it out while MySQL and
  // mSQL v2 write it.
  static TableDef Orders() {
    TableDef table;
    table.name = u"orders";
    table.fields = {Field(u"id", source::dbLong), Field(u"customer", source::dbText, 50),
                    Field(u"placed", source::dbDate)};
    table.indexes = {Index(u"PrimaryKey", true, true, {u"id"}), Index(u"id", false, false, {u"id"}),
                     Index(u"customer", false, false, {u"customer"})};
    return table;
  }

  // The add script of one run over the table.
  static std::string AddScript(const ControlValues& controls, const TableDef& table) {
    const std::filesystem::path dir = testing::TempDir();
    RunOptions options;
    options.add_script_path = (dir / "add.txt").string();
    options.delete_script_path = (dir / "del.txt").string();
    // The return type is written out because the body returns a pointer to MemoryDatabase where
    // the run expects one to the base class. The table is captured by reference, which holds
    // because the run ends before this function returns.
    options.open_source = [&table](const RunSettings&) -> std::unique_ptr<source::Database> {
      auto database = std::make_unique<source::MemoryDatabase>();
      database->AddTable(table);
      return database;
    };
    RunObserver observer;
    EXPECT_EQ(RunExport(controls, options, observer), RunOutcome::Completed);
    return testing::ReadFile(dir / "add.txt");
  }

  // Each column line as the run writes it: name, alignment to column 72,
  // and the column definition, which comes from the type and modifier steps.
  static std::vector<std::pair<std::string, std::string>> ColumnLines(const ControlValues& controls,
                                                                      const TableDef& table) {
    // A context of its own keeps these conversions apart from the run being tested, and the same
    // controls make both arrive at the same names and types.
    RunContext run;
    CaptureRunSettings(controls, run);
    const std::u16string table_name = ConvertIdentifier(run, table.name);
    std::vector<std::pair<std::string, std::string>> lines;
    for (const FieldDef& field : table.fields) {
      const std::u16string name = ConvertIdentifier(run, field.name);
      const std::u16string definition =
          AddColumnModifiers(run, ColumnTypeText(run, field, name), table, field, name, table_name);
      // Five spaces, the name and its padding fill 71 characters, so the definition starts at
      // column 72: "id" gets 64 spaces after it. The count is unsigned, so a converted name must
      // not exceed 66 characters, which is the limit of 64 plus two quotes.
      lines.emplace_back(
          "{" + ToUtf8(field.name) + "}",
          ToUtf8(u"     " + name + std::u16string(64 - name.size() + 2, u' ') + definition));
    }
    return lines;
  }

  // Puts the column lines in place of the {field} marks. The text must hold a mark for each field
  // of the table, since replace throws when find has no match. One occurrence per field is
  // replaced.
  static std::string Expected(std::string text, const ControlValues& controls,
                              const TableDef& table) {
    for (const auto& [placeholder, line] : ColumnLines(controls, table)) {
      text.replace(text.find(placeholder), placeholder.size(), line);
    }
    return text;
  }
};

// Fixes the layout around the indexes. In MySQL and PostgreSQL they are clauses before the closing
// bracket, so the last column line takes a comma. In mSQL v2 they are statements after it, and
// mSQL v1 has none. Column definitions come from the engine's own functions, so a change in type
// mapping does not break this test.
TEST_F(OrdersRun, WorkedExample) {
  struct Case {
    std::u16string_view engine;
    std::string expected;  // {field} stands for that field's column line
  };
  const Case kCases[] = {
      {u"MY",
       "\r\n"
       "CREATE TABLE orders\r\n"
       "     (\r\n"
       "{id},\r\n"
       "{customer},\r\n"
       "{placed},\r\n"
       "     PRIMARY KEY (id),\r\n"
       "     KEY (id),\r\n"
       "     KEY (customer)\r\n"
       "     );\r\n"
       "\r\n"},
      {u"Pg",
       "\r\n"
       "CREATE TABLE orders\r\n"
       "     (\r\n"
       "{id},\r\n"
       "{customer},\r\n"
       "{placed},\r     PRIMARY KEY (id),\r     INDEX (customer)\r\n"
       "     );\r\n"
       "\r\n"},
      {u"M2",
       "\r\n"
       "CREATE TABLE orders\r\n"
       "     (\r\n"
       "{id},\r\n"
       "{customer},\r\n"
       "{placed}\r\n"
       "     )\\g\r\n"
       "CREATE UNIQUE INDEX i_PrimaryKey ON orders (id)\\g\r\n"
       "CREATE INDEX i_id ON orders (id)\\g\r\n"
       "CREATE INDEX i_customer ON orders (customer)\\g\r\n"
       "\r\n"},
      {u"M1",
       "\r\n"
       "CREATE TABLE orders\r\n"
       "     (\r\n"
       "{id},\r\n"
       "{customer},\r\n"
       "{placed}\r\n"
       "     )\\g\r\n"
       "\r\n"},
  };
  const TableDef table = Orders();
  for (const Case& c : kCases) {
    // The same controls must feed both the expected text and the run. The prefix "i_" shows up in
    // the mSQL v2 script alone, where indexes have names.
    const ControlValues controls = Controls({c.engine, u"64", u"i_"});
    EXPECT_EQ(
        testing::FirstDifference(Expected(c.expected, controls, table), AddScript(controls, table)),
        "")
        << ToUtf8(c.engine);
  }
}

}  // namespace
}  // namespace mivo::engine
