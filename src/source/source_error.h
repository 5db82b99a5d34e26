#pragma once

#include <stdexcept>
#include <string>

namespace mivo::source {

// Every failure of the source layer. The description names the file and the
// reason, e.g. "'/data/x.mdb' is truncated (page 12 of 40)".
class SourceError : public std::runtime_error {
 public:
  explicit SourceError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace mivo::source
