/*
 * Formats a file error from a code the caller has already fetched, so nothing called here can
 * overwrite it first.
 */
#include "platform/win32/os_error.h"

#include "platform/path_text.h"
#include "platform/win32/error_text.h"

#include <fmt/format.h>

namespace core::platform {

util::Error os_error(std::string_view what, const std::filesystem::path& path, std::uint32_t code) {
    return util::Error::text(
        fmt::format("{} {}: {}", what, path_to_utf8(path), win32::error_text(code)));
}

}  // namespace core::platform
