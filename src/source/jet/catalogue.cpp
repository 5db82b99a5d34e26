/*
 * Turns the rows of the system catalogue into an ordered list of tables. ReadCatalogue scans the
 * rows once, learns the id of the Tables container, and keeps the rows of a table type below it.
 * It then walks the leaf entries of the ParentIdName index and matches them to those rows by page
 * and slot. The index decides only the order: a table it does not mention is still listed, after
 * the others.
 */
#include "source/jet/catalogue.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "source/jet/rows.h"
#include "source/jet/tdef.h"

namespace mivo::source::jet {

namespace {

constexpr uint32_t kCatalogueTdefPage = 2;
constexpr int32_t kTablesContainerParent = 0x0F000000;
// Either bit alone marks a system table; flags of 2, for instance, are enough.
constexpr uint32_t kSystemFlags = 0x80000002u;
constexpr int kTypeLocalTable = 1;
constexpr int kTypeOdbcLinked = 4;
constexpr int kTypeLinked = 6;
constexpr int kMaxIndexDepth = 32;

struct Row {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::u16string name;
  int type = 0;
  uint32_t flags = 0;
  // The key that joins a scanned row to its index entry, so it must be packed as in
  // IndexLeafOrder: page 5, slot 3 gives 0x503.
  uint32_t location = 0;    // page << 8 | slot
  std::u16string database;  // linked tables: the source database
  std::vector<uint8_t> properties;
};

int FindColumn(const TableLayout& layout, std::u16string_view name) {
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (layout.columns[i].def.name == name) return static_cast<int>(i);
  }
  return -1;
}

// Null and the other kinds count as 0. A row without a usable type therefore matches none of the
// table types and is dropped later.
int64_t IntegerOf(const Value& value) {
  switch (value.kind) {
    case ValueKind::Byte:
      return value.byte;
    case ValueKind::Integer:
      return value.integer;
    case ValueKind::Long:
      return value.long_integer;
    default:
      return 0;
  }
}

// The row locations (page << 8 | row) of a B-tree index's leaf entries, in
// index order: down the first child pointers to the first leaf, then along
// the next-leaf pointers.
std::vector<uint32_t> IndexLeafOrder(JetFile& file, uint32_t root_page) {
  const Format& f = file.format();
  std::vector<uint32_t> locations;
  std::unordered_set<uint32_t> visited;
  std::vector<uint8_t> entry;
  uint32_t page_number = root_page;
  int depth = 0;
  while (page_number != 0) {
    // Covers both the way down and the leaf chain; without it a page that points back would keep
    // the loop running forever.
    if (!visited.insert(page_number).second) {
      file.Damaged("index pages loop at page " + std::to_string(page_number));
    }
    const uint8_t* page = file.Page(page_number);
    const uint8_t type = page[0];
    if (type != kPageIndexNode && type != kPageIndexLeaf) {
      file.Damaged("page " + std::to_string(page_number) + " is not an index page");
    }
    const uint32_t prefix_length = Le16(page + f.index_prefix_length);
    // The entry map is a bitmap in which a set bit gives the offset just past an entry. Bits 12
    // and 20 mean that the first entry takes bytes 0 to 11 and the second bytes 12 to 19.
    const uint32_t mask_bytes = f.index_first_entry - f.index_entry_mask;
    const uint32_t space = f.page_size - f.index_first_entry;
    std::vector<uint8_t> first;
    uint32_t last = 0;
    bool descended = false;
    for (uint32_t i = 0; i < mask_bytes && !descended; ++i) {
      const uint8_t bits = page[f.index_entry_mask + i];
      if (bits == 0) continue;
      for (uint32_t b = 0; b < 8; ++b) {
        if ((bits & (1u << b)) == 0) continue;
        const uint32_t end = i * 8 + b;
        // Bits are visited in rising order, so `end <= last` can hold only for bit 0, which would
        // make the first entry empty.
        if (end > space || end <= last) {
          file.Damaged("index page " + std::to_string(page_number) + " has a bad entry map");
        }
        const uint8_t* stored = page + f.index_first_entry + last;
        const uint32_t stored_length = end - last;
        entry.clear();
        // Later entries are stored without the leading bytes they share with the page's first
        // entry. With a prefix of 3, an entry stored in 5 bytes is rebuilt to 8.
        if (!first.empty() && prefix_length > 0) {
          entry.insert(entry.end(), first.begin(),
                       first.begin() + std::min<size_t>(prefix_length, first.size()));
        }
        entry.insert(entry.end(), stored, stored + stored_length);
        if (first.empty()) first = entry;
        last = end;
        if (type == kPageIndexNode) {
          if (entry.size() < 8)
            file.Damaged("index page " + std::to_string(page_number) + " has a short entry");
          if (++depth > kMaxIndexDepth) file.Damaged("index tree is too deep");
          // A node entry ends in the big-endian number of its child page. The first child is
          // enough, because the leaves are chained; `descended` stops the outer loop as well.
          page_number = Be32(entry.data() + entry.size() - 4);
          descended = true;
          break;
        }
        if (entry.size() < 4)
          file.Damaged("index page " + std::to_string(page_number) + " has a short entry");
        const uint8_t* pointer = entry.data() + entry.size() - 4;
        // A leaf entry ends in three bytes of page and one of row, so 00 00 05 03 becomes 0x503.
        locations.push_back(Be24(pointer) << 8 | pointer[3]);
      }
    }
    if (type == kPageIndexNode) {
      if (!descended) file.Damaged("index page " + std::to_string(page_number) + " is empty");
      continue;
    }
    // Page 0 ends the chain and with it the outer loop.
    page_number = Le32(page + f.index_next_page);
  }
  return locations;
}

}  // namespace

