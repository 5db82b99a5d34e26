/*
 * Presents a Jet file as a Database: the catalogue is read when the file is opened, and a table's
 * definition only when it is first needed. Table, OpenRecordset and the handling of complex
 * columns all go through Load, which caches its result and may call itself for other tables. A
 * position means the same table in the catalogue, the cache and the loading marks, and the
 * catalogue does not change after construction.
 */
#include <memory>
#include <string>
#include <vector>

#include "source/database.h"
#include "source/jet/catalogue.h"
#include "source/jet/jet_file.h"
#include "source/jet/properties.h"
#include "source/jet/rows.h"
#include "source/jet/tdef.h"
#include "source/text_utf.h"

namespace mivo::source {

namespace {

using jet::CatalogueEntry;
using jet::JetFile;
using jet::TableLayout;

class JetDatabase : public Database {
 public:
  // The cache and the marks take their size from the member `catalogue_`, since the parameter has
  // been moved from by then. This needs `catalogue_` to be declared before them.
  JetDatabase(std::unique_ptr<JetFile> file, std::vector<CatalogueEntry> catalogue)
      : file_(std::move(file)),
        catalogue_(std::move(catalogue)),
        tables_(catalogue_.size()),
        loading_(catalogue_.size(), false) {}

  int TableCount() const override { return static_cast<int>(catalogue_.size()); }

  const std::u16string& TableName(int position) const override {
    CheckPosition(position);
    return catalogue_[static_cast<size_t>(position)].name;
  }

  const TableDef& Table(int position) override {
    CheckPosition(position);
    return Load(static_cast<size_t>(position)).def;
  }

  std::unique_ptr<Recordset> OpenRecordset(const std::u16string& table_name) override {
    // Names are compared exactly, and the first match decides. A linked table is refused before
    // anything is loaded, although its TableDef can still be asked for.
    for (size_t i = 0; i < catalogue_.size(); ++i) {
      if (catalogue_[i].name != table_name) continue;
      if (catalogue_[i].linked) {
        const std::u16string& source = catalogue_[i].linked_database;
        file_->Fail("cannot give the records of table '" + ToUtf8(table_name) +
                    "': it is linked to another database" +
                    (source.empty() ? std::string() : " (" + ToUtf8(source) + ")") +
                    " and mivo reads only tables stored in the file");
      }
      return std::make_unique<jet::JetRecordset>(*file_, Load(i).layout);
    }
    file_->Fail("has no table '" + ToUtf8(table_name) + "'");
  }

 private:
  struct LoadedTable {
    TableDef def;
    TableLayout layout;
  };

  void CheckPosition(int position) const {
    if (position < 0 || static_cast<size_t>(position) >= catalogue_.size()) {
      file_->Fail("has no table at position " + std::to_string(position));
    }
  }

  // The table is built in a local object and stored only when complete. If a step throws, the slot
  // stays empty and the next call starts over.
  LoadedTable& Load(size_t position) {
    if (tables_[position]) return *tables_[position];
    // Complex columns load their template tables; a damaged file could
    // make that circular.
    if (loading_[position]) {
      file_->Damaged("table '" + ToUtf8(catalogue_[position].name) + "' refers to itself");
    }
    loading_[position] = true;
    // Clears the mark on a normal return and on an exception. Otherwise a load that failed once
    // would later be reported as a table that refers to itself.
    struct Unmark {
      std::vector<bool>& flags;
      size_t position;
      ~Unmark() { flags[position] = false; }
    } unmark{loading_, position};
    const CatalogueEntry& entry = catalogue_[position];
    auto table = std::make_unique<LoadedTable>();
    table->def.name = entry.name;
    table->def.system = entry.system;
    table->def.linked = entry.linked;
    const jet::PropertyMaps properties = jet::ParseProperties(*file_, entry.properties);
    if (const jet::Property* p = jet::FindProperty(properties.object, u"Description")) {
      table->def.description = jet::PropertyText(*file_, *p);
    }
    // A linked table gets its name, flags and description, but no fields, indexes or layout.
    if (!entry.linked) {
      table->layout = jet::ReadTableLayout(*file_, entry.tdef_page);
      for (jet::ColumnLayout& column : table->layout.columns) {
        // The order matters: the column's own properties come first, because ResolveComplexColumn
        // only adds to them. The definition is copied into `fields` last so that it carries both
        // results.
        ApplyProperties(properties, column);
        if (column.raw_type == jet::kColComplex) ResolveComplexColumn(column);
        table->def.fields.push_back(column.def);
      }
      table->def.indexes = jet::BuildIndexes(table->layout);
    }
    tables_[position] = std::move(table);
    return *tables_[position];
  }

