#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/jet/jet_file.h"

namespace mivo::source::jet {

struct Property {
  std::u16string name;
  uint8_t type = 0;            // stored column type code of the value
  std::vector<uint8_t> value;  // raw value bytes
};

// The properties of one object (a table) and of its columns, from the
// object's LvProp blob in the system catalogue.
struct PropertyMaps {
  std::vector<Property> object;
  struct ColumnProperties {
    std::u16string column;
    std::vector<Property> properties;
  };
  std::vector<ColumnProperties> columns;

  const std::vector<Property>* ForColumn(const std::u16string& column) const;
};

// Parses an LvProp blob ("KKD\0" in Jet 3, "MR2\0" later); every length is
// checked against its block. An empty blob has no properties.
PropertyMaps ParseProperties(JetFile& file, const std::vector<uint8_t>& blob);

// Lookups by name (case-insensitive, as Jet treats property names).
const Property* FindProperty(const std::vector<Property>& properties, std::u16string_view name);
bool PropertyBool(const Property& property);
std::u16string PropertyText(JetFile& file, const Property& property);

}  // namespace mivo::source::jet
