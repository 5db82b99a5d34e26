#pragma once

#include <optional>
#include <string_view>

#include "engine/locale_format.h"
#include "engine/settings.h"

namespace mivo::frontend {

// The window's thirteen input checks, in their order. Returns the message of
// the first that fails, or nullopt when every check passes. The window and
// the command line both use it.
std::optional<std::u16string_view> CheckInputs(const engine::ControlValues& controls,
                                               const engine::LocaleFormat& locale);

}  // namespace mivo::frontend