  // The rows of MSysComplexColumns: which hidden tables hold the values of
  // each multi-value / attachment column.
  struct ComplexColumn {
    // `complex_id` is matched with the id in the column's layout; the other two are catalogue ids,
    // looked up with EntryWithId.
    int32_t complex_id = 0;
    int32_t type_object_id = 0;
    int32_t flat_table_id = 0;
  };

  const std::vector<ComplexColumn>& ComplexColumns() {
    if (complex_loaded_) return complex_columns_;
    // Set before loading, because Load can lead back here if MSysComplexColumns itself has a
    // complex column. The inner call then gets the empty list instead of starting the same load
    // again.
    complex_loaded_ = true;
    for (size_t i = 0; i < catalogue_.size(); ++i) {
      if (catalogue_[i].name != u"MSysComplexColumns" || catalogue_[i].linked) continue;
      const TableLayout& layout = Load(i).layout;
      int complex_id = -1, type_id = -1, flat_id = -1;
      for (size_t c = 0; c < layout.columns.size(); ++c) {
        const std::u16string& name = layout.columns[c].def.name;
        if (name == u"ComplexID") complex_id = static_cast<int>(c);
        if (name == u"ComplexTypeObjectID") type_id = static_cast<int>(c);
        if (name == u"FlatTableID") flat_id = static_cast<int>(c);
      }
      // Without all three columns the list stays empty, and complex columns keep the type they
      // were read with.
      if (complex_id < 0 || type_id < 0 || flat_id < 0) break;
      jet::JetRecordset rows(*file_, layout);
      while (rows.MoveNext()) {
        ComplexColumn entry;
        entry.complex_id = LongOf(rows.GetValue(complex_id));
        entry.type_object_id = LongOf(rows.GetValue(type_id));
        entry.flat_table_id = LongOf(rows.GetValue(flat_id));
        complex_columns_.push_back(entry);
      }
      break;
    }
    return complex_columns_;
  }

  // Null or another kind gives 0 instead of an error.
  static int32_t LongOf(const Value& value) {
    return value.kind == ValueKind::Long ? value.long_integer : 0;
  }

  // Returns null when no entry has the id, and then leaves `position` untouched. The pointer
  // refers into `catalogue_`, so it stays valid as long as the database.
  const CatalogueEntry* EntryWithId(int32_t id, size_t* position) const {
    for (size_t i = 0; i < catalogue_.size(); ++i) {
      if (catalogue_[i].id == id) {
        if (position != nullptr) *position = i;
        return &catalogue_[i];
      }
    }
    return nullptr;
  }

