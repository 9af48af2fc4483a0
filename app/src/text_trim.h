#pragma once

#include <string_view>

namespace drelvane {

// The text without white space at either end, white space being Unicode's White_Space set in
// UTF-8 (ASCII blanks and controls, NEL, no-break and the wide spaces, line and paragraph
// separators).
std::string_view trim_white_space(std::string_view text);

}  // namespace drelvane
