#include "base/font/shared_font.h"

namespace core::base {

std::shared_ptr<const Font> shared_font() {
    // A function-local static: one load even when several threads ask first.
    static const std::shared_ptr<const Font> font = std::make_shared<const Font>(Font::load());
    return font;
}

}  // namespace core::base