std::vector<CatalogueEntry> ReadCatalogue(JetFile& file) {
  const TableLayout layout = ReadTableLayout(file, kCatalogueTdefPage);
  const int id_column = FindColumn(layout, u"Id");
  const int parent_column = FindColumn(layout, u"ParentId");
  const int name_column = FindColumn(layout, u"Name");
  const int type_column = FindColumn(layout, u"Type");
  const int flags_column = FindColumn(layout, u"Flags");
  const int properties_column = FindColumn(layout, u"LvProp");
  const int database_column = FindColumn(layout, u"Database");
  // LvProp and Database may be absent; the fields read from them then stay empty.
  if (id_column < 0 || parent_column < 0 || name_column < 0 || type_column < 0 ||
      flags_column < 0) {
    file.Damaged("the system catalogue lacks its Id, ParentId, Name, Type or Flags column");
  }

  std::vector<Row> rows;
  int32_t tables_id = 0;
  bool have_tables_id = false;
  {
    JetRecordset scan(file, layout);
    while (scan.MoveNext()) {
      Row row;
      row.id = static_cast<int32_t>(IntegerOf(scan.GetValue(id_column)));
      row.parent_id = static_cast<int32_t>(IntegerOf(scan.GetValue(parent_column)));
      row.type = static_cast<int>(IntegerOf(scan.GetValue(type_column)));
      row.flags = static_cast<uint32_t>(IntegerOf(scan.GetValue(flags_column)));
      const Value name = scan.GetValue(name_column);
      // Copied, because the text view is valid only until the next MoveNext.
      if (name.kind == ValueKind::Text) row.name.assign(name.text);
      row.location = scan.current_page() << 8 | scan.current_slot();
      if (row.parent_id == kTablesContainerParent && row.name == u"Tables") {
        tables_id = row.id;
        have_tables_id = true;
      }
      if (database_column >= 0 && (row.type == kTypeOdbcLinked || row.type == kTypeLinked)) {
        const Value database = scan.GetValue(database_column);
        if (database.kind == ValueKind::Text && !database.chunked)
          row.database.assign(database.text);
      }
      if (properties_column >= 0 &&
          (row.type == kTypeLocalTable || row.type == kTypeOdbcLinked || row.type == kTypeLinked)) {
        scan.ReadLongBinary(properties_column, [&](std::span<const uint8_t> piece) {
          row.properties.insert(row.properties.end(), piece.begin(), piece.end());
        });
      }
      rows.push_back(std::move(row));
    }
  }
  if (!have_tables_id) file.Damaged("the system catalogue has no Tables container");

  // Children may come before their container in the scan, so they are picked only after all rows
  // are read. The pointers refer into `rows`, which must not grow from here on.
  std::vector<const Row*> tables;
  std::unordered_map<uint32_t, size_t> by_location;
  for (const Row& row : rows) {
    if (row.parent_id != tables_id) continue;
    if (row.type != kTypeLocalTable && row.type != kTypeOdbcLinked && row.type != kTypeLinked) {
      continue;
    }
    by_location.emplace(row.location, tables.size());
    tables.push_back(&row);
  }

  // TableDefs order is the order of the catalogue's ParentIdName index.
  std::vector<const Row*> ordered;
  std::vector<bool> placed(tables.size(), false);
  for (const LogicalIndex& index : layout.logical_indexes) {
    if (index.name != u"ParentIdName") continue;
    // An index number out of range is not treated as damage; the tables then keep their scan
    // order.
    if (index.data_number >= layout.physical_indexes.size()) break;
    for (uint32_t location :
         IndexLeafOrder(file, layout.physical_indexes[index.data_number].root_page)) {
      const auto found = by_location.find(location);
      // The index also lists objects that are not tables, and these have no match here. `placed`
      // keeps a location that occurs twice from listing its table twice.
      if (found == by_location.end() || placed[found->second]) continue;
      placed[found->second] = true;
      ordered.push_back(tables[found->second]);
    }
    break;
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    if (!placed[i]) ordered.push_back(tables[i]);
  }

  std::vector<CatalogueEntry> entries;
  entries.reserve(ordered.size());
  for (const Row* row : ordered) {
    CatalogueEntry entry;
    entry.name = row->name;
    entry.id = row->id;
    // The low 24 bits of a table's id are the page of its definition: id 300 means page 300. For a
    // linked table the number is not used to read a layout.
    entry.tdef_page = static_cast<uint32_t>(row->id) & 0x00FFFFFFu;
    entry.system = (row->flags & kSystemFlags) != 0;
    entry.linked = row->type != kTypeLocalTable;
    entry.linked_database = row->database;
    entry.properties = row->properties;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace mivo::source::jet
