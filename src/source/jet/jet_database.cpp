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
  JetDatabase(std::unique_ptr<JetFile> file, std::vector<CatalogueEntry> catalogue)
      : file_(std::move(file)), catalogue_(std::move(catalogue)), tables_(catalogue_.size()) {}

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
    for (size_t i = 0; i < catalogue_.size(); ++i) {
      if (catalogue_[i].name != table_name) continue;
      if (catalogue_[i].linked) {
        file_->Fail("cannot give the records of table '" + ToUtf8(table_name) +
                    "': it is linked to another database");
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

  LoadedTable& Load(size_t position) {
    if (tables_[position]) return *tables_[position];
    const CatalogueEntry& entry = catalogue_[position];
    auto table = std::make_unique<LoadedTable>();
    table->def.name = entry.name;
    table->def.system = entry.system;
    table->def.linked = entry.linked;
    const jet::PropertyMaps properties = jet::ParseProperties(*file_, entry.properties);
    if (const jet::Property* p = jet::FindProperty(properties.object, u"Description")) {
      table->def.description = jet::PropertyText(*file_, *p);
    }
    if (!entry.linked) {
      table->layout = jet::ReadTableLayout(*file_, entry.tdef_page);
      for (jet::ColumnLayout& column : table->layout.columns) {
        ApplyProperties(properties, column.def);
        table->def.fields.push_back(column.def);
      }
      table->def.indexes = jet::BuildIndexes(table->layout);
    }
    tables_[position] = std::move(table);
    return *tables_[position];
  }

  void ApplyProperties(const jet::PropertyMaps& maps, FieldDef& field) {
    const std::vector<jet::Property>* properties = maps.ForColumn(field.name);
    if (properties == nullptr) return;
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
  std::vector<std::unique_ptr<LoadedTable>> tables_;
};

}  // namespace

std::unique_ptr<Database> OpenJetDatabase(const std::string& path, const OpenOptions& options) {
  std::unique_ptr<JetFile> file = JetFile::Open(path, options.password);
  std::vector<CatalogueEntry> catalogue = jet::ReadCatalogue(*file);
  return std::make_unique<JetDatabase>(std::move(file), std::move(catalogue));
}

}  // namespace mivo::source
