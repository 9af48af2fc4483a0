#pragma once

#include <string_view>
#include <vector>

namespace drelvane {

// The text without white space at either end, white space being Unicode's White_Space set in
// UTF-8 (ASCII blanks and controls, NEL, no-break and the wide spaces, line and paragraph
// separators).
std::string_view trim_white_space(std::string_view text);

// The words of the text: the pieces between runs of that white space, none of them empty.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace drelvane
