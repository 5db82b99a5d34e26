#include "engine/run_error.h"

namespace mivo::engine {

void RaiseInvalidCall() { throw RunError{kErrInvalidCall, "Invalid procedure call or argument"}; }

void RaiseOverflow() { throw RunError{kErrOverflow, "Overflow"}; }

}  // namespace mivo::engine
