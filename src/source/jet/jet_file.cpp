/*
 * Maps a Jet or ACE database file read-only and hands out its pages by number. Open checks the
 * path, maps the file and runs ReadHeader, which settles the format, page count, code page and
 * page key that Page depends on afterwards. With a zero key Page returns pointers straight into
 * the mapping; otherwise it decodes the page into a small cache and returns that copy. Failures
 * leave as SourceError with the path in the message, and an object that Open gives up halfway is
 * still released by its destructor.
 */
#include "source/jet/jet_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "source/jet/text.h"
#include "source/source_error.h"
#include "source/text_utf.h"

namespace mivo::source::jet {

namespace {

constexpr uint32_t kHeaderMaskStart = 0x18;
constexpr uint8_t kHeaderMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
// Lies below kHeaderMaskStart, so the version can be read from the raw file before anything is
// unmasked. The offsets that follow fall inside the masked range and count from the start of the
// file, not from the start of the mask.
constexpr uint32_t kVersionOffset = 0x14;
constexpr uint32_t kCodePageOffset = 0x3C;
constexpr uint32_t kDatabaseKeyOffset = 0x3E;
constexpr uint32_t kPasswordOffset = 0x42;
constexpr uint32_t kCreationDateOffset = 0x72;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

// XORs the key stream over the data, so the same call both encodes and decodes. The key must have
// at least one byte because it is indexed modulo key_length. Each call starts a fresh stream: data
// cannot be decoded in two halves by two calls.
void Rc4(const uint8_t* key, size_t key_length, uint8_t* data, size_t length) {
  uint8_t state[256];
  for (int i = 0; i < 256; ++i) state[i] = static_cast<uint8_t>(i);
  // The 8-bit type gives the modulo-256 wrap the cipher needs; a wider index would run past state.
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + state[i] + key[i % key_length]);
    std::swap(state[i], state[j]);
  }
  uint8_t a = 0;
  uint8_t b = 0;
  for (size_t n = 0; n < length; ++n) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + state[a]);
    std::swap(state[a], state[b]);
    data[n] ^= state[static_cast<uint8_t>(state[a] + state[b])];
  }
}

Format MakeFormat(int version) {
  Format f;
  f.version = version;
  // Versions 1 and up share the member initializers of Format; just Jet 3 overrides them below.
  if (version != 0) return f;  // the defaults are Jet 4 / ACE
  f.jet3 = true;
  f.page_size = 2048;
  f.data_row_count = 8;
  f.data_row_table = 10;
  f.tdef_row_count = 12;
  f.tdef_num_var_cols = 23;
  f.tdef_num_cols = 25;
  f.tdef_num_idx = 27;
  f.tdef_num_real_idx = 31;
  f.tdef_used_pages = 35;
  f.tdef_header_end = 43;
  f.real_idx_info_size = 8;
  f.column_entry_size = 18;
  f.col_type = 0;
  f.col_number = 1;
  f.col_var_index = 3;
  f.col_precision = 11;
  f.col_scale = 12;
  f.col_complex_id = 11;
  f.col_code_page = 11;
  f.col_flags = 13;
  f.col_ext_flags = 0;
  f.col_fixed_offset = 14;
  f.col_length = 16;
  f.name_length_size = 1;
  f.physical_index_size = 39;
  f.physical_index_lead = 0;
  f.physical_index_flags = 38;
  f.logical_index_size = 20;
  f.logical_index_lead = 0;
  f.index_next_page = 12;
  f.index_prefix_length = 20;
  f.index_entry_mask = 22;
  f.index_first_entry = 0xF8;
  f.row_count_size = 1;
  return f;
}

// Also runs when Open throws partway, so each resource is tested against its initial value before
// it is released.
JetFile::~JetFile() {
  if (map_ != nullptr) munmap(const_cast<uint8_t*>(map_), size_);
  if (fd_ >= 0) close(fd_);
}

