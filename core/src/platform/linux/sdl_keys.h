#pragma once

#include "platform/key.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

namespace core::platform {

// The key at a position (SDL scan codes follow USB usages, which name US positions).
Key key_from_sdl_scancode(SDL_Scancode scancode);
// What the keyboard layout made of the key.
Key key_from_sdl_keycode(SDL_Keycode keycode);

}  // namespace core::platform
