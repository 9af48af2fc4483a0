#pragma once

#include <string_view>

namespace core::platform {

// A modal error box with no owner window and a single OK button; returns when it is closed.
// Linux has no such box: the text goes to the log at warning level and the call never blocks.
void show_error_box(std::string_view caption, std::string_view text);

}  // namespace core::platform
