#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mivo::source::jet {

// Little-endian reads from raw page bytes; callers check bounds first.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}
inline uint32_t Be24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Page types (first byte of a page).
constexpr uint8_t kPageData = 0x01;
constexpr uint8_t kPageTableDef = 0x02;
constexpr uint8_t kPageIndexNode = 0x03;
constexpr uint8_t kPageIndexLeaf = 0x04;
constexpr uint8_t kPageUsageMap = 0x05;

// Row-offset table entry bits of a data page.
constexpr uint16_t kRowDeleted = 0x8000;
constexpr uint16_t kRowOverflow = 0x4000;
constexpr uint16_t kRowOffsetMask = 0x1FFF;

// Byte offsets that differ between Jet 3 (Access 97) and Jet 4 / ACE.
struct Format {
  bool jet3 = false;
  int version = 0;  // header byte 0x14: 0 Jet3, 1 Jet4, 2+ ACE
  uint32_t page_size = 4096;

  // Data pages.
  uint32_t data_row_count = 12;
  uint32_t data_row_table = 14;

  // Table definition.
  uint32_t tdef_row_count = 16;
  uint32_t tdef_num_var_cols = 43;
  uint32_t tdef_num_cols = 45;
  uint32_t tdef_num_idx = 47;
  uint32_t tdef_num_real_idx = 51;
  uint32_t tdef_used_pages = 55;
  uint32_t tdef_header_end = 63;
  uint32_t real_idx_info_size = 12;
  uint32_t column_entry_size = 25;
  uint32_t col_type = 0;
  uint32_t col_number = 5;
  uint32_t col_var_index = 7;
  uint32_t col_precision = 11;
  uint32_t col_scale = 12;
  uint32_t col_complex_id = 11;
  uint32_t col_code_page = 0;  // Jet3 only
  uint32_t col_flags = 15;
  uint32_t col_ext_flags = 16;  // Jet4 only
  uint32_t col_fixed_offset = 21;
  uint32_t col_length = 23;
  uint32_t name_length_size = 2;
  uint32_t physical_index_size = 52;
  uint32_t physical_index_lead = 4;
  uint32_t physical_index_flags = 46;
  uint32_t logical_index_size = 28;
  uint32_t logical_index_lead = 4;

  // Index pages.
  uint32_t index_next_page = 16;
  uint32_t index_prefix_length = 24;
  uint32_t index_entry_mask = 27;
  uint32_t index_first_entry = 0x1E0;

  // Rows.
  uint32_t row_count_size = 2;  // column count / variable count fields
};

Format MakeFormat(int version);

// A read-only view of one Jet/ACE file: pages by number, decoded when the
// file is page-encoded. Every failure is a SourceError naming the file.
class JetFile {
 public:
  // Opens and checks the header; throws SourceError.
  static std::unique_ptr<JetFile> Open(const std::string& path, const std::string& password);
  ~JetFile();
  JetFile(const JetFile&) = delete;
  JetFile& operator=(const JetFile&) = delete;

  const Format& format() const { return format_; }
  uint32_t page_size() const { return format_.page_size; }
  uint32_t page_count() const { return page_count_; }
  uint16_t code_page() const { return code_page_; }
  const std::string& path() const { return path_; }

  // The bytes of a page (page_size of them). The pointer stays valid until
  // the next call of Page(); throws when the page is not in the file.
  const uint8_t* Page(uint32_t page_number);

  // Throws SourceError "'path' is damaged: <reason>".
  [[noreturn]] void Damaged(const std::string& reason) const;
  [[noreturn]] void Fail(const std::string& reason) const;

 private:
  JetFile() = default;
  void ReadHeader(const std::string& password);
  [[noreturn]] void PageMissing(uint32_t page_number) const;

  std::string path_;
  int fd_ = -1;
  const uint8_t* map_ = nullptr;
  size_t size_ = 0;
  Format format_;
  uint32_t page_count_ = 0;
  uint16_t code_page_ = 1252;
  uint32_t database_key_ = 0;

  // Decoded pages of an encoded file (least recently used replaced first).
  struct CachedPage {
    uint32_t page_number = 0;
    uint64_t last_use = 0;
    std::vector<uint8_t> bytes;
  };
  std::array<CachedPage, 8> cache_;
  uint64_t use_clock_ = 0;
  static constexpr uint32_t kPagesBetweenReleases = 1024;
  uint32_t pages_since_release_ = 0;
  uint32_t last_page_ = UINT32_MAX;
};

// RC4 stream cipher, applied in place.
void Rc4(const uint8_t* key, size_t key_length, uint8_t* data, size_t length);

}  // namespace mivo::source::jet
