/*
 * Turns a failed file call's error code into a readable util::Error.
 */
#include "platform/linux/os_error.h"

#include "platform/path_text.h"

#include <fmt/format.h>

#include <system_error>

namespace core::platform {

util::Error os_error(std::string_view what, const std::filesystem::path& path, int code) {
    // The generic category reads code as an errno value: ENOENT gives "No such file or directory".
    return util::Error::text(fmt::format("{} {}: {}", what, path_to_utf8(path),
                                         std::error_code(code, std::generic_category()).message()));
}

}  // namespace core::platform
