#pragma once

#include "platform/key.h"

#include <cstdint>

namespace core::platform {

// The key at a position: a set-1 scan code, with the E0 prefix as `extended`.
Key key_from_win32_scancode(std::uint32_t scancode, bool extended);
// What the layout made of it: a virtual-key code; the scan code tells left from right.
Key key_from_win32_virtual_key(std::uint32_t virtual_key, std::uint32_t scancode, bool extended);

}  // namespace core::platform
