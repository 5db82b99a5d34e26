#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/settings.h"
#include "source/text_utf.h"

namespace mivo::fuzz {

// The input as a file the reader can open by path, without touching disk.
class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("mivo-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) return;
    size_t written = 0;
    while (written < size) {
      ssize_t n = ::write(fd_, data + written, size - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The window's controls for a conversion of `path`, picked by one byte:
// bits 0-2 the destination, 3 spaces, 4-5 the line break, 6 the name
// length, 7 comments off.
inline engine::ControlValues ControlsFromByte(uint8_t options_byte, const std::string& path) {
  engine::ControlValues controls;
  controls.txtDB_NAME = FromUtf8(path);
  controls.txtDB_CONNECT = u"MS Access;PWD=password";  // the protected fixtures' password
  controls.cboDestinationDB = (options_byte & 7) % engine::kDestinationCount;
  controls.cboWS = (options_byte >> 3) & 1;
  controls.cboLineBreak = ((options_byte >> 4) & 3) % 3;
  controls.txtNameLength = (options_byte & 0x40) ? u"8" : u"64";
  controls.cboComments = (options_byte & 0x80) ? u"False" : u"True";
  controls.txtPreIn = u"i_";
  controls.cboWarning = u"False";
  return controls;
}

}  // namespace mivo::fuzz
