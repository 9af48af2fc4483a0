/*
 * Formats paths as one bracketed, quoted list; an empty input gives [].
 */
#include "vulkan/hot_reload_text.h"

#include "platform/path_text.h"

namespace core::vulkan {

std::string quoted_path_list(const std::vector<std::filesystem::path>& paths) {
    std::string text = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += '"';
        for (char c : platform::path_to_utf8(paths[i])) {
            // Escaping both characters keeps the closing quote unambiguous: a\b is written as
            // a\\b.
            if (c == '"' || c == '\\') {
                text += '\\';
            }
            text += c;
        }
        text += '"';
    }
    text += ']';
    return text;
}

}  // namespace core::vulkan
