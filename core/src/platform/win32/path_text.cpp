/*
 * Converts paths to and from UTF-8 by way of the UTF-16 text a Windows path stores.
 */
#include "platform/path_text.h"

#include "platform/win32/wide_text.h"

namespace core::platform {

std::string path_to_utf8(const std::filesystem::path& path) {
    return win32::from_wide(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(win32::to_wide(text));
}

}  // namespace core::platform
