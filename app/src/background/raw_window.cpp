/*
 * Formats both handles in hexadecimal with a prefix, so 255 reads 0xff.
 */
#include "background/raw_window.h"

#include <fmt/format.h>

namespace drelvane::background {

std::string RawWindow::debug_text() const {
    return fmt::format("RawWindow {{ window: {:#x}, display: {:#x} }}", window_, display_);
}

}  // namespace drelvane::background
