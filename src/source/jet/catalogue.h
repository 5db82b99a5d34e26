#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/jet/jet_file.h"

namespace mivo::source::jet {

// A table of the system catalogue (MSysObjects).
struct CatalogueEntry {
  std::u16string name;
  int32_t id = 0;
  uint32_t tdef_page = 0;
  bool system = false;
  bool linked = false;
  std::u16string linked_database;   // a linked table's source, as stored
  std::vector<uint8_t> properties;  // the LvProp blob
};

// The tables of the catalogue in the order of its ParentIdName index.
std::vector<CatalogueEntry> ReadCatalogue(JetFile& file);

}  // namespace mivo::source::jet
