/*
 * Converts paths to text and back.
 */
#include "platform/path_text.h"

#include "util/utf8.h"

namespace core::platform {

std::string path_to_utf8(const std::filesystem::path& path) {
    return util::utf8_lossy(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // Linux paths are plain bytes, so the text needs no conversion.
    return std::filesystem::path(std::string(text));
}

}  // namespace core::platform
