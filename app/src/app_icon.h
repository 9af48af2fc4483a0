#pragma once

#include "engine/engine.h"

namespace drelvane {

// The application icon (an ICO file of eight PNG images, drawn by tools/gen_icon.py) for the
// engine's window.
core::engine::Engine::IconBytes app_icon();

}  // namespace drelvane