void JetFile::Damaged(const std::string& reason) const {
  throw SourceError(Quoted(path_) + " is damaged: " + reason);
}

void JetFile::Fail(const std::string& reason) const {
  throw SourceError(Quoted(path_) + " " + reason);
}

void JetFile::PageMissing(uint32_t page_number) const {
  // A file cut short shows as pages just past its end (or a partial last
  // page); a page number far beyond it is a damaged pointer.
  const bool partial = size_ % format_.page_size != 0;
  // With 100 whole pages, a request for page 215 counts as truncation and one for page 216 as a
  // damaged pointer. A partial last page makes it truncation whatever the number.
  if (partial || page_number < 2 * page_count_ + 16) {
    Fail("is truncated (page " + std::to_string(page_number) + " of " +
         std::to_string(page_count_ + (partial ? 1 : 0)) + ")");
  }
  Damaged("page " + std::to_string(page_number) + " lies beyond the end of the file (" +
          std::to_string(page_count_) + " pages)");
}

std::unique_ptr<JetFile> JetFile::Open(const std::string& path, const std::string& password) {
  std::unique_ptr<JetFile> file(new JetFile());
  // Set before the first check because Fail quotes the path.
  file->path_ = path;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) file->Fail("does not exist");
    file->Fail(std::string("cannot be opened: ") + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) file->Fail("is a directory");
  if (!S_ISREG(info.st_mode)) file->Fail("is not an Access database");
  // mmap rejects a length of zero, so an empty file gets its own message here.
  if (info.st_size == 0) file->Fail("is empty");
  file->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd_ < 0) file->Fail(std::string("cannot be opened: ") + std::strerror(errno));
  file->size_ = static_cast<size_t>(info.st_size);
  void* map = mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE, file->fd_, 0);
  // MAP_FAILED is not a null pointer. It must not reach map_, or the destructor would try to unmap
  // it.
  if (map == MAP_FAILED) file->Fail(std::string("cannot be read: ") + std::strerror(errno));
  file->map_ = static_cast<const uint8_t*>(map);
  madvise(map, file->size_, MADV_WILLNEED);
  file->ReadHeader(password);
  return file;
}

void JetFile::ReadHeader(const std::string& password) {
  static const char kJet[] = "Standard Jet DB";
  static const char kAce[] = "Standard ACE DB";
  // The size test comes first: it covers the signature at bytes 4 to 19 and the version byte at
  // 0x14. Comparing 16 bytes includes the terminating zero of the 15-character names.
  if (size_ < 0x20 || map_[0] != 0 ||
      (std::memcmp(map_ + 4, kJet, 16) != 0 && std::memcmp(map_ + 4, kAce, 16) != 0)) {
    Fail("is not an Access database");
  }
  const int version = map_[kVersionOffset];
  if (version > 6)
    Fail("is not an Access database (unknown format version " + std::to_string(version) + ")");
  format_ = MakeFormat(version);
  // Rounds down, so a partial last page does not count: 10000 bytes at 4096 per page give 2 pages,
  // and the next check then reports page 2 as missing.
  page_count_ = static_cast<uint32_t>(size_ / format_.page_size);
  if (page_count_ < 3) PageMissing(page_count_ < 2 ? 1 : 2);

  // The header is masked with a fixed RC4 key from 0x18 on.
  std::vector<uint8_t> header(map_, map_ + format_.page_size);
  // Works on a copy since the mapping is read-only. The code page, key, password and date must all
  // be taken from this copy after the call below.
  const size_t masked = format_.jet3 ? 126 : 128;
  Rc4(kHeaderMaskKey, 4, header.data() + kHeaderMaskStart, masked);
  code_page_ = Le16(header.data() + kCodePageOffset);
  database_key_ = Le32(header.data() + kDatabaseKeyOffset);

  // A key in an older file does not stop the opening; Page uses it to decode the pages.
  if (format_.version >= 2 && database_key_ != 0) {
    Fail("is encrypted with a password; mivo cannot read encrypted .accdb files");
  }

  // The Jet database password; Jet 4 also masks it with the creation date.
  std::u16string stored;
  if (format_.jet3) {
    const uint8_t* p = header.data() + kPasswordOffset;
    // At most 20 bytes, ended early by a zero byte.
    size_t n = 0;
    while (n < 20 && p[n] != 0) ++n;
    DecodeCodePage(code_page_, p, n, stored);
  } else if (format_.version == 1) {
    uint8_t bytes[40];
    std::memcpy(bytes, header.data() + kPasswordOffset, 40);
    double created = 0;
    std::memcpy(&created, header.data() + kCreationDateOffset, 8);
    int32_t mask_value = 0;
    // Converting a double outside the int32_t range is undefined, so such a date, or a NaN, leaves
    // the mask at 0.
    if (created > -2147483648.0 && created < 2147483648.0)
      mask_value = static_cast<int32_t>(created);
    const uint32_t mask = static_cast<uint32_t>(mask_value);
    // The four mask bytes repeat, lowest first: bytes 0, 4, 8 and so on are XORed with the low
    // byte.
    for (int i = 0; i < 40; ++i) bytes[i] ^= static_cast<uint8_t>(mask >> (8 * (i % 4)));
    for (int i = 0; i + 1 < 40; i += 2) {
      const char16_t unit = static_cast<char16_t>(Le16(bytes + i));
      if (unit == 0) break;
      stored.push_back(unit);
    }
  }
  // A password given for a file that stores none is ignored.
  if (!stored.empty()) {
    if (password.empty()) Fail("is protected by a database password: no password was given");
    if (password != ToUtf8(stored))
      Fail("is protected by a database password: the password is wrong");
  }
}

