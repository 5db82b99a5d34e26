/*
 * Decodes a property blob into the properties of an object and of its columns, and looks them up
 * by name. After the signature the blob is a run of length-prefixed blocks: name blocks extend a
 * shared list, and value blocks refer to that list by index, so names must come before the values
 * that use them. Each block and record gets its own BlobReader, which keeps a bad inner length
 * from reading into its neighbour.
 */
#include "source/jet/properties.h"

#include <cstring>

#include "source/jet/tdef.h"
#include "source/jet/text.h"

namespace mivo::source::jet {

namespace {

constexpr uint16_t kBlockNames = 0x80;
constexpr uint16_t kBlockObject = 0x00;
constexpr uint16_t kBlockColumn = 0x01;

// Folds ASCII letters alone; accented letters that differ in case stay different names.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// A cursor over bytes it does not own. Take is the one place that moves position_, and it never
// passes length_, so remaining() cannot wrap. Pointers from Take stay good as long as the blob
// does.
class BlobReader {
 public:
  BlobReader(JetFile& file, const uint8_t* data, size_t length)
      : file_(file), data_(data), length_(length) {}
  bool AtEnd() const { return position_ >= length_; }
  size_t remaining() const { return length_ - position_; }
  const uint8_t* Take(size_t count) {
    if (count > remaining()) file_.Damaged("a property blob is cut short");
    const uint8_t* p = data_ + position_;
    position_ += count;
    return p;
  }
  // The length is in bytes, not characters.
  std::u16string Text(size_t length) {
    const uint8_t* p = Take(length);
    std::u16string text;
    DecodeText(file_.format().jet3, file_.code_page(), p, length, text);
    return text;
  }

 private:
  JetFile& file_;
  const uint8_t* data_;
  size_t length_;
  size_t position_ = 0;
};

// Reads records until the block ends. A record holds its 2-byte length, a byte that is not used,
// the type, the name index, the value length and the value.
std::vector<Property> ReadValues(JetFile& file, BlobReader& in,
                                 const std::vector<std::u16string>& names) {
  std::vector<Property> properties;
  while (!in.AtEnd()) {
    const uint8_t* head = in.Take(2);
    const uint16_t record_length = Le16(head);
    // The length counts its own 2 bytes, and the fields need 6 more, hence the minimum of 8; it
    // also keeps the subtraction from wrapping. A record of length 12 leaves room for a value of 4
    // bytes.
    if (record_length < 8 || record_length - 2u > in.remaining()) {
      file.Damaged("a property record has length " + std::to_string(record_length));
    }
    // Takes the whole record at once, so bytes after the value are skipped and the next record
    // starts in the right place.
    BlobReader record(file, in.Take(record_length - 2u), record_length - 2u);
    const uint8_t* fields = record.Take(6);
    Property property;
    property.type = fields[1];
    const uint16_t name_index = Le16(fields + 2);
    const uint16_t value_length = Le16(fields + 4);
    if (name_index >= names.size()) {
      file.Damaged("a property names entry " + std::to_string(name_index) + " of " +
                   std::to_string(names.size()));
    }
    property.name = names[name_index];
    const uint8_t* value = record.Take(value_length);
    property.value.assign(value, value + value_length);
    properties.push_back(std::move(property));
  }
  return properties;
}

}  // namespace

// An exact match anywhere wins over a case-insensitive one, so names that differ just in case each
// find their own entry. Returns nullptr when there is none; the pointer refers into columns and
// ends with it.
const std::vector<Property>* PropertyMaps::ForColumn(const std::u16string& column) const {
  for (const ColumnProperties& entry : columns) {
    if (entry.column == column) return &entry.properties;
  }
  for (const ColumnProperties& entry : columns) {
    if (SameName(entry.column, column)) return &entry.properties;
  }
  return nullptr;
}

PropertyMaps ParseProperties(JetFile& file, const std::vector<uint8_t>& blob) {
  PropertyMaps maps;
  if (blob.empty()) return maps;
  BlobReader in(file, blob.data(), blob.size());
  const uint8_t* magic = in.Take(4);
  if (std::memcmp(magic, "KKD\0", 4) != 0 && std::memcmp(magic, "MR2\0", 4) != 0) {
    file.Damaged("a property blob has no KKD/MR2 signature");
  }
  std::vector<std::u16string> names;
  while (!in.AtEnd()) {
    const uint8_t* head = in.Take(6);
    const uint32_t block_length = Le32(head);
    const uint16_t block_type = Le16(head + 4);
    // The block length includes its 6-byte header.
    if (block_length < 6 || block_length - 6 > in.remaining()) {
      file.Damaged("a property block has length " + std::to_string(block_length));
    }
    BlobReader block(file, in.Take(block_length - 6), block_length - 6);
    if (block_type == kBlockNames) {
      while (!block.AtEnd()) {
        const uint16_t length = Le16(block.Take(2));
        // Indexes run on across name blocks: a second block continues the numbering of the first.
        names.push_back(block.Text(length));
      }
      continue;
    }
    // Blocks of other types were already consumed by Take above, so the loop simply goes on with
    // the next one.
    if (block_type != kBlockObject && block_type != kBlockColumn) continue;
    std::u16string map_name;
    if (!block.AtEnd()) {
      const uint32_t name_block = Le32(block.Take(4));
      // The length includes its own 4 bytes. A value of 16 leaves 12: a 2-byte text length and up
      // to 10 bytes of text. At 6 or below there is no text to read, and the name stays empty.
      if (name_block < 4 || name_block - 4 > block.remaining()) {
        file.Damaged("a property block name has length " + std::to_string(name_block));
      }
      BlobReader name_part(file, block.Take(name_block - 4), name_block - 4);
      if (name_block > 6) {
        const uint16_t length = Le16(name_part.Take(2));
        map_name = name_part.Text(length);
      }
    }
    std::vector<Property> values = ReadValues(file, block, names);
    // Object blocks merge into one list. Column blocks each add an entry, even for a repeated
    // name, and ForColumn then returns the first that matches.
    if (block_type == kBlockObject) {
      for (Property& p : values) maps.object.push_back(std::move(p));
    } else {
      maps.columns.push_back({std::move(map_name), std::move(values)});
    }
  }
  return maps;
}

const Property* FindProperty(const std::vector<Property>& properties, std::u16string_view name) {
  for (const Property& property : properties) {
    if (SameName(property.name, name)) return &property;
  }
  return nullptr;
}

// True if any byte is nonzero, whatever the width of the value; an empty value is false.
bool PropertyBool(const Property& property) {
  for (uint8_t b : property.value) {
    if (b != 0) return true;
  }
  return false;
}

std::u16string PropertyText(JetFile& file, const Property& property) {
  std::u16string text;
  DecodeText(file.format().jet3, file.code_page(), property.value.data(), property.value.size(),
             text);
  return text;
}

}  // namespace mivo::source::jet
