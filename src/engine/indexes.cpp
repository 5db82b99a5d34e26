#include "engine/indexes.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "engine/identifiers.h"
#include "engine/script_writer.h"

namespace mivo::engine {

namespace {

constexpr std::u16string_view kIndent = u"     ";  // five spaces

// The index's converted field names in key order, joined by ", ". The
// column lines have converted (and warned about) these names already.
std::u16string IndexFieldList(RunContext& run, const source::IndexDef& index) {
  std::u16string list;
  for (const source::IndexField& field : index.fields) {
    if (!list.empty()) list += u", ";
    list += ReconvertIdentifier(run, field.name);
  }
  return list;
}

// PostgreSQL leaves out a plain index whose field list is the converted name
// of one field of a primary index: the key already indexes that column. The
// converted names are gathered at the first plain index, once per table: a
// damaged file can declare tens of thousands of indexes.
bool ListIsPrimaryKeyField(RunContext& run, const source::TableDef& table,
                           std::u16string_view list,
                           std::optional<std::unordered_set<std::u16string>>& key_names) {
  if (!key_names) {
    key_names.emplace();
    for (const source::IndexDef& index : table.indexes) {
      if (!index.primary) continue;
      for (const source::IndexField& field : index.fields) {
        key_names->insert(ReconvertIdentifier(run, field.name));
      }
    }
  }
  return key_names->count(std::u16string(list)) != 0;
}

}  // namespace

void ExportIndexes(RunContext& run, const source::TableDef& table,
                   std::u16string_view converted_table_name) {
  const RunSettings& s = run.settings;
  const bool msql2 = s.DB_ENGINE == u"M2";
  const bool postgres = s.DB_ENGINE == u"Pg";
  if (!msql2 && !postgres && !IsMySql(s)) return;  // mSQL v1 keeps no indexes
  ScriptWriter& add = *run.add_script;

  std::optional<std::unordered_set<std::u16string>> primary_key_names;
  for (const source::IndexDef& index : table.indexes) {
    const std::u16string list = IndexFieldList(run, index);

    if (msql2) {
      const std::u16string index_name =
          ConvertIdentifier(run, s.INDEX_NAME_PREFIX + index.name + s.INDEX_NAME_SUFFIX);
      std::u16string line = u"CREATE ";
      if (index.unique) line += u"UNIQUE ";
      line += u"INDEX " + index_name + u" ON ";
      line += converted_table_name;
      line += u" (" + list + u")" + s.STATEMENT_END;
      add.WriteLine(line);
      continue;
    }

    if (postgres) {
      // A bare carriage return, no line feed: the column line, the clauses
      // and the closing share one CR LF line of the script.
      std::u16string clause = u",\r";
      clause += kIndent;
      if (index.primary) {
        clause += u"PRIMARY KEY (";
      } else if (index.unique) {
        clause += u"UNIQUE INDEX (";
      } else if (ListIsPrimaryKeyField(run, table, list, primary_key_names)) {
        continue;
      } else {
        clause += u"INDEX (";
      }
      add.WriteOpen(clause + list + u")");
      continue;
    }

    // MySQL: uniqueness is not carried over, every index is a KEY.
    add.WriteLine(u",");
    std::u16string clause(kIndent);
    if (index.primary) clause += u"PRIMARY ";
    add.WriteOpen(clause + u"KEY (" + list + u")");
  }
}

}  // namespace mivo::engine