  // A complex column's type code follows the template table of its values:
  // dbAttachment (101) for attachments; for a multi-value column the type of
  // the template's Value column (dbComplexByte 102 ... dbComplexText 109).
  // Such a column also shows the properties of its value column.
  void ResolveComplexColumn(jet::ColumnLayout& column) {
    // The first entry with the column's id decides, and each path after the match returns. If none
    // matches, the column is left as it is.
    for (const ComplexColumn& entry : ComplexColumns()) {
      if (entry.complex_id != static_cast<int32_t>(column.complex_id)) continue;
      size_t type_position = 0;
      const CatalogueEntry* type_table = EntryWithId(entry.type_object_id, &type_position);
      if (type_table == nullptr || type_table->linked) return;
      // Attachments are recognised by the name of their template table and do not take over
      // properties from a value column.
      if (type_table->name == u"MSysComplexType_Attachment") {
        column.def.type = 101;
        return;
      }
      uint8_t value_type = 0;
      // Loading the template can recurse into further complex columns; the marks in Load stop a
      // circle. The stored type is compared, so a Value column of kColLong gives 104 and one of
      // kColText gives 109.
      for (const jet::ColumnLayout& template_column : Load(type_position).layout.columns) {
        if (template_column.def.name == u"Value") value_type = template_column.raw_type;
      }
      switch (value_type) {
        case jet::kColByte:
          column.def.type = 102;
          break;
        case jet::kColInteger:
          column.def.type = 103;
          break;
        case jet::kColLong:
          column.def.type = 104;
          break;
        case jet::kColSingle:
          column.def.type = 105;
          break;
        case jet::kColDouble:
          column.def.type = 106;
          break;
        case jet::kColGuid:
          column.def.type = 107;
          break;
        case jet::kColNumeric:
          column.def.type = 108;
          break;
        case jet::kColText:
          column.def.type = 109;
          break;
        default:
          return;
      }
      const CatalogueEntry* flat = EntryWithId(entry.flat_table_id, nullptr);
      if (flat == nullptr) return;
      const jet::PropertyMaps flat_properties = jet::ParseProperties(*file_, flat->properties);
      if (flat_properties.ForColumn(u"Value") == nullptr) return;
      // A scratch column receives the properties, so that they can be merged instead of
      // overwriting those of the real column. It needs the name because ApplyProperties looks them
      // up by it.
      jet::ColumnLayout value_column;
      value_column.def.name = u"Value";
      ApplyProperties(flat_properties, value_column);
      FieldDef& def = column.def;
      const FieldDef& value = value_column.def;
      // Flags are set if either side sets them, while texts only fill gaps: an empty rule takes
      // over \">0\", but a rule of \"<9\" stays. The description is not merged.
      def.required = def.required || value.required;
      def.allow_zero_length = def.allow_zero_length || value.allow_zero_length;
      if (def.default_value.empty()) def.default_value = value.default_value;
      if (def.validation_rule.empty()) def.validation_rule = value.validation_rule;
      if (def.validation_text.empty()) def.validation_text = value.validation_text;
      return;
    }
  }

  // A property that is not stored leaves its field unchanged, so defaults and earlier values
  // survive.
  void ApplyProperties(const jet::PropertyMaps& maps, jet::ColumnLayout& column) {
    FieldDef& field = column.def;
    const std::vector<jet::Property>* properties = maps.ForColumn(field.name);
    if (properties == nullptr) return;
    // A calculated column stores its result type as a property.
    if (const jet::Property* p = jet::FindProperty(*properties, u"ResultType");
        p != nullptr && column.calculated && p->value.size() == 1) {
      // Only a one-byte value on a calculated column is taken as a type code; otherwise the type
      // stays as read.
      jet::SetColumnType(file_->format(), column, p->value[0]);
    }
    if (const jet::Property* p = jet::FindProperty(*properties, u"Required")) {
      field.required = jet::PropertyBool(*p);
    }
    if (const jet::Property* p = jet::FindProperty(*properties, u"AllowZeroLength")) {
      field.allow_zero_length = jet::PropertyBool(*p);
    }
    if (const jet::Property* p = jet::FindProperty(*properties, u"DefaultValue")) {
      field.default_value = jet::PropertyText(*file_, *p);
    }
    if (const jet::Property* p = jet::FindProperty(*properties, u"ValidationRule")) {
      field.validation_rule = jet::PropertyText(*file_, *p);
    }
    if (const jet::Property* p = jet::FindProperty(*properties, u"ValidationText")) {
      field.validation_text = jet::PropertyText(*file_, *p);
    }
    if (const jet::Property* p = jet::FindProperty(*properties, u"Description")) {
      field.description = jet::PropertyText(*file_, *p);
    }
  }

  std::unique_ptr<JetFile> file_;
  std::vector<CatalogueEntry> catalogue_;
  // Null until loaded. Each table has its own heap object that is never replaced, so the
  // references handed out by Table() last as long as the database.
  std::vector<std::unique_ptr<LoadedTable>> tables_;
  std::vector<bool> loading_;
  bool complex_loaded_ = false;
  std::vector<ComplexColumn> complex_columns_;
};

}  // namespace

std::unique_ptr<Database> OpenJetDatabase(const std::string& path, const OpenOptions& options) {
  // A wrong catalogue makes the opening itself fail, whereas damage in a single table's definition
  // shows only when that table is loaded.
  std::unique_ptr<JetFile> file = JetFile::Open(path, options.password);
  std::vector<CatalogueEntry> catalogue = jet::ReadCatalogue(*file);
  return std::make_unique<JetDatabase>(std::move(file), std::move(catalogue));
}

}  // namespace mivo::source
