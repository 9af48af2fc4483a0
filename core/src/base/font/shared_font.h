#pragma once

#include <memory>

#include "base/font/font.h"

namespace core::base {

// The process-wide font, loaded by the first caller; every caller shares the same value.
std::shared_ptr<const Font> shared_font();

}  // namespace core::base
