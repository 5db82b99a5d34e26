/*
 * Throws a RunError under the fixed number for an invalid call or an overflow, adding the caller's
 * reason after a colon where one is given.
 */
#include "engine/run_error.h"

namespace mivo::engine {

void RaiseInvalidCall() { throw RunError{kErrInvalidCall, "Invalid procedure call or argument"}; }

void RaiseOverflow() { throw RunError{kErrOverflow, "Overflow"}; }

void RaiseInvalidCall(std::string_view reason) {
  throw RunError{kErrInvalidCall, "Invalid procedure call or argument: " + std::string(reason)};
}

void RaiseOverflow(std::string_view reason) {
  throw RunError{kErrOverflow, "Overflow: " + std::string(reason)};
}

}  // namespace mivo::engine
