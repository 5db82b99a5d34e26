#pragma once

#include <string>
#include <string_view>

namespace mivo::engine {

// The classic error numbers the engine raises itself.
constexpr int kErrInvalidCall = 5;   // invalid procedure call or argument
constexpr int kErrOverflow = 6;      // overflow
constexpr int kErrTypeMismatch = 13; // a text that does not convert
constexpr int kErrSource = 3000;     // a failure of the source database
constexpr int kErrFile = 75;         // path/file access error
constexpr int kErrCancelled = 18;    // the user interrupted the run

// The one error that crosses the engine. Thrown where the problem is found,
// caught once by RunExport, which reports it and cleans up.
struct RunError {
  int number = 0;
  std::string description;  // UTF-8
};

[[noreturn]] void RaiseInvalidCall();
[[noreturn]] void RaiseOverflow();
// The same errors with the reason behind the standard description, so that
// the one error report says what stopped the run.
[[noreturn]] void RaiseInvalidCall(std::string_view reason);
[[noreturn]] void RaiseOverflow(std::string_view reason);

}  // namespace mivo::engine
