#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mivo::testing {

// SHA-256, fed piece by piece, so that a long value never has to be held
// whole to be checked.
class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view bytes);
  // Appends each unit as two little-endian bytes.
  void UpdateUtf16Le(std::u16string_view text);
  // Lower-case hex of the digest; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  size_t block_used_ = 0;
  uint64_t total_bytes_ = 0;
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace mivo::testing