const uint8_t* JetFile::Page(uint32_t page_number) {
  if (page_number >= page_count_) PageMissing(page_number);
  // Pages of the mapping count as resident memory once touched. Dropping
  // them now and then keeps memory flat however large the file is; they
  // stay in the page cache, and a later read maps them again unchanged.
  // Rows of one page ask for it again and again: count only new pages.
  if (page_number != last_page_ && ++pages_since_release_ == kPagesBetweenReleases) {
    pages_since_release_ = 0;
    // The mapping is never written, so dropping its pages loses nothing, and raw pointers handed
    // out earlier still read the same bytes.
    madvise(const_cast<uint8_t*>(map_), size_, MADV_DONTNEED);
  }
  last_page_ = page_number;
  const uint8_t* raw = map_ + static_cast<size_t>(page_number) * format_.page_size;
  // Page 0 is returned undecoded even when there is a key: the header has its own mask, which
  // ReadHeader removes in its copy.
  if (database_key_ == 0 || page_number == 0) return raw;
  // Advanced before the search, so used slots carry at least 1 while untouched ones keep 0 and are
  // picked as victims first.
  ++use_clock_;
  CachedPage* victim = &cache_[0];
  for (CachedPage& slot : cache_) {
    // Empty bytes mark a slot that was never filled, whatever its page_number says.
    if (!slot.bytes.empty() && slot.page_number == page_number) {
      slot.last_use = use_clock_;
      return slot.bytes.data();
    }
    if (slot.last_use < victim->last_use) victim = &slot;
  }
  victim->bytes.assign(raw, raw + format_.page_size);
  // Each page has its own key, the database key XOR the page number, low byte first. Key
  // 0x12345678 and page 3 give 0x1234567B, so the bytes are 7B 56 34 12.
  const uint32_t key_value = database_key_ ^ page_number;
  const uint8_t key[4] = {static_cast<uint8_t>(key_value), static_cast<uint8_t>(key_value >> 8),
                          static_cast<uint8_t>(key_value >> 16),
                          static_cast<uint8_t>(key_value >> 24)};
  Rc4(key, 4, victim->bytes.data(), victim->bytes.size());
  victim->page_number = page_number;
  victim->last_use = use_clock_;
  return victim->bytes.data();
}

}  // namespace mivo::source::jet
